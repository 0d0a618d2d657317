#include "windows/return_focus.h"

#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/watch_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using front_window::Holder;

constexpr std::uint64_t GAME_WINDOW = 0x2600007;

struct ReturnFocusFixture : ::testing::Test {
    shell::FakeShell shell;
    test::WatchWorld world;

    std::uint64_t open_widget()
    {
        EXPECT_TRUE(shell.create_window(shell::WindowSpec { .label = "pw_timer_clock", .focus_on_show = shell::FocusOnShow::Leave }));
        return shell.native_window("pw_timer_clock").value();
    }
};

TEST_F(ReturnFocusFixture, a_widget_that_takes_the_front_gives_it_back_for_its_first_ten_seconds)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds steals_at;
        std::size_t given;
    };
    Case const cases[] = {
        { "at 3 s the front goes back, and again on every pass it holds it", 3000ms, 71 },
        { "at the last pass it still goes back", 10'000ms, 1 },
        { "at 11 s the widget keeps it", 11'000ms, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell fresh;
        test::WatchWorld world;
        ASSERT_TRUE(fresh.create_window(shell::WindowSpec { .label = "pw_timer_clock", .focus_on_show = shell::FocusOnShow::Leave }));
        auto widget = fresh.native_window("pw_timer_clock").value();
        world.desk.front = { Holder::Game, GAME_WINDOW };
        world.desk.give_succeeds = false; // the window manager ignores the request: the widget keeps the front
        world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
            if (elapsed == c.steals_at)
                world.desk.front = { Holder::Us, widget };
        };
        test::LogCapture log;

        ASSERT_TRUE(set_no_activate(fresh, "pw_timer_clock", GAME_WINDOW, world.env()));

        EXPECT_FALSE(fresh.window("pw_timer_clock")->accepts_focus);
        EXPECT_EQ(world.threads.names, std::vector<std::string> { "return-focus" });
        EXPECT_EQ(world.clock.elapsed(), 10'000ms);
        EXPECT_EQ(world.desk.given_to.size(), c.given);
        for (auto window : world.desk.given_to)
            EXPECT_EQ(window, GAME_WINDOW);
        EXPECT_EQ(log.count_containing("A widget took the front; given back to the window before it: false"), c.given);
    }
}

TEST_F(ReturnFocusFixture, a_successful_hand_back_is_logged_as_true)
{
    auto widget = open_widget();
    world.desk.front = { Holder::Game, GAME_WINDOW };
    world.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
        if (elapsed == 500ms)
            world.desk.front = { Holder::Us, widget };
    };
    // The window manager does as asked.
    test::LogCapture log;
    auto env = world.env();
    env.open_probe = [&] {
        struct Obeying final : front_window::Probe {
            test::FakeDesk& desk;
            explicit Obeying(test::FakeDesk& d)
                : desk(d)
            {
            }
            front_window::Front front() override { return desk.front; }
            bool give_front_to(std::uint64_t window) override
            {
                desk.given_to.push_back(window);
                desk.front = { Holder::Game, window };
                return true;
            }
            bool primary_button_held() override { return false; }
        };
        return std::unique_ptr<front_window::Probe>(std::make_unique<Obeying>(world.desk));
    };

    ASSERT_TRUE(set_no_activate(shell, "pw_timer_clock", GAME_WINDOW, env));

    EXPECT_EQ(world.desk.given_to, std::vector<std::uint64_t> { GAME_WINDOW });
    EXPECT_EQ(log.messages(logging::Level::Info), std::vector<std::string> { "A widget took the front; given back to the window before it: true" });
}

TEST_F(ReturnFocusFixture, starts_no_watch_without_a_previous_front_window_or_when_it_was_the_widget_itself)
{
    auto widget = open_widget();
    struct Case {
        char const* name;
        std::optional<std::uint64_t> previous;
    };
    Case const cases[] = {
        { "no window was in front", std::nullopt },
        { "the previous window is the widget", widget },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        world.threads.names.clear();
        ASSERT_TRUE(set_no_activate(shell, "pw_timer_clock", c.previous, world.env()));
        EXPECT_TRUE(world.threads.names.empty());
        EXPECT_FALSE(shell.window("pw_timer_clock")->accepts_focus);
    }
}

TEST_F(ReturnFocusFixture, a_missing_window_fails_and_a_thread_that_cannot_start_is_skipped)
{
    EXPECT_FALSE(set_no_activate(shell, "pw_gone_clock", GAME_WINDOW, world.env()));
    EXPECT_TRUE(world.threads.names.empty());

    open_widget();
    world.threads.mode = test::FakeThreads::Mode::Failing;
    test::LogCapture log;
    EXPECT_TRUE(set_no_activate(shell, "pw_timer_clock", GAME_WINDOW, world.env()));
    EXPECT_EQ(log.messages(logging::Level::Warn).size(), 1u);
}

TEST_F(ReturnFocusFixture, give_focus_back_acts_once_only_when_enabled_and_the_widget_is_in_front)
{
    auto widget = open_widget();
    struct Case {
        char const* name;
        bool enabled;
        front_window::Front front;
        std::optional<std::uint64_t> previous;
        bool given;
    };
    Case const cases[] = {
        { "the widget took the front", true, { Holder::Us, widget }, GAME_WINDOW, true },
        { "switched off", false, { Holder::Us, widget }, GAME_WINDOW, false },
        { "another of our windows is in front", true, { Holder::Us, widget + 1 }, GAME_WINDOW, false },
        { "the game kept the front", true, { Holder::Game, GAME_WINDOW }, GAME_WINDOW, false },
        { "nothing was in front before", true, { Holder::Us, widget }, std::nullopt, false },
        { "the widget was in front before", true, { Holder::Us, widget }, widget, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeDesk desk;
        desk.front = c.front;
        test::FakeProbe probe(desk);
        test::LogCapture log;

        give_focus_back(shell, "pw_timer_clock", c.enabled, c.previous, probe);

        EXPECT_EQ(desk.given_to.size(), c.given ? 1u : 0u);
        EXPECT_EQ(log.count_containing("A widget's page took the front as it loaded; given back: true"), c.given ? 1u : 0u);
    }
}

}
}
