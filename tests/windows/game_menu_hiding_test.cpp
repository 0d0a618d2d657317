/*
 * Checks that overlays hide while a game menu is open and come back afterwards. The decision
 * combines the menus-open flag, the hideForGameMenus setting and the layout-editing state, and
 * apply_game_menu_hiding acts on it each time it is called. Windows it hides are recorded on the
 * desk under the GameMenu reason, and that record alone decides what is shown again. Changing a
 * flag or setting moves no window by itself, so the tests call apply after each change.
 */
#include "windows/game_menu_hiding.h"

#include "game_menus/game_menus.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/recording_plugin_seam.h"
#include "windows/window_labels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

// Swallows both notifications, so setting the flag has no effect beyond the flag.
struct NoReporter final : game_menus::MenuReporter {
    void menus_open_changed(bool) override { }
    void menu_state_published(game_menus::MenuState) override { }
};

// Sets the watcher's menus-open flag as a pass would.
void set_menus_open(bool open)
{
    NoReporter reporter;
    game_menus::apply_outcome({ .menus_open = open }, reporter);
}

// Visible unless a test says otherwise; a hidden one stands for a window that was not on screen
// before the menu opened.
struct Win {
    char const* label;
    bool visible { true };
};

class GameMenuHiding : public ::testing::Test {
protected:
    GameMenuHiding()
    {
        m_app.register_state();
        // The flag is not part of the app under test, so a value left by an earlier test would
        // still count. It is cleared here and again in the destructor.
        set_menus_open(false);
    }
    ~GameMenuHiding() override
    {
        set_menus_open(false);
    }

