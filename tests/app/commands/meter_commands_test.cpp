/*
 * Checks the switch that shows or hides the meter and the report on what auto-hide sees of the
 * game. The switch has two sides that can differ: the stored setting `dpsMeter.showMeter`, and the
 * window, which may be missing, hidden or minimised while the setting says on. The tests set up
 * both, call the command and compare the setting, the window and the events sent. The report is
 * tested apart from the app, against a fake desktop whose windows each case supplies.
 */
#include "app/commands/meter_commands.h"

#include "app/commands/command_table.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// The state the window is put in before the command runs. It is independent of the stored switch,
// so `HiddenByRule` is also used in cases where the switch is off.
enum class Meter : std::uint8_t {
    Missing,
    OnScreen,
    HiddenByRule,
    Minimized,
};

// One row of the switch test: `wish` is the setting before the call, with nullopt for a key never
// stored, and `meter` the window before it. `stored`, `state` and `events` are what must be found
// afterwards, where `<missing>` in `stored` means the key is still absent.
struct MeterCase {
    char const* name;
    json args;
    std::optional<std::string> wish;
    Meter meter;
    std::string stored;
    std::string state;
    std::vector<std::string> events;
};

// The meter window: "missing", "hidden", "minimized" or "shown".
std::string meter_state(shell::FakeShell& shell)
{
    auto window = shell.window("main");
    if (!window)
        return "missing";
    // Hidden is tested before minimised, so a window that is both counts as hidden. A minimised
    // meter that is then switched off is therefore expected as `hidden`.
    return !window->visible ? "hidden" : window->minimized ? "minimized"
                                                           : "shown";
}

std::vector<std::string> sent(shell::FakeShell& shell)
{
    std::vector<std::string> lines;
    // An event with a target gets it as a prefix, such as `main: name null`. The expected lines
    // have no prefix, so they also require that the events were sent without a target.
    for (auto const& event : shell.events())
        lines.push_back((event.target.empty() ? "" : event.target + ": ") + event.event + " " + event.payload.dump());
    return lines;
}

