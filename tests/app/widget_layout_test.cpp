#include "app/plugin_host_seam.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/widget_tables.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/layout_editing.h"
#include "windows/plugin_seam.h"
#include "windows/widget_locks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ky::windows {
namespace {

namespace widgets = plugins::widgets;

// The kept times are Unix seconds, so this reads the system clock. The tests stay whole days away
// from the one-week limit, and a second passing during a test changes nothing.
std::uint64_t now_s()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

constexpr std::uint64_t DAY = 24 * 60 * 60;

// Three plugins cover the ways to qualify: notes has the "widgets" permission and is on, plain
// lacks the permission, and off has it but is disabled by a setting written before the plugins
// load.
class WidgetLayout : public ::testing::Test {
protected:
    WidgetLayout()
    {
        // The widget tables outlive a single test, so they are cleared here and again in the
        // destructor.
        widgets::reset_for_tests();
        m_app.register_state();
        test::write_plugin(m_app.folder / "plugins" / "notes", "notes", { { "permissions", { "widgets" } } });
        test::write_plugin(m_app.folder / "plugins" / "plain", "plain");
        test::write_plugin(m_app.folder / "plugins" / "off", "off", { { "permissions", { "widgets" } } });
        set("dpsMeter.pluginsDisabled", R"(["off"])");
        m_host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = m_app.state->settings, .app_data_dir = m_app.folder.path() });
        m_host->load_all();
        m_app.shell.state().manage(m_host);
        // The seam is shared by the whole process; the one it replaces is kept so that it can be
        // put back.
        m_previous_seam = install_plugin_seam(app::plugin_host_seam(m_app.handle(), m_host));
    }

    ~WidgetLayout() override
    {
        // The destructor body runs before the members are destroyed, so the old seam is back
        // before this app and its host go away.
        install_plugin_seam(m_previous_seam);
        widgets::reset_for_tests();
    }

    void set(std::string const& key, std::string const& value) { m_app.state->settings->set(key, value); }

    // A widget with a kept place and size that its plugin last opened at Unix time `opened`.
    void placed(std::string const& plugin, std::string const& name, std::uint64_t opened, std::string const& size = "150,90")
    {
        set(widgets::place_key(plugin, name), "10,20");
        set(widgets::size_key(plugin, name), size + "," + std::to_string(opened));
    }

    bool exists(std::string const& label) { return m_app.shell.window_exists(label); }
    // A label without a window also reads as not visible. Use exists to tell a hidden window from
    // a missing one.
    bool visible(std::string const& label) { return m_app.shell.window(label).value_or(shell::FakeShell::FakeWindow { .visible = false }).visible; }

    test::LoopApp m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
    std::shared_ptr<PluginSeam> m_previous_seam;
};

TEST_F(WidgetLayout, widgets_opened_within_a_week_stand_in_and_go_again_when_the_editing_ends)
{
    auto const now = now_s();
    placed("notes", "fresh", now - DAY);
    // Eight days is past the week, so this one must not come back.
    placed("notes", "old", now - 8 * DAY);
    placed("notes", "ahead", now + 5 * DAY); // a time ahead of the clock counts as now
    // None of the next three may open: "ninety" is not a number, nosize has a place but no size,
    // and a.b has both but a dot in its name.
    placed("notes", "unread", now, "150,ninety");
    set(widgets::place_key("notes", "nosize"), "10,20");
    set("dpsMeter.pluginWidget.notes.a.b", "10,20");
    set(widgets::size_key("notes", "a.b"), "150,90," + std::to_string(now));
    placed("plain", "fresh", now); // no "widgets" permission
    placed("off", "fresh", now); // turned off
    placed("gone", "fresh", now); // not loaded
    placed("notes", "opening", now);
    ASSERT_TRUE(m_app.state->desk.begin_opening("pw_notes_opening"));

    (void)m_app.state->desk.set_layout_editing(true);
    open_layout_stand_ins(m_app.handle(), widget_plugins());
    EXPECT_TRUE(exists("pw_notes_fresh"));
    // The kept text is "150,90," and then the time; the first two numbers give the size.
    EXPECT_EQ(m_app.shell.window("pw_notes_fresh")->size, (shell::Size { 150, 90 }));
    EXPECT_TRUE(exists("pw_notes_ahead"));
    // Comparing the full list also proves that none of the other widgets got a window. It is
    // sorted so that the order of opening does not matter.
    std::vector<std::string> labels = m_app.shell.window_labels();
    std::ranges::sort(labels);
    EXPECT_EQ(labels, (std::vector<std::string> { "pw_notes_ahead", "pw_notes_fresh" }));

    // The plugin opens one of them itself meanwhile: it stays.
    EXPECT_TRUE(m_app.state->desk.drop_stand_in("pw_notes_ahead"));
    (void)m_app.state->desk.set_layout_editing(false);
    end_layout_edit(m_app.handle());
    EXPECT_FALSE(exists("pw_notes_fresh"));
    EXPECT_TRUE(exists("pw_notes_ahead"));
    // Ending the edit has used up the list, so the next edit starts without old labels.
    EXPECT_TRUE(m_app.state->desk.take_stand_ins().empty());
}

