/*
 * Checks the road a details request takes: its payload is stamped with a number and a window
 * label, then either opens that window and waits in a slot for the new page, or goes as an event
 * to a window that already exists and empties the slot. The fixture sends requests through one
 * helper into a recording shell and reads the outcome back from the shell's events, the windows
 * and the slots. Slots and the last details monitor are shared by the whole process, so the
 * fixture clears them before and after each test. Taking a stored request also removes it, which
 * several checks rely on.
 */
#include "app/details_request.h"

#include "app/commands/handover.h"
#include "support/loop_app.h"
#include "support/monitors.h"
#include "support/watch_fakes.h"
#include "windows/details_placement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::app {
namespace {

using nlohmann::json;

TEST(DetailsRequest, label_parts_keep_only_ascii_letters_and_digits)
{
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    };
    // The third text is nine bytes long but holds three UTF-8 characters of two, three and four
    // bytes, hence three underscores. The stray byte is written in octal because a hex escape
    // would swallow the following b as one more digit.
    Case const cases[] = {
        { "letters and digits stay", "abcXYZ019", "abcXYZ019" },
        { "a date, a space and a dot", "2026-01-02 x.y", "2026_01_02_x_y" },
        { "one underscore per character, whatever its bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", "___" },
        { "a byte that starts no character", "a\377b", "a_b" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_label_part(c.text), c.expected);
    }
}

