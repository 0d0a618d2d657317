/*
 * Checks the commands a window sends once its page is ready, the commands that close windows, and
 * the monitor list. Most calls go through dispatch by command name, under the label of the window
 * they come from, and are judged by the answer and by the fake shell's windows and events. The
 * main_window_ready tests call the handler directly, each on an app of its own. The last details
 * monitor is kept outside the fixture, so it has to be reset around each test.
 */
#include "app/commands/readiness_commands.h"

#include "app/commands/command_table.h"
#include "support/app_world.h"
#include "support/log_capture.h"
#include "support/monitors.h"
#include "windows/details_placement.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

// The last details monitor is set through a free function and is not part of the world member, so
// it would carry over into the next test. Clearing it on both sides protects these tests from
// others and others from these.
struct Readiness : testing::Test {
    Readiness() { windows::set_last_details_monitor(std::nullopt); }
    ~Readiness() override { windows::set_last_details_monitor(std::nullopt); }

    // Plays the command from window `label` through the command entry.
    std::shared_ptr<test::CommandOutcome> invoke(std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = world.harness.shell_call(name, std::move(args), outcome, label);
        // A command that fails still counts as handled; its error goes into the outcome. This is
        // why the calls with bad arguments below can use the same helper.
        EXPECT_EQ(dispatch(world.harness.app(), call), shell::Handled::Yes);
        return outcome;
    }

    shell::FakeShell& shell() { return world.harness.shell; }

