/*
 * Checks command handlers by calling them directly with a prepared call, so the lookup by name in
 * the command entry is not involved. The fixture builds the call, runs the handler and returns the
 * outcome, whose value or error text the tests compare. Some tests first put data in through a
 * store function that is given no harness, so what it keeps lives outside the fixture and has to
 * be set or taken by the test that relies on it. Nothing here runs queued work, so a handler must
 * have answered by the time it returns.
 */
#include "app/commands/inline_commands.h"

#include "app/commands/handover.h"
#include "base/clock.h"
#include "game_menus/game_menus.h"
#include "plugins/delivery/plugin_theme.h"
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class InlineCommands : public ::testing::Test {
protected:
    // Runs the handler the way the dispatcher does for an inline command.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        // The call and the test share this outcome, so it can still be read after `call` is
        // destroyed at the end of this function.
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = m_harness.call(name, std::move(args), outcome, label);
        handler(call);
        return outcome;
    }

    test::CommandHarness m_harness;
};

TEST_F(InlineCommands, the_settings_section_is_taken_once)
{
    store_settings_section("plugins");
    store_settings_section("about"); // the later one replaces the first
    EXPECT_EQ(run(take_settings_section, "take_settings_section")->value(), "about");
    // Taking empties the slot, so the second take answers null and nothing is left for a later
    // test in the same process.
    EXPECT_EQ(run(take_settings_section, "take_settings_section")->value(), nullptr);
}

TEST_F(InlineCommands, a_details_request_goes_once_to_its_own_window)
{
    // Requests are kept by window label. The one for `details-7` must not reach `details`, and of
    // the two for `history` the later one, with seq 3, wins.
    store_details_request("details-7", json { { "kind", "fight" }, { "seq", 1 } });
    store_details_request("history", json { { "seq", 2 } });
    store_details_request("history", json { { "seq", 3 } });
    EXPECT_EQ(run(take_pending_details_request, "take_pending_details_request", json::object(), "details")->value(), nullptr);
    EXPECT_EQ(run(take_pending_details_request, "take_pending_details_request", json::object(), "details-7")->value(), (json { { "kind", "fight" }, { "seq", 1 } }));
    EXPECT_EQ(run(take_pending_details_request, "take_pending_details_request", json::object(), "details-7")->value(), nullptr);
    EXPECT_EQ(run(take_pending_details_request, "take_pending_details_request", json::object(), "history")->value(), (json { { "seq", 3 } }));
}

TEST_F(InlineCommands, the_game_menu_reading_is_null_without_a_game)
{
    struct Case {
        char const* name;
        window_detector::GameElevation stored;
        json expected;
    } const cases[] = {
        { "readable", window_detector::GameElevation::Fine, true },
        { "the game runs above the meter", window_detector::GameElevation::GameAboveMeter, false },
        { "no game window", window_detector::GameElevation::NoGame, nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        game_menus::store_alt_readability(game_menus::readability_of(c.stored));
        EXPECT_EQ(run(game_menus_alt_readable, "game_menus_alt_readable")->value(), c.expected);
    }
}

TEST_F(InlineCommands, the_latest_ping_or_null)
{
    // Has to come before `manage_state`, because this error is given only while no state is
    // registered.
    EXPECT_EQ(run(get_ping, "get_ping")->error(), "state not managed for field `state` on command `get_ping`. You must call `.manage()` before using this command");

    auto state = m_harness.manage_state();
    EXPECT_EQ(run(get_ping, "get_ping")->value(), nullptr); // no tracker

    // Held in a named variable so that the replay time lasts until the end of the test; a
    // temporary would be gone after this statement.
    ScopedReplayTime now { 1'700'000'000'000 };
    state->ping = std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; });
    EXPECT_EQ(run(get_ping, "get_ping")->value(), nullptr); // no sample yet

    // A server answer echoing a calendar-time stamp 30 ms before its capture.
    constexpr std::int64_t CALENDAR_EPOCH_MS = 62'135'596'800'000;
    // The stamp is 62'135'596'804'970. Taking off the epoch offset leaves 4'970, which is 30 ms
    // before the capture time 5'000, and that is the ping expected below.
    auto stamp = static_cast<std::uint64_t>(5'000 + CALENDAR_EPOCH_MS - 30);
    std::vector<std::uint8_t> answer { 0x03, 0x36, 0x00, 0x00 };
    // Appends the stamp as eight bytes, lowest byte first, behind the four bytes already there, so
    // the answer is twelve bytes long.
    for (int i = 0; i < 8; ++i)
        answer.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
    state->ping->observe({ answer, 7777, 50123, 5'000 }, 7777);
    EXPECT_EQ(run(get_ping, "get_ping")->value(), 30);
}

TEST_F(InlineCommands, fixed_answers_and_texts)
{
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        bool ok;
        // In a failing case this must be a JSON string, because the loop reads it with
        // `get<std::string>`, which throws on another type.
        json expected; // the value, or the error text
    } const cases[] = {
        { "no compositor resize", compositor_resize_supported, "compositor_resize_supported", json::object(), true, false },
        { "no activity", discord_activity_available, "discord_activity_available", json::object(), true, false },
        { "debug frame", plugin_debug_frame, "plugin_debug_frame", { { "hex", "00ff" } }, false, "only in debug builds" },
        { "debug frame without hex", plugin_debug_frame, "plugin_debug_frame", json::object(), false,
            "invalid args `hex` for command `plugin_debug_frame`: command plugin_debug_frame missing required key hex" },
        { "dock hello without plugins or settings", dock_hello, "dock_hello", json::object(), true,
            { { "tabs", json::array() }, { "language", "tr" }, { "theme", plugins::to_json(plugins::default_theme()) } } },
        { "dock fold from the meter", dock_fold, "dock_fold", { { "height", 500 } }, false, "not the dock" },
        { "dock unfold from the meter", dock_fold, "dock_fold", { { "height", nullptr } }, false, "not the dock" },
        { "dock fold with text", dock_fold, "dock_fold", { { "height", "tall" } }, false,
            "invalid args `height` for command `dock_fold`: invalid type: string \"tall\", expected f64" },
        { "plugin close from the meter", plugin_close, "plugin_close", json::object(), false, "not a plugin window" },
        { "plugin window from the meter", plugin_window, "plugin_window", { { "visible", true } }, false, "not a plugin window" },
        { "plugin window without visible", plugin_window, "plugin_window", json::object(), false,
            "invalid args `visible` for command `plugin_window`: command plugin_window missing required key visible" },
        { "plugin uninstall without a state", plugin_uninstall, "plugin_uninstall", { { "id", "abc" } }, false, "no app state" },
        { "plugin uninstall without id", plugin_uninstall, "plugin_uninstall", json::object(), false,
            "invalid args `id` for command `plugin_uninstall`: command plugin_uninstall missing required key id" },
        { "widget lock outside layout editing", layout_toggle_widget_lock, "layout_toggle_widget_lock", json::object(), false, "the layout isn't being edited" },
    };
    // The cases share one harness that is never given a state. The `no app state` error and the
    // dock's empty tabs and `tr` language depend on that.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(c.handler, c.command, c.args);
        if (c.ok)
            EXPECT_EQ(outcome->value(), c.expected);
        else
            EXPECT_EQ(outcome->error(), c.expected.get<std::string>());
    }
}

}
}