TEST(MeterCommands, set_meter_shown_switches_the_meter_or_brings_back_one_out_of_sight)
{
    // `toggle` matters only with `shown` false. If the switch is on, or was never stored, but the
    // window is hidden or minimised, the call brings the meter back instead of switching it off.
    // With the meter on screen, already switched off or without a window, it ends up off. Bringing
    // back doesn't write the setting: in the minimised case the key starts absent and stays
    // `<missing>`. Where a window is shown, `force-resize` comes before `meter-shown`.
    MeterCase const cases[] = {
        { "off without toggle", { { "shown", false } }, "true", Meter::OnScreen, "false", "hidden", { "meter-shown false" } },
        { "off again while already hidden", { { "shown", false } }, "false", Meter::HiddenByRule, "false", "hidden", { "meter-shown false" } },
        { "off without toggle while out of sight", { { "shown", false } }, "true", Meter::HiddenByRule, "false", "hidden", { "meter-shown false" } },
        { "toggle off while on screen", { { "shown", false }, { "toggle", true } }, "true", Meter::OnScreen, "false", "hidden", { "meter-shown false" } },
        { "toggle off while hidden by a rule", { { "shown", false }, { "toggle", true } }, "true", Meter::HiddenByRule, "true", "shown",
            { "force-resize null", "meter-shown true" } },
        { "toggle off while minimised", { { "shown", false }, { "toggle", true } }, std::nullopt, Meter::Minimized, "<missing>", "shown",
            { "force-resize null", "meter-shown true" } },
        { "toggle off while switched off", { { "shown", false }, { "toggle", true } }, "false", Meter::HiddenByRule, "false", "hidden",
            { "meter-shown false" } },
        { "toggle on is a plain on", { { "shown", true }, { "toggle", true } }, "false", Meter::HiddenByRule, "true", "shown",
            { "force-resize null", "meter-shown true" } },
        { "null toggle is no toggle", { { "shown", false }, { "toggle", nullptr } }, "true", Meter::HiddenByRule, "false", "hidden",
            { "meter-shown false" } },
        { "toggle false is no toggle", { { "shown", false }, { "toggle", false } }, "true", Meter::Minimized, "false", "hidden",
            { "meter-shown false" } },
        { "no meter window: on", { { "shown", true } }, "false", Meter::Missing, "true", "missing", { "meter-shown true" } },
        { "no meter window: toggle off", { { "shown", false }, { "toggle", true } }, "true", Meter::Missing, "false", "missing",
            { "meter-shown false" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so settings, windows and events from the previous one can't
        // reach the comparisons.
        test::AppWorld app;
        auto& shell = app.harness.shell;
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        if (c.meter != Meter::Missing)
            ASSERT_TRUE(shell.create_window({ .label = "main", .visibility = c.meter == Meter::HiddenByRule ? shell::Visibility::Hidden : shell::Visibility::Shown }));
        // Minimising needs an existing window, so this follows its creation, which leaves it shown
        // for this case.
        if (c.meter == Meter::Minimized)
            ASSERT_TRUE(shell.minimize("main"));
        EXPECT_EQ(app.run(set_meter_shown, "set_meter_shown", c.args)->value(), nullptr);
        EXPECT_EQ(app.state->settings->get("dpsMeter.showMeter").value_or("<missing>"), c.stored);
        EXPECT_EQ(meter_state(shell), c.state);
        // Compares the whole list, so an extra event or a different order fails as well.
        EXPECT_EQ(sent(shell), c.events);
        // A meter that has been brought back must also lie above other windows; being visible is
        // not enough.
        if (c.state == "shown")
            EXPECT_EQ(shell.window("main")->spec.stacking, shell::Stacking::OnTop);
    }
}

TEST(MeterCommands, set_meter_shown_refuses_bad_arguments_and_changes_nothing)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    // In the last case `shown` is valid and only `toggle` is wrong, so the checks below show that
    // the command reads both before it changes anything. The number 1 is not taken as true.
    Case const cases[] = {
        { "shown missing", json::object(), "invalid args `shown` for command `set_meter_shown`: command set_meter_shown missing required key shown" },
        { "shown as text", { { "shown", "false" } }, "invalid args `shown` for command `set_meter_shown`: invalid type: string \"false\", expected a boolean" },
        { "toggle as a number", { { "shown", false }, { "toggle", 1 } },
            "invalid args `toggle` for command `set_meter_shown`: invalid type: integer `1`, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        ASSERT_TRUE(app.harness.shell.create_window({ .label = "main" }));
        EXPECT_EQ(app.run(set_meter_shown, "set_meter_shown", c.args)->error(), c.error);
        EXPECT_EQ(app.state->settings->get("dpsMeter.showMeter"), std::nullopt);
        EXPECT_TRUE(app.harness.shell.events().empty());
        EXPECT_EQ(meter_state(app.harness.shell), "shown");
    }
}

TEST(MeterCommands, meter_shown_reads_only_the_switch)
{
    struct Case {
        std::optional<std::string> wish;
        bool shown;
    };
    // Only the exact text `false` counts as off; an absent key and `False` both read as on.
    Case const cases[] = { { std::nullopt, true }, { "true", true }, { "False", true }, { "false", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.wish.value_or("<missing>"));
        test::AppWorld app;
        // A meter hidden by the rules still counts as switched on.
        ASSERT_TRUE(app.harness.shell.create_window({ .label = "main", .visibility = shell::Visibility::Hidden }));
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        EXPECT_EQ(app.run(meter_shown, "meter_shown")->value(), c.shown);
    }
    // A bare harness has no app state to read the setting from, and the answer is then the same as
    // for an absent key: on.
    test::CommandHarness unregistered;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = unregistered.call("meter_shown", json::object(), outcome);
    meter_shown(call);
    EXPECT_EQ(outcome->value(), true);
}

TEST(MeterCommands, the_pages_reach_the_switch_through_the_command_entry)
{
    test::AppWorld app;
    ASSERT_TRUE(app.harness.shell.create_window({ .label = "main" }));
    auto outcome = std::make_shared<test::CommandOutcome>();
    // The call comes from another window than the one it hides, so the command must act on `main`
    // and not on its caller.
    auto call = app.harness.shell_call("set_meter_shown", { { "shown", false } }, outcome, "plugins-dock");
    EXPECT_EQ(dispatch(app.harness.app(), call), shell::Handled::Yes);
    EXPECT_EQ(outcome->value(), nullptr) << "answered at once on the UI thread";
    EXPECT_EQ(meter_state(app.harness.shell), "hidden");
}

// A desktop whose answers are set by the test. `foreground` is not derived from `windows`, so a
// case with a window in front has to put it in both. Elevation is reported as false throughout.
class FakeDesktop final : public window_detector::Desktop {
public:
    std::vector<window_detector::WindowFacts> windows;
    std::optional<window_detector::WindowFacts> foreground;

    std::vector<window_detector::WindowFacts> top_level_windows() override { return windows; }
    std::optional<window_detector::WindowFacts> foreground_window() override { return foreground; }
    bool meter_elevated() override { return false; }
    std::optional<bool> process_elevated(std::uint32_t) override { return false; }
};

TEST(MeterCommands, auto_hide_report_tells_what_the_hiding_sees_of_the_game)
{
    window_detector::WindowFacts const game { "AION2 - Daevanion", "Z:\\games\\AION2\\Bin64\\aion2.exe", true, 4242 };
    window_detector::WindowFacts const editor { "notes.txt - editor", "/usr/bin/editor", true, 77 };
    struct Case {
        char const* name;
        std::vector<window_detector::WindowFacts> windows;
        std::optional<window_detector::WindowFacts> foreground;
        json reply;
    };
    // The two fields are independent: the title is found even when the game is behind another
    // program, while the foreground flag is true only in the case where the game is in front.
    // Without a game window the title is null, not an empty text.
    Case const cases[] = {
        { "no game", { editor }, editor, { { "aion2_foreground", false }, { "aion2_title", nullptr } } },
        { "nothing in front", {}, std::nullopt, { { "aion2_foreground", false }, { "aion2_title", nullptr } } },
        { "game behind another program", { editor, game }, editor, { { "aion2_foreground", false }, { "aion2_title", "AION2 - Daevanion" } } },
        { "game in front", { game, editor }, game, { { "aion2_foreground", true }, { "aion2_title", "AION2 - Daevanion" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.windows = c.windows;
        desktop.foreground = c.foreground;
        EXPECT_EQ(auto_hide_report(desktop), c.reply);
    }
}

}
}
