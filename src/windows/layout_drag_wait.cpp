/*
 * Waits on a thread of its own until a dragged window is let go, then has it snapped.
 * spawn_drag_watcher enters the label in the set and hands a guard for it to the thread body,
 * which polls the button and runs its shell and snap work through the gate. The label is released
 * before the snap.
 */
#include "windows/layout_drag_wait.h"

#include <chrono>
#include <limits>

namespace ky::windows {

namespace {

using namespace std::chrono_literals;

constexpr auto LONGEST_DRAG = 120s;
// The button is looked at first and then every 50 ms; the 120 s end the passes.
constexpr PollPlan DRAG_PLAN { .first = 0ms, .period = 50ms, .passes = std::numeric_limits<std::uint32_t>::max() };

class DragWaitBody final : public ThreadBody {
public:
    DragWaitBody(LabelGuard guard, shell::Shell& shell, std::string label, LayoutDragEnd end, WatchEnv env)
        : m_guard(std::move(guard))
        , m_shell(shell)
        , m_label(std::move(label))
        , m_end(std::move(end))
        , m_env(std::move(env))
    {
    }

    void run() noexcept override
    {
        bool exists = false;
        m_env.gate->run([&] { exists = m_shell.window_exists(m_label); });
        if (!exists)
            return;
        auto probe = m_env.open_probe();
        auto start = m_env.clock->now();
        poll(m_env, DRAG_PLAN, [&](auto now) {
            // Reaching the limit only ends the wait: the snap below still follows, even with the
            // button held.
            if (now - start >= LONGEST_DRAG)
                return Watch::Stop;
            return probe->primary_button_held() ? Watch::Continue : Watch::Stop;
        });
        // Released before the snap, so that a move arriving from then on can start a new wait
        // instead of being answered AlreadyWatched.
        m_guard.release();
        if (m_end.editing && m_end.snap)
            m_env.gate->run([&] {
                // Asked again right before the snap, because the editing may have ended during the
                // wait.
                if (m_end.editing())
                    m_end.snap(m_label);
            });
    }

private:
    LabelGuard m_guard;
    shell::Shell& m_shell;
    std::string m_label;
    LayoutDragEnd m_end;
    WatchEnv m_env;
};

}

WatchedLabels& drag_watch_labels()
{
    static WatchedLabels labels;
    return labels;
}

WatchStart spawn_drag_watcher(shell::Shell& shell, std::string const& label, LayoutDragEnd end)
{
    return spawn_drag_watcher(shell, label, std::move(end), drag_watch_labels(), system_watch_env());
}

WatchStart spawn_drag_watcher(shell::Shell& shell, std::string const& label, LayoutDragEnd end, WatchedLabels& labels, WatchEnv const& env)
{
    if (!labels.add(label))
        return WatchStart::AlreadyWatched;
    auto body = std::make_unique<DragWaitBody>(LabelGuard(labels, label), shell, label, std::move(end), env);
    return start_watch_thread(env, "layout-drag", label, std::move(body)) ? WatchStart::Started : WatchStart::NotStarted;
}

}