    void open(std::string const& label, bool visible = true)
    {
        ASSERT_TRUE(shell().create_window({ .label = label, .visibility = visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
    }

    // Goes through every event sent so far, in order, so a later call also returns the payloads of
    // earlier steps. An empty result means no step up to that point has told the page anything.
    std::vector<json> placed_events()
    {
        std::vector<json> payloads;
        for (auto const& event : shell().events()) {
            if (event.event == "details-placed")
                payloads.push_back(event.payload);
        }
        return payloads;
    }

    test::AppWorld world;
};

// Only the exact text "false", sent from the main window, hides the meter. "False" or a missing
// setting leaves it shown, so a damaged setting cannot make the meter vanish.
TEST_F(Readiness, main_window_ready_keeps_a_switched_off_meter_hidden)
{
    struct Case {
        char const* name;
        char const* label;
        std::optional<std::string> show_meter;
        bool hidden;
    };
    Case const cases[] = {
        { "switched off", "main", "false", true },
        { "switched on", "main", "true", false },
        { "not exactly false", "main", "False", false },
        { "no setting", "main", std::nullopt, false },
        { "another window", "settings", "false", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own world, because a stored setting or a main window hidden by one row
        // would spoil the next.
        test::AppWorld fresh;
        ASSERT_TRUE(fresh.harness.shell.create_window({ .label = "main" }));
        ASSERT_TRUE(fresh.harness.shell.create_window({ .label = "settings" }));
        if (c.show_meter)
            fresh.state->settings->set("dpsMeter.showMeter", *c.show_meter);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = fresh.harness.call("main_window_ready", json::object(), outcome, c.label);
        main_window_ready(call);
        EXPECT_EQ(outcome->value(), nullptr);
        // The window starts out visible, so a hidden one here was hidden by the command.
        EXPECT_EQ(fresh.harness.shell.window("main")->visible, !c.hidden);
        EXPECT_TRUE(fresh.harness.shell.window("settings")->visible);
    }
}

// A bare harness has no app state with settings to read. The command must still answer null and
// leave the window as it is.
TEST_F(Readiness, main_window_ready_before_setup_does_nothing)
{
    test::CommandHarness harness;
    ASSERT_TRUE(harness.shell.create_window({ .label = "main" }));
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.call("main_window_ready", json::object(), outcome);
    main_window_ready(call);
    EXPECT_EQ(outcome->value(), nullptr);
    EXPECT_TRUE(harness.shell.window("main")->visible);
}

TEST_F(Readiness, tool_window_ready_reveals_an_existing_window)
{
    // Without a window of that label the answer is false, and the command does not create one.
    EXPECT_EQ(invoke("tool_window_ready", { { "label", "settings" } }, "settings")->value(), false);
    EXPECT_FALSE(shell().window_exists("settings"));

    open("settings", false);
    EXPECT_EQ(invoke("tool_window_ready", { { "label", "settings" } }, "settings")->value(), true);
    // This is a copy taken now. The calls checked below are those of the one reveal, show before
    // focus, and do not include the next invoke.
    auto settings = shell().window("settings");
    EXPECT_TRUE(settings->visible);
    EXPECT_TRUE(settings->focused);
    EXPECT_EQ(settings->calls, (std::vector<std::string> { "show", "focus" }));
    EXPECT_EQ(invoke("tool_window_ready", { { "label", "settings" } }, "settings")->value(), true) << "an already visible window answers true too";

    EXPECT_EQ(invoke("tool_window_ready", json::object())->error(),
        "invalid args `label` for command `tool_window_ready`: command tool_window_ready missing required key label");
    EXPECT_EQ(invoke("tool_window_ready", { { "label", 5 } })->error(), "invalid args `label` for command `tool_window_ready`: invalid type: integer `5`, expected a string");
}

TEST_F(Readiness, details_window_ready_tells_the_details_page_its_monitor)
{
    // Two monitors are needed so that the choice of index 1 further down refers to a real one.
    shell().set_monitors(test::two_monitors());
    open("details", false);
    open("details-12", false);
    test::LogCapture log;

    EXPECT_EQ(invoke("details_window_ready", json::object(), "details")->value(), nullptr);
    EXPECT_TRUE(shell().window("details")->visible);
    EXPECT_TRUE(placed_events().empty()) << "opened without a monitor choice";

    // The stored choice counts from zero while the page is told a number counting from one, so
    // index 1 arrives as number 2. It stays set for both calls that follow; the first shows that
    // "details-12" is left out, the second that "details" is told.
    windows::set_last_details_monitor(1);
    EXPECT_EQ(invoke("details_window_ready", json::object(), "details-12")->value(), nullptr);
    EXPECT_TRUE(shell().window("details-12")->visible);
    EXPECT_TRUE(placed_events().empty()) << "fight windows are never told";

    EXPECT_EQ(invoke("details_window_ready", json::object(), "details")->value(), nullptr);
    EXPECT_EQ(placed_events(), (std::vector<json> { { { "number", 2 }, { "width", 2560 }, { "height", 1440 }, { "isPrimary", false } } }));
    // The third line is logged although the details window was already visible, so the message
    // marks each ready call and not each change from hidden to shown.
    EXPECT_EQ(log.messages(Level::Info),
        (std::vector<std::string> { "details window revealed (frontend ready)", "details-12 window revealed (frontend ready)", "details window revealed (frontend ready)" }));
}

// Closing a window that is not open is no error and answers null.
TEST_F(Readiness, close_commands)
{
    EXPECT_EQ(invoke("close_details_window")->value(), nullptr);
    EXPECT_EQ(invoke("close_settings_window")->value(), nullptr);

    open("details");
    open("settings");
    open("history");
    // Sent from "settings" yet it closes "details": this command has a fixed target.
    // close_tool_window further down gets no label argument and closes the window that sent it.
    EXPECT_EQ(invoke("close_details_window", json::object(), "settings")->value(), nullptr);
    EXPECT_FALSE(shell().window_exists("details"));
    EXPECT_TRUE(shell().window_exists("settings"));
    EXPECT_EQ(invoke("close_settings_window", json::object(), "settings")->value(), nullptr);
    EXPECT_FALSE(shell().window_exists("settings"));
    EXPECT_EQ(invoke("close_tool_window", json::object(), "history")->value(), nullptr);
    EXPECT_FALSE(shell().window_exists("history"));
}

// The monitors are given with the primary second, so the order of the reply shows the sorting. The
// index keeps the position in the shell's own list, which is why the first entry has index 1. The
// nameless monitor is called "Display 2" from that index plus one. Its size stays 2560 by 1440
// despite the scale of 2, and "LEFT", at x -1920, gets the side "left" relative to the primary.
TEST_F(Readiness, list_monitors_puts_the_primary_first)
{
    shell().set_monitors({ test::monitor("LEFT", { -1920, 0, 1920, 1440 }), test::monitor("", { 0, 0, 2560, 1440 }, true, 2) });
    auto const reply = invoke("list_monitors")->value();
    json const expected = json::array({
        { { "index", 1 }, { "name", "Display 2" }, { "x", 0 }, { "y", 0 }, { "width", 2560 }, { "height", 1440 }, { "scaleFactor", 2.0 }, { "isPrimary", true }, { "side", "" } },
        { { "index", 0 }, { "name", "LEFT" }, { "x", -1920 }, { "y", 0 }, { "width", 1920 }, { "height", 1440 }, { "scaleFactor", 1.0 }, { "isPrimary", false }, { "side", "left" } },
    });
    EXPECT_EQ(reply, expected);

    shell().set_monitors({});
    // With no monitors the answer is an empty array, not null or an error.
    EXPECT_EQ(invoke("list_monitors")->value(), json::array());
}

}
}