    void add_windows(std::vector<Win> const& windows)
    {
        for (auto const& window : windows)
            ASSERT_TRUE(m_app.shell.create_window({ .label = window.label, .visibility = window.visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
    }
    std::set<std::string> visible_windows()
    {
        std::set<std::string> labels;
        for (auto const& label : m_app.shell.window_labels()) {
            // The label comes from the shell's own list, so the window is there to be
            // dereferenced.
            if (m_app.shell.window(label)->visible)
                labels.insert(label);
        }
        return labels;
    }
    void set_setting(char const* value) { m_app.state->settings->set("dpsMeter.hideForGameMenus", value); }

    test::LoopApp m_app;
};

TEST(WindowLabels, the_overlays_that_take_part_in_the_layout)
{
    struct Case {
        char const* label;
        // Fixed names must match whole, so mainx is out. The prefix plugin- is enough even with
        // nothing after it, but a pw_ label needs two parts after the prefix, and the capital in
        // pw_Clock_big rules it out.
        bool takes_part;
    } const cases[] = {
        { "main", true },
        { "fp-pin", true },
        { "damage-numbers", true },
        { "plugins-dock", true },
        { "plugin-clock", true },
        { "plugin-", true },
        { "pw_clock_big", true },
        { "pw_Clock_big", false },
        { "pw_clock", false },
        { "settings", false },
        { "details", false },
        { "details-4", false },
        { "history", false },
        { "layout-bar", false },
        { "mainx", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(takes_part_in_layout(c.label), c.takes_part);
    }
}

TEST_F(GameMenuHiding, hiding_is_on_only_with_a_menu_the_exact_setting_and_no_layout_editing)
{
    struct Case {
        char const* name;
        bool menus_open;
        char const* setting; // null: missing
        bool editing;
        bool enabled;
    };
    // All three conditions must hold together. The setting is compared as it stands, so a trailing
    // space or capitals turn the hiding off.
    Case const cases[] = {
        { "all three", true, "true", false, true },
        { "no menu", false, "true", false, false },
        { "setting missing", true, nullptr, false, false },
        { "setting TRUE", true, "TRUE", false, false },
        { "setting with a space", true, "true ", false, false },
        { "setting false", true, "false", false, false },
        { "layout editing", true, "true", true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        set_menus_open(c.menus_open);
        // The app is shared by all cases; without this the missing-setting case would still see
        // the value of the one before.
        m_app.state->settings->clear();
        if (c.setting)
            set_setting(c.setting);
        (void)m_app.state->desk.set_layout_editing(c.editing);
        EXPECT_EQ(game_menu_hiding_enabled(m_app.handle()), c.enabled);
    }
    test::LoopApp without_state;
    // The menu is open here, so only the unregistered state can make the answer false.
    set_menus_open(true);
    (void)m_app.state->desk.set_layout_editing(false);
    EXPECT_FALSE(game_menu_hiding_enabled(without_state.handle())) << "nothing before the state is registered";
}

TEST_F(GameMenuHiding, overlays_hide_while_a_menu_is_open_and_come_back_on_top_without_the_focus)
{
    test::ScopedPluginSeam seam({ .shown_in_menus = { "plugin-clock" } });
    // Of these, main, pw_clock_big and plugins-dock hide. The windows settings and layout-bar take
    // no part in the layout, the seam keeps plugin-clock visible in menus, and fp-pin is hidden
    // already.
    add_windows({ { "main" }, { "settings" }, { "plugin-clock" }, { "pw_clock_big" }, { "plugins-dock" }, { "fp-pin", false }, { "layout-bar" } });
    set_setting("true");
    set_menus_open(true);
    apply_game_menu_hiding(m_app.handle());
    EXPECT_EQ(visible_windows(), (std::set<std::string> { "settings", "plugin-clock", "layout-bar" }));
    // Compared as a set, so the order in which the windows were recorded does not matter.
    auto hidden = m_app.state->desk.held_for(HideReason::GameMenu);
    EXPECT_EQ(std::set<std::string>(hidden.begin(), hidden.end()), (std::set<std::string> { "main", "pw_clock_big", "plugins-dock" }))
        << "a window kept in menus, a tool window and one hidden already are not recorded";
    EXPECT_EQ(m_app.shell.window("pw_clock_big")->clickable_area_requests, 0) << "no widget lock applied";

    (void)m_app.shell.destroy("plugins-dock");
    set_menus_open(false);
    test::LogCapture log;
    apply_game_menu_hiding(m_app.handle());
    m_app.shell.run_posted();
    EXPECT_EQ(visible_windows(), (std::set<std::string> { "main", "settings", "plugin-clock", "pw_clock_big", "layout-bar" }));
    EXPECT_EQ(m_app.shell.window("pw_clock_big")->spec.stacking, shell::Stacking::OnTop);
    EXPECT_FALSE(m_app.shell.window("main")->focused) << "brought back without the focus";
    EXPECT_FALSE(m_app.shell.window("fp-pin")->visible) << "a window that was not shown stays hidden";
    EXPECT_TRUE(m_app.state->desk.held_for(HideReason::GameMenu).empty());
    EXPECT_EQ(m_app.shell.window("pw_clock_big")->clickable_area_requests, 1) << "the widget takes its lock again";
    // The pin was not recorded and stays hidden, yet its pointer rule is applied when the others
    // return.
    EXPECT_EQ(m_app.shell.window("fp-pin")->clickable_area_requests, 1) << "the pin gets its pointer rule again";

    apply_game_menu_hiding(m_app.handle());
    EXPECT_EQ(m_app.shell.window("pw_clock_big")->clickable_area_requests, 1) << "nothing to bring back, nothing applied again";
}

TEST_F(GameMenuHiding, the_numbers_come_back_letting_every_click_through)
{
    test::ScopedPluginSeam seam;
    add_windows({ { "damage-numbers" } });
    // Starts from the opposite state, where the whole window takes the pointer, so the empty list
    // at the end can only come from the return.
    ASSERT_TRUE(m_app.shell.set_clickable_areas("damage-numbers", std::nullopt));
    set_setting("true");
    set_menus_open(true);
    apply_game_menu_hiding(m_app.handle());
    set_menus_open(false);
    apply_game_menu_hiding(m_app.handle());
    EXPECT_TRUE(m_app.shell.window("damage-numbers")->visible);
    EXPECT_EQ(m_app.shell.window("damage-numbers")->clickable_areas, std::vector<shell::Rect> {});
}

TEST_F(GameMenuHiding, layout_editing_hides_nothing_and_brings_back_what_was_hidden)
{
    test::ScopedPluginSeam seam;
    add_windows({ { "main" }, { "pw_clock_big" } });
    set_setting("true");
    set_menus_open(true);
    apply_game_menu_hiding(m_app.handle());
    ASSERT_TRUE(visible_windows().empty());

    (void)m_app.state->desk.set_layout_editing(true);
    // Editing turns the hiding off although the menu is still open, so this call takes the path
    // that brings windows back.
    apply_game_menu_hiding(m_app.handle());
    EXPECT_EQ(visible_windows(), (std::set<std::string> { "main", "pw_clock_big" }));
    // A repeated call must neither hide the windows again nor depend on a record that is now
    // empty.
    apply_game_menu_hiding(m_app.handle());
    EXPECT_EQ(visible_windows(), (std::set<std::string> { "main", "pw_clock_big" }));

    // The setting turned off while a menu is open does the same.
    (void)m_app.state->desk.set_layout_editing(false);
    // With editing over and the menu still open, the same call hides everything once more, which
    // sets up the setting check below.
    apply_game_menu_hiding(m_app.handle());
    ASSERT_TRUE(visible_windows().empty());
    set_setting("no");
    apply_game_menu_hiding(m_app.handle());
    EXPECT_EQ(visible_windows(), (std::set<std::string> { "main", "pw_clock_big" }));
}

}
}
