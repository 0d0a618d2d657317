/*
 * Keeps an overlay window from holding the front, in two ways that share one test, holds_front.
 * set_no_activate turns focus off for the window and starts a thread that polls the front and
 * hands it back, while give_focus_back makes the same check a single time. Both need the id of the
 * earlier front window, so front_window_now has to be read before the overlay exists. The
 * overloads without an environment or probe use the system's.
 */
#include "windows/return_focus.h"

#include "logging/log.h"

#include <chrono>

namespace ky::windows {

namespace {

using namespace std::chrono_literals;

// The first pass comes at 100 ms and the hundredth at 100 + 99 × 100 = 10,000 ms.
constexpr PollPlan RETURN_FOCUS_PLAN { .first = 100ms, .period = 100ms, .passes = 100 };

// Runs after set_no_activate has returned, so it owns its label and environment; the shell is only
// referenced and must outlive the thread.
class ReturnFocusBody final : public ThreadBody {
public:
    ReturnFocusBody(shell::Shell& shell, std::string label, std::uint64_t previous, WatchEnv env)
        : m_shell(shell)
        , m_label(std::move(label))
        , m_previous(previous)
        , m_env(std::move(env))
    {
    }

    void run() noexcept override
    {
        // One probe serves all passes; it is declared before the watch, which keeps a reference to
        // it.
        auto probe = m_env.open_probe();
        ReturnFocusWatch watch(m_shell, m_label, m_previous, *probe);
        poll(m_env, RETURN_FOCUS_PLAN, [&](auto) { return watch.pass(); });
    }

private:
    shell::Shell& m_shell;
    std::string m_label;
    std::uint64_t m_previous;
    WatchEnv m_env;
};

// Whether the window of the label is the one in front. Only a front of ours can
// be it, which spares the shell a question on most passes.
bool holds_front(shell::Shell& shell, std::string const& label, front_window::Front const& front)
{
    if (front.holder != front_window::Holder::Us)
        return false;
    // When the shell cannot give the window's id, the answer is false and the front is left alone.
    auto own = shell.native_window(label);
    return own && *own == front.window;
}

}

std::optional<std::uint64_t> front_window_now() { return front_window_now(system_watch_env()); }

std::optional<std::uint64_t> front_window_now(WatchEnv const& env)
{
    auto front = env.open_probe()->front();
    if (front.holder == front_window::Holder::Nobody)
        return std::nullopt;
    return front.window;
}

ReturnFocusWatch::ReturnFocusWatch(shell::Shell& shell, std::string label, std::uint64_t previous, front_window::Probe& probe)
    : m_shell(shell)
    , m_label(std::move(label))
    , m_previous(previous)
    , m_probe(probe)
{
}

Watch ReturnFocusWatch::pass()
{
    // Another of our windows in front does not match the label and keeps the front. A request that
    // fails is simply tried again on the next pass, as long as the window still holds the front.
    if (holds_front(m_shell, m_label, m_probe.front())) {
        bool given = m_probe.give_front_to(m_previous);
        KY_INFO("A widget took the front; given back to the window before it: {}", given);
    }
    return Watch::Continue;
}

Result<void> set_no_activate(shell::Shell& shell, std::string const& label, std::optional<std::uint64_t> previous)
{
    return set_no_activate(shell, label, previous, system_watch_env());
}

Result<void> set_no_activate(shell::Shell& shell, std::string const& label, std::optional<std::uint64_t> previous, WatchEnv const& env)
{
    // Comes first, so a failure here returns before any thread is started.
    KY_TRY_VOID(shell.set_accepts_focus(label, false));
    // An id of 0 counts as no previous window.
    if (!previous || *previous == 0)
        return {};
    // A window that has no X11 window yet cannot be the previous one.
    auto own = shell.native_window(label);
    if (own && *own == *previous)
        return {};
    start_watch_thread(env, "return-focus", label, std::make_unique<ReturnFocusBody>(shell, label, *previous, env));
    return {};
}

void give_focus_back(shell::Shell& shell, std::string const& label, bool enabled, std::optional<std::uint64_t> previous)
{
    // Checked here too, so that no probe is opened when there is nothing to do.
    if (!enabled || !previous)
        return;
    give_focus_back(shell, label, enabled, previous, *system_watch_env().open_probe());
}

void give_focus_back(shell::Shell& shell, std::string const& label, bool enabled, std::optional<std::uint64_t> previous, front_window::Probe& probe)
{
    if (!enabled || !previous || *previous == 0)
        return;
    auto front = probe.front();
    // The second test covers an overlay that was itself the previous window: giving the front to
    // it would change nothing.
    if (!holds_front(shell, label, front) || front.window == *previous)
        return;
    bool given = probe.give_front_to(*previous);
    KY_INFO("A widget's page took the front as it loaded; given back: {}", given);
}

}
