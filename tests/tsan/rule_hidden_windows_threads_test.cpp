// The game-closed pass on the plugin feed's thread against the hiding of
// windows by the rule on the UI thread. Window questions wait for the UI
// thread; a pass that held the rule's set while it waited would stop both
// threads for good as soon as the UI thread reached for the set. Built a
// second time with ThreadSanitizer (label "tsan"), so that a race on the set
// is reported too.

#include "support/fake_shell.h"
#include "windows/rule_hidden_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace ky::windows {
namespace {

constexpr int ROUNDS = 4000;
constexpr auto DEADLINE = std::chrono::minutes(3);

// Stands in for the UI thread: other threads hand it their window requests
// and wait for the answer, as the shell's requests do.
class UiThread {
public:
    template<typename F>
    auto run(F task) -> decltype(task())
    {
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto answer = packaged.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([&packaged] { packaged(); });
        }
        m_wake.notify_all();
        return answer.get();
    }

    // Runs what waits (with `block`, waits for some first); answers false
    // once nothing waits and the requests have stopped.
    bool run_pending(bool block)
    {
        std::deque<std::function<void()>> tasks;
        {
            std::unique_lock lock(m_mutex);
            if (block)
                m_wake.wait(lock, [&] { return !m_tasks.empty() || m_stop; });
            tasks.swap(m_tasks);
            if (tasks.empty() && m_stop)
                return false;
        }
        for (auto& task : tasks)
            task();
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex; // guards m_tasks and m_stop
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_stop { false }; // guarded by m_mutex
};

TEST(RuleHiddenWindowsThreads, the_game_closed_pass_and_the_hiding_by_rule_both_finish)
{
    shell::FakeShell shell;
    for (auto const* label : { "main", "plugin-a", "plugin-b", "plugins-dock" })
        ASSERT_TRUE(shell.create_window({ .label = label, .focus_on_show = shell::FocusOnShow::Leave }));
    Desk desk;
    UiThread ui;
    auto on_ui = rule_hands(shell, desk, nullptr);
    RuleHands const through_ui {
        .labels = [&] { return ui.run([&] { return on_ui.labels(); }); },
        .visible = [&](std::string const& label) { return ui.run([&] { return on_ui.visible(label); }); },
        .hide = [&](std::string const& label) { ui.run([&] { on_ui.hide(label); }); },
        .show_again = [&](std::string const& label) { ui.run([&] { on_ui.show_again(label); }); },
    };
    GameClosedInputs inputs { .game_running = false, .hide_closed = { "a", "b" }, .docked = { "a", "b" } };

    std::mutex finished_mutex;
    std::condition_variable finished_changed;
    int finished = 0; // guarded by finished_mutex
    auto finish = [&] {
        {
            std::lock_guard lock(finished_mutex);
            ++finished;
        }
        finished_changed.notify_all();
    };

    std::jthread feed([&] {
        for (int round = 0; round < ROUNDS; ++round) {
            auto round_inputs = inputs;
            round_inputs.game_running = round % 2 == 1;
            apply_game_closed_rule(through_ui, round_inputs, desk);
        }
        ui.stop();
        finish();
    });
    std::jthread ui_thread([&] {
        int round = 0;
        for (;;) {
            if (round < ROUNDS) {
                hide_by_rule(shell, round % 2 == 0 ? "plugin-b" : "plugins-dock", desk);
                ++round;
            }
            bool const more = ui.run_pending(round >= ROUNDS);
            if (!more && round >= ROUNDS)
                break;
        }
        finish();
    });

    std::unique_lock lock(finished_mutex);
    if (!finished_changed.wait_for(lock, DEADLINE, [&] { return finished == 2; })) {
        std::fprintf(stderr, "the pass and the hiding by rule still wait for each other after %d s\n",
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(DEADLINE).count()));
        std::abort();
    }
    lock.unlock();
    feed.join();
    ui_thread.join();

    // Whatever the interleaving, every hidden window is one the rule holds.
    inputs.game_running = true;
    apply_game_closed_rule(on_ui, inputs, desk);
    for (auto const& label : shell.window_labels())
        EXPECT_TRUE(shell.window(label)->visible) << label;
    EXPECT_TRUE(desk.held_for(HideReason::GameClosed).empty());
}

}
}
