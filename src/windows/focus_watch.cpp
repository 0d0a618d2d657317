/*
 * Moves a tool window that lost the focus out of the always-on-top layer, at once or later.
 * focus_loss_check starts a thread that waits and posts focus_loss_step to the UI thread; that
 * step drops the window or starts a watch thread, which polls the front window and posts the drop
 * when the front moves away. The shared label set limits this to one watch per label, and a guard
 * carried by the thread body holds the label's entry.
 */
#include "windows/focus_watch.h"

#include <chrono>

namespace ky::windows {

namespace {

using namespace std::chrono_literals;

constexpr PollPlan FOCUS_WATCH_PLAN { .first = 250ms, .period = 250ms, .passes = 7'200 };
constexpr PollPlan FOCUS_CHECK_PLAN { .first = 150ms, .period = 0ms, .passes = 1 };

void drop_behind(shell::Shell& shell, std::string const& label)
{
    // A window that closed meanwhile has nothing to drop.
    (void)shell.set_always_on_top(label, false);
}

class FocusWatchBody final : public ThreadBody {
public:
    FocusWatchBody(FocusWatchGuard guard, shell::Shell& shell, std::string label, WatchEnv env)
        : m_guard(std::move(guard))
        , m_shell(shell)
        , m_label(std::move(label))
        , m_env(std::move(env))
    {
    }

    void run() noexcept override
    {
        auto probe = m_env.open_probe();
        // The watch refers to the probe, so the probe must be declared first to be destroyed last.
        // The constructor reads the front before the first wait, which gives the first pass
        // something to compare with.
        FocusWatch watch(m_shell, m_label, *probe);
        poll(m_env, FOCUS_WATCH_PLAN, [&](auto) { return watch.pass(); });
    }

private:
    FocusWatchGuard m_guard;
    shell::Shell& m_shell;
    std::string m_label;
    WatchEnv m_env;
};

class FocusCheckBody final : public ThreadBody {
public:
    FocusCheckBody(shell::Shell& shell, std::string label, FocusWatchLabels& labels, WatchEnv env)
        : m_shell(shell)
        , m_label(std::move(label))
        , m_labels(labels)
        , m_env(std::move(env))
    {
    }

    void run() noexcept override
    {
        poll(m_env, FOCUS_CHECK_PLAN, [&](auto) {
            // The body may be gone before the UI thread runs this, so label and env are copied;
            // shell and labels go by reference and must outlive the posted call.
            m_shell.post([&shell = m_shell, label = m_label, &labels = m_labels, env = m_env] { focus_loss_step(shell, label, labels, env); });
            return Watch::Stop;
        });
    }

private:
    shell::Shell& m_shell;
    std::string m_label;
    FocusWatchLabels& m_labels;
    WatchEnv m_env;
};

}

FocusWatch::FocusWatch(shell::Shell& shell, std::string label, front_window::Probe& probe)
    : m_shell(shell)
    , m_label(std::move(label))
    , m_probe(probe)
    , m_front_before(front_window::ours_or_game(probe.front().holder))
{
}

// Only a change leads to the drop: after a starting value of false, passes reading false, true,
// false give Continue, Continue, and then the posted drop with Stop.
Watch FocusWatch::pass()
{
    if (!m_shell.window_exists(m_label))
        return Watch::Stop;
    // A failed question counts as not focused.
    if (m_shell.is_focused(m_label).value_or(false))
        return Watch::Stop;
    bool front_now = front_window::ours_or_game(m_probe.front().holder);
    if (m_front_before && !front_now) {
        m_shell.post([&shell = m_shell, label = m_label] { drop_behind(shell, label); });
        return Watch::Stop;
    }
    m_front_before = front_now;
    return Watch::Continue;
}

WatchStart spawn_focus_watch_once(shell::Shell& shell, std::string const& label) { return spawn_focus_watch_once(shell, label, focus_watch_labels(), system_watch_env()); }

WatchStart spawn_focus_watch_once(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env)
{
    if (!labels.add(label))
        return WatchStart::AlreadyWatched;
    // The guard is made only after add succeeded; made earlier, a refused second call would take
    // out the running watch's label.
    auto body = std::make_unique<FocusWatchBody>(FocusWatchGuard(labels, label), shell, label, env);
    return start_watch_thread(env, "focus-watch", label, std::move(body)) ? WatchStart::Started : WatchStart::NotStarted;
}

void focus_loss_step(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env)
{
    if (!shell.window_exists(label))
        return;
    if (shell.is_focused(label).value_or(false))
        return;
    auto probe = env.open_probe();
    if (front_window::ours_or_game(probe->front().holder))
        spawn_focus_watch_once(shell, label, labels, env);
    else
        drop_behind(shell, label);
}

void focus_loss_check(shell::Shell& shell, std::string const& label) { focus_loss_check(shell, label, focus_watch_labels(), system_watch_env()); }

void focus_loss_check(shell::Shell& shell, std::string const& label, FocusWatchLabels& labels, WatchEnv const& env)
{
    start_watch_thread(env, "focus-check", label, std::make_unique<FocusCheckBody>(shell, label, labels, env));
}

}
