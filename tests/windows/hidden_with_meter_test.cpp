/*
 * Checks which windows hide along with the meter, how they return, when the meter counts as in
 * use, and whether an opening window should hide at once. Hiding records each label on a desk
 * under the WithMeter reason; showing takes those reasons away and brings a window back only if no
 * other reason and no widget rule keeps it hidden. Plugin behaviour comes in as callbacks, so
 * plain functions and lambdas stand in for the plugin host. Visibility is read from the fake
 * shell, and the record from the desk.
 */
#include "windows/hidden_with_meter.h"

#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

struct Win {
    char const* label;
    bool visible { true };
};

void add_windows(test::LoopApp& app, std::vector<Win> const& windows)
{
    // A failed assertion leaves this helper early, so later windows in the list would be missing
    // while the test goes on.
    for (auto const& window : windows)
        ASSERT_TRUE(app.shell.create_window({ .label = window.label, .visibility = window.visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
}

// The labels of the windows the shell shows now.
std::set<std::string> visible_windows(test::LoopApp& app)
{
    std::set<std::string> labels;
    for (auto const& label : app.shell.window_labels()) {
        if (app.shell.window(label)->visible)
            labels.insert(label);
    }
    return labels;
}

// The windows hidden with the meter.
std::set<std::string> with_meter(Desk const& desk)
{
    // Copied into a set so that tests compare which labels are held and not their order.
    auto const held = desk.held_for(HideReason::WithMeter);
    return std::set<std::string>(held.begin(), held.end());
}

// The plugin host's rule for these tests: the windows of the plugin "clock" hide.
bool clock_hides(std::string const& label) { return label == "plugin-clock" || label == "pw_clock_big" || label == "main" || label == "settings"; }

TEST(HiddenWithMeter, companion_windows_hide_with_the_meter_and_are_remembered)
{
    struct Case {
        char const* name;
        CompanionScope scope;
        std::vector<Win> windows;
        std::set<std::string> hidden;
    };
    // The plugin rule also says yes to main and settings. Even so, main stays and settings hides
    // only in the scope with tool windows, which shows that the rule is asked for plugin windows
    // alone. The rule says no to plugin-timer, and layout-bar is no companion window.
    std::vector<Win> const desktop { { "main" }, { "settings" }, { "details" }, { "details-42" }, { "history", false }, { "plugin-clock" },
        { "pw_clock_big", false }, { "plugin-timer" }, { "layout-bar" } };
    Case const cases[] = {
        { "with tool windows", CompanionScope::WithToolWindows, desktop, { "settings", "details", "details-42", "plugin-clock" } },
        { "plugin rules only", CompanionScope::PluginRulesOnly, desktop, { "plugin-clock" } },
        { "nothing visible", CompanionScope::WithToolWindows, { { "settings", false }, { "plugin-clock", false } }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        add_windows(app, c.windows);
        auto before = visible_windows(app);
        Desk desk;
        // A label recorded before the call must survive it: hiding adds to the record and does not
        // replace it.
        desk.add_reason("earlier", HideReason::WithMeter);
        hide_companion_windows(app.handle(), c.scope, desk, clock_hides);
        auto expected = c.hidden;
        expected.insert("earlier");
        EXPECT_EQ(with_meter(desk), expected);
        // Taking the expected labels out of the earlier visible set leaves what must still show. A
        // window hidden without being recorded would be missing from the shell's side of the
        // comparison.
        for (auto const& label : c.hidden)
            before.erase(label);
        EXPECT_EQ(visible_windows(app), before) << "only the recorded windows were hidden";
    }
}

TEST(HiddenWithMeter, without_a_plugin_rule_only_tool_windows_go)
{
    test::LoopApp app;
    add_windows(app, { { "main" }, { "history" }, { "plugin-clock" } });
    Desk desk;
    // A null rule is allowed and means no plugin window hides, so plugin-clock stays and only
    // history goes.
    hide_companion_windows(app.handle(), CompanionScope::WithToolWindows, desk, nullptr);
    EXPECT_EQ(with_meter(desk), (std::set<std::string> { "history" }));
}

TEST(HiddenWithMeter, hidden_windows_come_back_on_top_unless_their_rules_keep_them_hidden)
{
    test::LoopApp app;
    add_windows(app, { { "main" }, { "settings", false }, { "plugin-clock", false }, { "pw_clock_big", false }, { "pw_clock_small", false }, { "pw_timer_dial", false } });
    std::vector<std::string> locked;
    std::vector<std::string> rehidden;
    // The first rule is asked before a window is shown, and true keeps it hidden; the second runs
    // for windows that do return. Both record their labels so the test can tell which path each
    // window took.
    WidgetReturnRules const widgets {
        .hide_while_game_closed = [&](std::string const& label) {
            if (label != "pw_timer_dial")
                return false;
            rehidden.push_back(label);
            return true; },
        .apply_lock = [&](std::string const& label) { locked.push_back(label); },
    };
    Desk desk;
    // No window exists for details-7, which stands for one closed while the meter was away.
    for (auto const* label : { "settings", "plugin-clock", "pw_clock_big", "pw_clock_small", "pw_timer_dial", "details-7" })
        desk.add_reason(label, HideReason::WithMeter);
    desk.add_reason("pw_clock_small", HideReason::ClosedByPlugin); // closed by its plugin: it stays hidden
    show_hidden_windows(app.handle(), desk, widgets);
    // The WithMeter reason is gone even for the windows that stay hidden; pw_clock_small is now
    // held by its other reason alone.
    EXPECT_TRUE(with_meter(desk).empty());
    EXPECT_EQ(visible_windows(app), (std::set<std::string> { "main", "settings", "plugin-clock", "pw_clock_big" }));
    EXPECT_EQ(app.shell.window("settings")->spec.stacking, shell::Stacking::OnTop);
    EXPECT_FALSE(app.shell.window("settings")->focused) << "brought back without the focus";
    // A single call that shows without activating; a separate focus or raise call would appear in
    // this list too.
    EXPECT_EQ(app.shell.window("settings")->calls, (std::vector<std::string> { "show_without_activation" }));
    EXPECT_EQ(rehidden, (std::vector<std::string> { "pw_timer_dial" }));
    // The lock is applied to settings as well as to plugin windows, but not to the two that stayed
    // hidden. The order is by label and not by when the reasons were added, since settings was
    // added first and comes last.
    EXPECT_EQ(locked, (std::vector<std::string> { "plugin-clock", "pw_clock_big", "settings" }));
    EXPECT_FALSE(app.shell.window_exists("details-7")) << "a window closed meanwhile is dropped";
}

TEST(HiddenWithMeter, a_window_hidden_at_its_opening_is_queued_for_the_loop)
{
    test::LoopApp app;
    app.register_state();
    add_windows(app, { { "pw_clock_big" }, { "pw_clock_small", false } });
    // This variant uses the desk in the app's registered state, so the state has to be registered
    // first.
    hide_and_remember(app.handle(), "pw_clock_big");
    hide_and_remember(app.handle(), "pw_clock_small");
    // There is no window with this label, but the reason is still recorded, as it is for one that
    // is already hidden.
    hide_and_remember(app.handle(), "pw_clock_gone");
    EXPECT_FALSE(app.shell.window("pw_clock_big")->visible);
    EXPECT_EQ(app.shell.window("pw_clock_small")->calls, std::vector<std::string> {}) << "a hidden window is not hidden again";
    EXPECT_EQ(with_meter(app.state->desk), (std::set<std::string> { "pw_clock_big", "pw_clock_small", "pw_clock_gone" }));
    (void)app.state->desk.drop_reason_everywhere(HideReason::WithMeter);
    EXPECT_TRUE(with_meter(app.state->desk).empty());
}

TEST(HiddenWithMeter, the_meter_is_in_use_while_a_tool_window_shows_or_the_pointer_is_over_it)
{
    struct Case {
        char const* name;
        std::vector<Win> others;
        std::optional<shell::Point> cursor;
        bool in_use;
    };
    // The meter covers x 100..399 and y 50..149.
    Case const cases[] = {
        { "nothing", {}, std::nullopt, false },
        { "settings open", { { "settings" } }, std::nullopt, true },
        { "a fight window open", { { "details-3" } }, std::nullopt, true },
        { "hidden tool window", { { "history", false } }, std::nullopt, false },
        { "plugin window is no tool window", { { "plugin-clock" } }, std::nullopt, false },
        { "pointer inside", {}, shell::Point { 250, 100 }, true },
        { "pointer on the left and top edges", {}, shell::Point { 100, 50 }, true },
        { "pointer on the right edge", {}, shell::Point { 400, 100 }, false },
        { "pointer on the bottom edge", {}, shell::Point { 250, 150 }, false },
        { "pointer far away", {}, shell::Point { -5, 0 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        // The left and top edges belong to the meter and the right and bottom ones do not: 100 +
        // 300 = 400 and 50 + 100 = 150 are the first coordinates outside.
        ASSERT_TRUE(app.shell.create_window({ .label = "main", .position = shell::Point { 100, 50 }, .size = { 300, 100 } }));
        add_windows(app, c.others);
        EXPECT_EQ(meter_in_use(app.handle(), c.cursor), c.in_use);
    }
    test::LoopApp no_meter;
    // Without a main window there is no rectangle to test the pointer against, so the answer is
    // false even at the origin.
    EXPECT_FALSE(meter_in_use(no_meter.handle(), shell::Point { 0, 0 })) << "a meter that cannot be read is not in use";
}
TEST(HiddenWithMeter, an_opening_window_hides_as_unfocused_only_behind_another_program)
{
    using window_detector::WindowFacts;
    // Passed to the function as the program's own process id; the facts in ours carry the same
    // number, those of the other windows do not.
    constexpr std::uint32_t OWN_PID = 1234;
    WindowFacts const ours { "Meter", "/usr/bin/solvey-dps", true, OWN_PID };
    WindowFacts const other { "notes.txt - editor", "/usr/bin/editor", true, 77 };
    // No path and process id 0: a front window whose process is unknown still counts as another
    // program.
    WindowFacts const unnamed { "panel", std::nullopt, true, 0 };
    WindowFacts const game { "AION2 - Daevanion", "Z:\\games\\aion2.exe", true, 4242 };
    struct Case {
        char const* name;
        char const* label;
        bool layout_editing;
        std::optional<WindowFacts> front;
        bool hides;
    };
    // Hiding needs a foreign window in front, no layout editing and a plugin rule that says yes.
    // The first two rows meet all three, and each later row breaks one; for pw_timer_dial it is
    // the rule, which answers false.
    Case const cases[] = {
        { "another program in front", "pw_clock_big", false, other, true },
        { "a window of no process in front", "pw_clock_big", false, unnamed, true },
        { "the meter in front", "pw_clock_big", false, ours, false },
        { "the game in front", "pw_clock_big", false, game, false },
        { "nothing in front", "pw_clock_big", false, std::nullopt, false },
        { "layout editing", "pw_clock_big", true, other, false },
        { "the plugin keeps its windows", "pw_timer_dial", false, other, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hide_as_unfocused(c.label, c.layout_editing, clock_hides, c.front, OWN_PID), c.hides);
    }
    // The same input as the first case except for the missing rule, so the null callback alone
    // turns the answer to false.
    EXPECT_FALSE(hide_as_unfocused("pw_clock_big", false, nullptr, other, OWN_PID)) << "without the plugin host nothing hides";
}

}
}
