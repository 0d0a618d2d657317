#include "windows/tool_resize_wait.h"

#include <chrono>

namespace ky::windows {

namespace {

using namespace std::chrono_literals;

// 150 ms, then up to 1,200 waits of 50 ms, each after a look at the button.
constexpr PollPlan TOOL_RESIZE_PLAN { .first = 150ms, .period = 50ms, .passes = 1'201 };

class ToolResizeBody final : public ThreadBody {
public:
    ToolResizeBody(shell::Shell& shell, std::string label, WatchEnv env)
        : m_shell(shell)
        , m_label(std::move(label))
        , m_env(std::move(env))
    {
    }

    void run() noexcept override
    {
        auto probe = m_env.open_probe();
        poll(m_env, TOOL_RESIZE_PLAN, [&](auto) { return probe->primary_button_held() ? Watch::Continue : Watch::Stop; });
        m_env.gate->run([&] { settle_tool_size(m_shell, m_label); });
    }

private:
    shell::Shell& m_shell;
    std::string m_label;
    WatchEnv m_env;
};

}

void start_tool_resize_wait(shell::Shell& shell, std::string const& label) { start_tool_resize_wait(shell, label, system_watch_env()); }

void start_tool_resize_wait(shell::Shell& shell, std::string const& label, WatchEnv const& env)
{
    start_watch_thread(env, "tool-resize", label, std::make_unique<ToolResizeBody>(shell, label, env));
}

void settle_tool_size(shell::Shell& shell, std::string const& label)
{
    auto size = shell.inner_size(label);
    if (!size)
        return;
    int scale = shell.scale_factor(label).value_or(1);
    if (scale < 1)
        scale = 1;
    // GTK's scale is whole, so a physical size divides into logical pixels exactly.
    (void)shell.set_size(label, shell::Size { .width = size->width / scale, .height = size->height / scale }); // a window closed meanwhile keeps no size
}

}
