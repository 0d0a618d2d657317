/*
 * Drives the window commands against a fake shell and checks their replies and what becomes of the
 * windows. Most tests go through the fixture's run, which builds a call, invokes the handler and
 * then runs the steps posted for the UI thread, so the outcome can be read straight away. Window
 * effects are read back from the fake's recorded calls, positions and existence. The slots for a
 * settings section, details request and details monitor outlive a fixture, so they are emptied
 * around each test.
 */
#include "app/commands/window_commands.h"

#include "app/app_state.h"
#include "app/commands/handover.h"
#include "app/commands/inline_commands.h"
#include "support/app_world.h"
#include "support/monitors.h"
#include "windows/details_placement.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::app::commands {
namespace {

using nlohmann::json;
using shell::Point;

class WindowCommandsTest : public testing::Test {
protected:
    // Starts each test with a meter window at (100, 200) sized 300 by 400, so its bottom edge is
    // at y 600; the anchor tests depend on these numbers.
    WindowCommandsTest()
    {
        clear_slots();
        (void)shell().create_window({ .label = "main", .position = Point { 100, 200 }, .size = { 300, 400 } });
    }
    ~WindowCommandsTest() override { clear_slots(); }

    // Taking a stored value is what empties its slot, hence the discarded results. The slots are
    // reached without the app, so a leftover would show up in the next test.
    static void clear_slots()
    {
        (void)take_stored_settings_section();
        (void)take_stored_details_request("details");
        windows::set_last_details_monitor(std::nullopt);
    }

    shell::FakeShell& shell() { return app.harness.shell; }

    // Runs the command and the UI-thread steps it handed over.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label = "main")
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = app.harness.call(name, std::move(args), outcome, label);
        handler(call);
        // A handler may only post its work, so without this step the outcome could still be
        // unanswered.
        shell().run_posted();
        return outcome;
    }

    std::shared_ptr<test::CommandOutcome> resize(json args, std::string const& label = "main") { return run(&resize_window, "resize_window", std::move(args), label); }

    // The shared prefix catches both set_physical_size and set_physical_rect, in the order they
    // were made. The labelled window must exist, as the result is dereferenced unchecked.
    std::vector<std::string> size_calls(std::string const& label = "main")
    {
        std::vector<std::string> calls;
        auto const window = shell().window(label);
        for (auto const& call : window->calls) {
            if (call.starts_with("set_physical"))
                calls.push_back(call);
        }
        return calls;
    }

    test::AppWorld app;
};