TEST_F(WidgetLayout, a_widget_its_plugin_closed_is_shown_for_the_editing_and_closed_again_after)
{
    auto const now = now_s();
    placed("notes", "shut", now - DAY);
    placed("notes", "shown", now - DAY);
    // A widget closed by its plugin keeps its window: the window is hidden, and the desk holds
    // ClosedByPlugin as the reason.
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_notes_shut", .visibility = shell::Visibility::Hidden }));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_notes_shown" }));
    m_app.state->desk.add_reason("pw_notes_shut", HideReason::ClosedByPlugin);
    m_app.state->desk.set_click_areas("pw_notes_shut", { .rects = { { 0, 0, 5, 5 } }, .scale = 1 });

    (void)m_app.state->desk.set_layout_editing(true);
    open_layout_stand_ins(m_app.handle(), widget_plugins());
    EXPECT_TRUE(visible("pw_notes_shut"));
    // The reason must be lifted along with showing the window, and the end of the edit has to set
    // it again.
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_shut", HideReason::ClosedByPlugin));
    apply_lock_all(m_app.handle());
    // No value means that the window takes the mouse everywhere, so the 5 by 5 area set above does
    // not apply during the edit.
    EXPECT_EQ(m_app.shell.window("pw_notes_shut")->clickable_areas, std::nullopt);

    (void)m_app.state->desk.set_layout_editing(false);
    end_layout_edit(m_app.handle());
    EXPECT_TRUE(exists("pw_notes_shut"));
    EXPECT_FALSE(visible("pw_notes_shut"));
    EXPECT_TRUE(m_app.state->desk.holds("pw_notes_shut", HideReason::ClosedByPlugin));
    // Its areas stay for when its plugin opens it again; the open widget was never touched.
    EXPECT_TRUE(m_app.state->desk.click_areas("pw_notes_shut"));
    EXPECT_TRUE(visible("pw_notes_shown"));
    EXPECT_FALSE(m_app.state->desk.holds("pw_notes_shown", HideReason::ClosedByPlugin));
}

// The whole round through the program's seam: the editor opens the stand-ins,
// every widget takes the mouse while it runs, and afterwards the stand-in is
// gone and the locked widget lets clicks through again.
TEST_F(WidgetLayout, the_layout_editor_opens_the_stand_ins_and_puts_every_widget_back_under_its_lock)
{
    placed("notes", "fresh", now_s() - DAY);
    set("dpsMeter.pluginWidgetsLocked.notes", "true");
    ASSERT_TRUE(m_app.shell.create_window({ .label = "main" }));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_notes_clock" }));
    ASSERT_TRUE(start_layout_editing(m_app.handle()));
    EXPECT_TRUE(exists("pw_notes_fresh"));
    EXPECT_EQ(m_app.shell.window("pw_notes_clock")->clickable_areas, std::nullopt);
    EXPECT_EQ(m_app.shell.window("pw_notes_fresh")->clickable_areas, std::nullopt);

    finish_layout_editing(m_app.handle(), true);
    EXPECT_FALSE(exists("pw_notes_fresh"));
    // An empty list means that no part takes the mouse, which is the locked state. It is not the
    // same as no value, where the whole window does.
    EXPECT_EQ(m_app.shell.window("pw_notes_clock")->clickable_areas, std::vector<shell::Rect> {});
}

TEST_F(WidgetLayout, only_a_visible_widget_of_an_unlocked_plugin_counts_as_reachable)
{
    EXPECT_FALSE(unlocked_widget_visible(m_app.handle()));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_notes_clock" }));
    // A plugin's page window is not a widget. It stays visible to the end of the test, yet the
    // later checks must give false.
    ASSERT_TRUE(m_app.shell.create_window({ .label = "plugin-notes" }));
    EXPECT_TRUE(unlocked_widget_visible(m_app.handle()));
    set("dpsMeter.pluginWidgetsLocked.notes", "true");
    EXPECT_FALSE(unlocked_widget_visible(m_app.handle()));
    set("dpsMeter.pluginWidgetsLocked.notes", "false");
    // The plugin is unlocked again before this, so the hidden window is the only reason left for
    // false.
    ASSERT_TRUE(m_app.shell.hide("pw_notes_clock"));
    EXPECT_FALSE(unlocked_widget_visible(m_app.handle()));
}

}
}
