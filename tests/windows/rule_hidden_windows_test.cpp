/*
 * Runs the game-closed rule against a fake shell and checks two things after a pass: which windows
 * are visible, and which labels the Desk holds for HideReason::GameClosed. The Desk is the memory
 * between passes, so a test keeps one Desk and one shell and changes only the inputs or the
 * windows. Showing a window again depends on that record, which is why the order of the passes
 * matters. A last test checks which focused windows count as a plugin page in use.
 */
#include "windows/rule_hidden_windows.h"

#include "support/fake_shell.h"
#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

using Labels = std::set<std::string>;

// Returns a set, so comparisons with the expected labels do not depend on the order in which the
// shell lists its windows.
Labels visible_windows(shell::FakeShell& shell)
{
    Labels labels;
    for (auto const& label : shell.window_labels()) {
        if (shell.window(label)->visible)
            labels.insert(label);
    }
    return labels;
}

// The windows the game-closed rule hid and will show again.
Labels held_by_rule(Desk const& desk)
{
    auto const held = desk.held_for(HideReason::GameClosed);
    return Labels(held.begin(), held.end());
}

// A failed ASSERT in here returns from this helper only; the calling test is marked as failed but
// runs on. Focus is left alone on show, so opening a window does not decide which one is focused.
void open_window(shell::FakeShell& shell, std::string const& label, bool visible)
{
    ASSERT_TRUE(shell.create_window(
        { .label = label, .focus_on_show = shell::FocusOnShow::Leave, .visibility = visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
}

// The game closes and starts again while the player changes the lists and
// windows come and go. "plugin-b" was hidden by the player before it all began;
// the dock holds "a" and "c".
TEST(RuleHiddenWindows, the_game_closed_rule_brings_back_only_the_windows_it_hid)
{
    shell::FakeShell shell;
    for (auto const* label : { "main", "plugin-a", "plugin-c", "plugins-dock", "pw_a_big" })
        open_window(shell, label, true);
    open_window(shell, "plugin-b", false);
    Desk desk;
    GameClosedInputs inputs { .game_running = false, .hide_closed = { "a", "b" }, .docked = { "a", "c" } };
    // Captures by reference, so a step that edits inputs or the windows is seen by the next call
    // of pass.
    auto pass = [&] { apply_game_closed_rule(rule_hands(shell, desk, nullptr), inputs, desk); };

    // Steps build on each other: each one starts from the windows, lists and records the previous
    // step left, so they cannot be reordered or run alone.
    struct Step {
        char const* name;
        std::function<void()> act;
        Labels visible;
        Labels recorded;
    } const steps[] = {
        { "the game closes", pass, { "main", "plugin-c", "plugins-dock" }, { "plugin-a", "pw_a_big" } },
        { "the game runs again", [&] { inputs.game_running = true; pass(); }, { "main", "plugin-a", "plugin-c", "plugins-dock", "pw_a_big" }, {} },
        { "c is listed and the game closes",
            [&] {
                // With "c" listed, both docked plugins, "a" and "c", are listed, so the dock is
                // expected to go too. In the first step "c" was still unlisted and the dock
                // stayed.
                inputs.hide_closed.push_back("c");
                inputs.game_running = false;
                pass();
            },
            { "main" }, { "plugin-a", "plugin-c", "plugins-dock", "pw_a_big" } },
        { "c taken off the list comes back at once",
            [&] {
                inputs.hide_closed = { "a", "b" };
                pass();
            },
            { "main", "plugin-c", "plugins-dock" }, { "plugin-a", "pw_a_big" } },
        { "a closed window stays recorded while the game runs",
            [&] {
                // The label stays in the record although its window is gone, so a later window
                // with the same label can still be shown.
                ASSERT_TRUE(shell.destroy("plugin-a"));
                inputs.game_running = true;
                pass();
            },
            { "main", "plugin-c", "plugins-dock", "pw_a_big" }, { "plugin-a" } },
        { "reopened hidden, it is shown by the next pass",
            [&] {
                open_window(shell, "plugin-a", false);
                pass();
            },
            { "main", "plugin-a", "plugin-c", "plugins-dock", "pw_a_big" }, {} },
        { "a window hidden by the rule instead of shown",
            [&] {
                inputs.game_running = false;
                // Hides directly, without a pass, so "pw_a_big" stays visible although the game is
                // marked as closed and "a" is listed.
                hide_by_rule(shell, "plugin-c", desk);
            },
            { "main", "plugin-a", "plugins-dock", "pw_a_big" }, { "plugin-c" } },
        { "comes back with the game, though its plugin is not listed",
            [&] {
                // What comes back follows the record, not the list: "c" left hide_closed several
                // steps earlier.
                inputs.game_running = true;
                pass();
            },
            { "main", "plugin-a", "plugin-c", "plugins-dock", "pw_a_big" }, {} },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(visible_windows(shell), step.visible);
        EXPECT_EQ(held_by_rule(desk), step.recorded);
    }
    EXPECT_FALSE(visible_windows(shell).contains("plugin-b")) << "the player's hidden window was never the rule's";
    auto shown = *shell.window("plugin-a");
    EXPECT_EQ(shown.spec.stacking, shell::Stacking::OnTop);
    EXPECT_FALSE(shown.focused) << "shown again without the focus";
}

// A widget the rule hid and its plugin closed meanwhile stays hidden when the
// game runs again; one that comes back takes the mouse as its unlocked plugin's
// widgets do.
TEST(RuleHiddenWindows, a_widget_its_plugin_closed_meanwhile_is_not_shown_again)
{
    shell::FakeShell shell;
    for (auto const* label : { "pw_a_big", "pw_a_shut" })
        open_window(shell, label, true);
    // An empty list of areas differs from nullopt. The check at the end expects nullopt, so
    // showing the widget again must have cleared the list.
    ASSERT_TRUE(shell.set_clickable_areas("pw_a_big", std::vector<shell::Rect> {}));
    Desk desk;
    GameClosedInputs inputs { .game_running = false, .hide_closed = { "a" }, .docked = {} };
    apply_game_closed_rule(rule_hands(shell, desk, nullptr), inputs, desk);
    ASSERT_EQ(visible_windows(shell), Labels {});
    // The widget now has two reasons to be hidden. The next pass takes away GameClosed, leaving
    // the record empty, but ClosedByPlugin still keeps the window from being shown.
    desk.add_reason("pw_a_shut", HideReason::ClosedByPlugin);
    inputs.game_running = true;
    apply_game_closed_rule(rule_hands(shell, desk, nullptr), inputs, desk);
    EXPECT_EQ(visible_windows(shell), Labels { "pw_a_big" });
    EXPECT_EQ(shell.window("pw_a_big")->clickable_areas, std::nullopt);
    EXPECT_TRUE(held_by_rule(desk).empty());
}

// Focus on a plugin's window or the dock counts, focus on the meter or a widget does not, and
// layout editing counts even with no window focused.
TEST(RuleHiddenWindows, a_plugin_page_with_the_focus_counts_as_in_use)
{
    struct Case {
        char const* name;
        char const* focused; // null: no window of ours
        bool layout_editing;
        bool in_use;
    } const cases[] = {
        { "a plugin's window", "plugin-a", false, true },
        { "the dock", "plugins-dock", false, true },
        { "the meter", "main", false, false },
        { "a widget", "pw_a_big", false, false },
        { "nothing of ours", nullptr, false, false },
        { "the layout being edited", nullptr, true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case keeps the focus and the layout flag of one case out of the next.
        test::LoopApp app;
        app.register_state();
        for (auto const* label : { "main", "plugin-a", "plugins-dock", "pw_a_big" })
            open_window(app.shell, label, true);
        if (c.focused)
            ASSERT_TRUE(app.shell.focus(c.focused));
        (void)app.state->desk.set_layout_editing(c.layout_editing);
        EXPECT_EQ(plugin_surface_focused(app.handle()), c.in_use);
    }
}

}
}