TEST_F(WindowCommandsTest, resize_window_uses_a_physical_size_only_for_a_positive_finite_scale)
{
    struct Case {
        char const* name;
        json args;
        char const* request;
    };
    // With scale 1.5, 300.2 becomes 450.3 and is rounded up to 451; without a usable scale 300.2
    // gives 300. Results are clamped to 0 through 2147483647, the largest signed 32-bit value, so
    // 1e300 and -5 still give a valid size.
    Case const cases[] = {
        { "scale 1.5", { { "width", 300.2 }, { "height", 100 }, { "scale", 1.5 } }, "set_physical_size 451x150" },
        { "scale 0", { { "width", 300.2 }, { "height", 100 }, { "scale", 0 } }, "set_physical_size 300x100" },
        { "negative scale", { { "width", 300.2 }, { "height", 100 }, { "scale", -2 } }, "set_physical_size 300x100" },
        { "no scale", { { "width", 300.2 }, { "height", 100 } }, "set_physical_size 300x100" },
        { "null scale", { { "width", 300.2 }, { "height", 100 }, { "scale", nullptr } }, "set_physical_size 300x100" },
        { "huge and negative stay in range", { { "width", 1e300 }, { "height", -5 }, { "scale", 2 } }, "set_physical_size 2147483647x0" },
        { "huge logical", { { "width", 1e300 }, { "height", -1e300 } }, "set_physical_size 2147483647x0" },
        { "a huge scale", { { "width", 1 }, { "height", 1 }, { "scale", 1e308 } }, "set_physical_size 2147483647x2147483647" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcome = resize(c.args);
        EXPECT_EQ(outcome->value(), json());
        // The cases share one window whose calls pile up, so only the newest belongs to this case.
        EXPECT_EQ(size_calls().back(), c.request);
    }
}

TEST_F(WindowCommandsTest, resize_window_from_another_window_sizes_the_meter)
{
    (void)shell().create_window({ .label = "settings", .size = { 760, 820 } });
    EXPECT_EQ(resize({ { "width", 320 }, { "height", 90 } }, "settings")->value(), json());
    EXPECT_EQ(size_calls("main"), (std::vector<std::string> { "set_physical_size 320x90" }));
    EXPECT_TRUE(size_calls("settings").empty());
}

TEST_F(WindowCommandsTest, the_bottom_anchor_keeps_the_bottom_edge_for_the_kept_height)
{
    app.state->settings->set("dpsMeter.meterAnchor", " bottom ");
    app.state->main_window_height = 400;
    EXPECT_EQ(resize({ { "width", 300 }, { "height", 300 }, { "preserveAnchor", true } })->value(), json());
    // The old bottom edge is 200 + 400 = 600, so a height of 300 puts the top at 600 - 300 = 300.
    // Position and size go out in one call.
    EXPECT_EQ(size_calls(), (std::vector<std::string> { "set_physical_rect 100,300 300x300" }));
    EXPECT_EQ(app.state->main_window_height.load(), 300);

    app.state->settings->set("dpsMeter.meterAnchor", "top");
    app.state->main_window_height = 400;
    (void)resize({ { "width", 300 }, { "height", 250 }, { "preserveAnchor", true } });
    EXPECT_EQ(size_calls().back(), "set_physical_size 300x250") << "the top anchor only resizes";
    EXPECT_EQ(app.state->main_window_height.load(), 250);
}

TEST_F(WindowCommandsTest, after_the_player_resized_the_next_anchored_resize_does_not_move)
{
    app.state->settings->set("dpsMeter.meterAnchor", "bottom");
    app.state->main_window_height = 400;
    (void)resize({ { "width", 300 }, { "height", 350 }, { "preserveAnchor", false }, { "playerResize", true } });
    // A player resize keeps 0 instead of 350, which leaves the next anchored call no old height to
    // work from. Had 350 been kept, the bottom would be 550 and the window would move to y 250.
    EXPECT_EQ(app.state->main_window_height.load(), 0);
    (void)resize({ { "width", 300 }, { "height", 300 }, { "preserveAnchor", true } });
    EXPECT_EQ(size_calls(), (std::vector<std::string> { "set_physical_size 300x350", "set_physical_size 300x300" }));
    EXPECT_EQ(shell().window("main")->position, (Point { 100, 200 }));
    EXPECT_EQ(app.state->main_window_height.load(), 300);
}

TEST_F(WindowCommandsTest, resize_window_answers_null_whatever_became_of_the_step)
{
    (void)shell().destroy("main");
    EXPECT_EQ(resize({ { "width", 300 }, { "height", 300 } })->value(), json()) << "no meter window";

    // Uses a harness of its own and skips run, so that it can be destroyed while the posted step
    // is still queued.
    auto dropped = std::make_unique<test::CommandHarness>();
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = dropped->call("resize_window", { { "width", 300 }, { "height", 300 } }, outcome);
    resize_window(call);
    EXPECT_EQ(outcome->count(), 0) << "the reply waits for the UI thread";
    dropped.reset(); // the shell ends with the step unrun
    // Discarding the unrun step must still answer, or the caller would wait for ever.
    EXPECT_EQ(outcome->value(), json());

    auto const refused = resize({ { "height", 300 } });
    EXPECT_EQ(refused->error(), "invalid args `width` for command `resize_window`: command resize_window missing required key width");
}

TEST_F(WindowCommandsTest, open_details_window_places_it_on_the_chosen_monitor)
{
    shell().set_monitors(test::two_monitors());
    struct Case {
        char const* name;
        json index;
        std::string error; // empty: succeeds
    };
    // Indexes count from zero, so 2 is one past the two monitors. 5000000000 would wrap to
    // 705032704 if narrowed to 32 bits, so the error has to show the full number. The successful
    // case stays last because the refused ones assert that no details window exists.
    Case const cases[] = {
        { "one too large", 2, "monitor 2 is not connected" },
        { "past 32 bits", 5000000000u, "monitor 5000000000 is not connected" },
        { "negative", -1, "invalid args" },
        { "fractional", 1.5, "invalid args" },
        { "the second monitor", 1, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcome = run(&open_details_window, "open_details_window", { { "monitorIndex", c.index } });
        if (c.error.empty()) {
            EXPECT_EQ(outcome->value(), json());
            EXPECT_EQ(shell().window("details")->position, (Point { 1920, 0 }));
        } else {
            EXPECT_TRUE(outcome->error().starts_with(c.error)) << outcome->error();
            EXPECT_FALSE(shell().window_exists("details"));
        }
    }
}

TEST_F(WindowCommandsTest, open_settings_at_refuses_what_is_no_section)
{
    // Section names are case-sensitive, and a refused one must not open the window.
    EXPECT_EQ(run(&open_settings_at, "open_settings_at", { { "section", "Plugins" } })->error(), "not a section");
    EXPECT_FALSE(shell().window_exists("settings"));
    EXPECT_EQ(run(&open_settings_at, "open_settings_at", { { "section", "plugins" } })->value(), json());
    EXPECT_TRUE(shell().window_exists("settings"));
    EXPECT_EQ(take_stored_settings_section(), "plugins");
}

TEST_F(WindowCommandsTest, open_settings_window_builds_the_window)
{
    EXPECT_EQ(run(&open_settings_window, "open_settings_window", json::object())->value(), json());
    EXPECT_TRUE(shell().window_exists("settings"));
    EXPECT_TRUE(shell().events().empty());
}

TEST_F(WindowCommandsTest, request_details_view_leaves_a_numbered_request_for_the_new_page)
{
    EXPECT_EQ(run(&request_details_view, "request_details_view", { { "payload", json::array({ 1 }) } })->value(), json());
    ASSERT_TRUE(shell().window_exists("details"));
    // The payload was an array, not an object, so none of it shows up and seq is the sole key.
    // Taking the request empties the slot, which is why the second take gives null.
    auto const taken = run(&take_pending_details_request, "take_pending_details_request", json::object(), "details")->value();
    ASSERT_TRUE(taken.is_object());
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken["seq"].is_number_unsigned());
    EXPECT_EQ(run(&take_pending_details_request, "take_pending_details_request", json::object(), "details")->value(), json());

    EXPECT_TRUE(run(&request_details_view, "request_details_view", json::object())->error().starts_with("invalid args `payload`"));
}

}
}