TEST(DetailsRequest, stamps_and_routes_every_payload)
{
    struct Case {
        char const* name;
        json payload;
        std::string label;
        json request;
    };
    // The row brings its own seq of 99, which must give way to the number passed in, while its
    // other keys come through untouched.
    json const row = { { "kind", "row" }, { "row", { { "id", 5 }, { "name", "x" } } }, { "defaultTargetAll", true }, { "defaultTargetId", 9 }, { "seq", 99 } };
    json stamped_row = row;
    stamped_row["seq"] = 7;
    // Payloads that are no object cannot carry a seq, so they are replaced by an object holding
    // nothing else. A label gets a suffix just for a fight whose id is non-empty text; an empty or
    // numeric id falls back to the plain details window, yet stays in the request as it came.
    Case const cases[] = {
        { "null", nullptr, "details", { { "seq", 7 } } },
        { "a list", json::array({ 1, 2 }), "details", { { "seq", 7 } } },
        { "a number", 5, "details", { { "seq", 7 } } },
        { "a row keeps its keys and loses its own seq", row, "details", stamped_row },
        { "a fight", { { "kind", "fight" }, { "fightId", "2026-01-02 x.y" } }, "details-2026_01_02_x_y",
            { { "kind", "fight" }, { "fightId", "2026-01-02 x.y" }, { "seq", 7 } } },
        { "a fight without an id", { { "kind", "fight" }, { "fightId", "" } }, "details", { { "kind", "fight" }, { "fightId", "" }, { "seq", 7 } } },
        { "a fight whose id is no text", { { "kind", "fight" }, { "fightId", 12 } }, "details", { { "kind", "fight" }, { "fightId", 12 }, { "seq", 7 } } },
        { "history whatever the id", { { "kind", "history" }, { "fightId", "a" } }, "history", { { "kind", "history" }, { "fightId", "a" }, { "seq", 7 } } },
        { "a kind that is no text", { { "kind", 3 } }, "details", { { "kind", 3 }, { "seq", 7 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const stamped = stamp_details_request(c.payload, 7);
        EXPECT_EQ(stamped.label, c.label);
        EXPECT_EQ(stamped.request, c.request);
    }
}

// Requests against a recording shell; focus watches start on held threads
// that never run.
class DetailsRequestRouting : public testing::Test {
protected:
    DetailsRequestRouting()
    {
        clear_slots();
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
        // Held threads record their names when started, so a test can tell that a focus watch was
        // begun without one running beside it.
        world.threads.mode = test::FakeThreads::Mode::Held;
    }
    ~DetailsRequestRouting() override { clear_slots(); }

    // Covers the labels these tests open. A new test that uses another fight id has to add its
    // label here, or its waiting request leaks into later tests of the same process.
    static void clear_slots()
    {
        for (auto const* label : { "details", "history", "details-7" })
            (void)commands::take_stored_details_request(label);
        windows::set_last_details_monitor(std::nullopt);
    }

    Result<void> request(json payload) { return request_details_view(app.handle(), std::move(payload), labels, env); }

    // Other events of the shell are left out, so the counts in the tests speak of requests alone.
    std::vector<shell::FakeShell::SentEvent> requests_sent()
    {
        std::vector<shell::FakeShell::SentEvent> sent;
        for (auto const& event : app.shell.events()) {
            if (event.event == "details-request")
                sent.push_back(event);
        }
        return sent;
    }

    test::LoopApp app;
    // Declared before env, which is built from it: members are initialised in the order they are
    // declared.
    test::WatchWorld world;
    windows::WatchEnv env = world.env();
    windows::FocusWatchLabels labels;
};

TEST_F(DetailsRequestRouting, a_second_row_request_finds_the_window_and_replaces_the_waiting_one)
{
    // The first request creates the window and is kept in the slot, so no event may go out yet.
    ASSERT_TRUE(request(nullptr));
    ASSERT_TRUE(app.shell.window_exists("details"));
    EXPECT_TRUE(requests_sent().empty()) << "the new page takes its request itself";

    ASSERT_TRUE(request({ { "kind", "row" } }));
    auto const sent = requests_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "details");
    EXPECT_EQ(commands::take_stored_details_request("details"), std::nullopt) << "the first request no longer waits";
    // The window is already visible, so it is shown without taking the focus, and a focus watch is
    // started for its label.
    auto const calls = app.shell.window("details")->calls;
    EXPECT_NE(std::ranges::find(calls, "show_without_activation"), calls.end());
    EXPECT_EQ(world.threads.names, (std::vector<std::string> { "focus-watch" }));
    EXPECT_TRUE(labels.contains("details"));
}

TEST_F(DetailsRequestRouting, a_hidden_or_minimized_window_is_shown_and_focused)
{
    struct Case {
        char const* name;
        bool hide;
    };
    // Both cases share the fixture's labels and threads but get an app of their own, so the second
    // starts with no details window.
    for (auto const& c : { Case { "hidden", true }, Case { "minimized", false } }) {
        SCOPED_TRACE(c.name);
        // The first request creates the window, which is then put away; the second has to bring it
        // back.
        test::LoopApp fresh;
        fresh.register_state();
        ASSERT_TRUE(request_details_view(fresh.handle(), nullptr, labels, env));
        (void)(c.hide ? fresh.shell.hide("details") : fresh.shell.minimize("details"));
        ASSERT_TRUE(request_details_view(fresh.handle(), nullptr, labels, env));
        auto const window = fresh.shell.window("details");
        EXPECT_TRUE(window->visible);
        EXPECT_FALSE(window->minimized);
        EXPECT_TRUE(window->focused);
        EXPECT_TRUE(world.threads.names.empty()) << "no focus watch for a window the user brings back";
    }
}

TEST_F(DetailsRequestRouting, a_history_request_waits_until_the_window_is_open)
{
    ASSERT_TRUE(request({ { "kind", "history" } }));
    ASSERT_TRUE(app.shell.window_exists("history"));
    // Looking at the slot empties it, so the request is stored again below to restore the state
    // the second request must find.
    auto const waiting = commands::take_stored_details_request("history");
    ASSERT_TRUE(waiting) << "the history page never takes it, so it stays";
    commands::store_details_request("history", *waiting);

    ASSERT_TRUE(request({ { "kind", "history" } }));
    EXPECT_EQ(commands::take_stored_details_request("history"), std::nullopt);
    auto const sent = requests_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "history");
    // Both requests were stamped from the same counter with nothing between them, so the numbers
    // differ by exactly one.
    EXPECT_EQ(sent[0].payload["seq"], (*waiting)["seq"].get<std::uint64_t>() + 1);
}

TEST_F(DetailsRequestRouting, a_fight_opens_its_own_window)
{
    ASSERT_TRUE(request({ { "kind", "fight" }, { "fightId", "7" } }));
    EXPECT_TRUE(app.shell.window_exists("details-7"));
    EXPECT_FALSE(app.shell.window_exists("details"));
    // The request waits under the fight window's own label, not under the shared details label.
    EXPECT_TRUE(commands::take_stored_details_request("details-7"));
}

TEST_F(DetailsRequestRouting, the_details_window_opens_on_the_monitor_the_settings_name)
{
    app.state->settings->set("dpsMeter.detailsMonitor", "1");
    ASSERT_TRUE(request(nullptr));
    EXPECT_EQ(windows::last_details_monitor(), 1u);
    // The setting is text, becomes monitor number 1, and puts the window at that monitor's left
    // edge, x = 1920.
    EXPECT_EQ(app.shell.window("details")->position, (shell::Point { 1920, 0 }));

    test::LoopApp fresh;
    fresh.register_state();
    // Leaves an old value behind on purpose: opening without a monitor setting must reset it, not
    // merely leave it alone.
    windows::set_last_details_monitor(1);
    ASSERT_TRUE(request_details_view(fresh.handle(), nullptr, labels, env));
    EXPECT_EQ(windows::last_details_monitor(), std::nullopt) << "opened at its usual place";
}

TEST_F(DetailsRequestRouting, a_monitor_that_is_gone_fails_and_nothing_waits)
{
    // The fixture's shell has two monitors, so number 3 cannot be found.
    app.state->settings->set("dpsMeter.detailsMonitor", "3");
    auto const failed = request(nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "monitor 3 is not connected");
    // A request left here after the failure would be picked up by the next details window that
    // opens.
    EXPECT_EQ(commands::take_stored_details_request("details"), std::nullopt);
    EXPECT_FALSE(app.shell.window_exists("details"));
}

TEST_F(DetailsRequestRouting, numbers_follow_one_another_also_across_failures)
{
    ASSERT_TRUE(request({ { "kind", "fight" }, { "fightId", "7" } }));
    // Opening the fight window sent no event, so its number has to be read from the slot.
    auto const first = (*commands::take_stored_details_request("details-7"))["seq"].get<std::uint64_t>();
    app.state->settings->set("dpsMeter.detailsMonitor", "3");
    ASSERT_FALSE(request(nullptr));
    app.state->settings->set("dpsMeter.detailsMonitor", "off");
    ASSERT_TRUE(request(nullptr));
    ASSERT_TRUE(request(nullptr));
    // With first = 1, the failed request uses up 2, the one that opens the window waits with 3,
    // and the one that finds it open is sent with 4. That last one is the first event recorded.
    EXPECT_EQ(requests_sent().at(0).payload["seq"], first + 3);
}

}
}
