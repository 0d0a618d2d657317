/*
 * Drives the Settings window's plugin commands: switching developer mode, adding a developer
 * folder and checking for updates. Each test writes plugin folders and settings, starts the host
 * over them, then runs a command and lets its pool jobs finish before reading the reply. The
 * reply's list view, the stored settings and the fake shell's windows are then compared with what
 * is expected. Most of the cases are about what a reload keeps: folders that vanish or break
 * become error rows, and windows close only when their plugin is no longer loaded.
 */
#include "app/commands/plugin_commands.h"

#include "app/plugin_host_seam.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/host_seam.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "windows/plugin_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace ky::app::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Developer mode, developer folders and "Check for updates" from the Settings
// window, over a real plugin host on a temporary data folder.
class PluginFolderCommands : public ::testing::Test {
protected:
    PluginFolderCommands()
    {
        m_app.register_state();
        // Makes the folder for installed plugins exist even in tests that put nothing in it.
        fs::create_directories(plugins());
    }

    // Clears the hook before the members are destroyed, as it is set through a free function and
    // would otherwise stay set after the fixture.
    ~PluginFolderCommands() override { capture::set_message_hook(nullptr); }

    fs::path plugins() const { return m_app.folder / "plugins"; }
    config::Settings& settings() { return *m_app.state->settings; }

    // Tests call this after writing their folders and settings, because the first load happens
    // here. Without this call the commands answer that plugins are not available. The seam is in
    // place before `load_all()`, so that load already runs with it.
    std::shared_ptr<plugins::PluginHost> manage_host()
    {
        auto host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(host);
        m_seam.emplace(m_app.handle(), host);
        host->load_all();
        return host;
    }

    // Calls the handler as the command entry does from the Settings window, then
    // lets the pool's jobs run.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args = json::object())
    {
        auto outcome = test::run_command(m_app.handle(), handler, name, std::move(args), "settings");
        // The outcome is complete only after the pool's jobs have run; a caller that skipped this
        // could read it before there is an answer.
        m_app.pool.run_all();
        return outcome;
    }

    // Each row of a list view as "id version" or "path: error".
    static std::vector<std::string> rows_of(json const& view)
    {
        std::vector<std::string> rows;
        for (auto const& row : view.at("plugins")) {
            // A null `error` marks a loaded plugin. A failed folder is shown by its path instead,
            // so a test can tell which folder failed without relying on an id.
            if (row.at("error").is_null())
                rows.push_back(row.at("id").get<std::string>() + " " + row.at("version").get<std::string>());
            else
                rows.push_back(row.at("path").get<std::string>() + ": " + row.at("error").get<std::string>());
        }
        return rows;
    }

    test::LoopApp m_app;
    // Empty until `manage_host()` fills it. Declared after `m_app`, so it is destroyed first,
    // while the app it was given a handle to still exists.
    std::optional<test::ScopedHostSeam> m_seam;
};

TEST_F(PluginFolderCommands, bad_arguments_and_a_missing_host_are_refused)
{
    // An empty `error` does not mean success here: each row must fail, and an empty text means
    // that only the start of the message is compared.
    struct Case {
        char const* name;
        void (*handler)(Call&);
        char const* command;
        json args;
        std::string error;
    };
    // No host is managed in this test. The rows with faulty arguments still get the argument
    // error, so arguments are read before the host is looked up.
    std::vector<Case> const cases {
        { "dev mode without enabled", plugin_set_dev_mode, "plugin_set_dev_mode", json::object(),
            "invalid args `enabled` for command `plugin_set_dev_mode`: command plugin_set_dev_mode missing required key enabled" },
        { "dev mode with a text", plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", "true" } }, "" },
        { "dev mode without the host", plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", true } }, "plugins are not available" },
        { "check without the host", plugin_check_updates, "plugin_check_updates", json::object(), "plugins are not available" },
        { "add cancelled without the host", plugin_add_folder, "plugin_add_folder", json::object(), "plugins are not available" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = run(c.handler, c.command, c.args);
        // One reply per call: a handler that rejected and then carried on to a second answer would
        // be caught here.
        EXPECT_EQ(outcome->count(), 1);
        ASSERT_FALSE(outcome->succeeded());
        if (c.error.empty())
            EXPECT_TRUE(outcome->error().starts_with("invalid args `enabled` for command `plugin_set_dev_mode`")) << outcome->error();
        else
            EXPECT_EQ(outcome->error(), c.error);
    }
    // A refused argument stores nothing; a missing host comes after the store.
    EXPECT_EQ(settings().get("dpsMeter.pluginDevMode"), "true");
}

TEST_F(PluginFolderCommands, developer_mode_loads_the_folders_and_a_folder_gone_shows_its_error)
{
    auto const clock = m_app.folder / "dev" / "clock";
    auto const gone = m_app.folder / "dev" / "gone";
    test::write_plugin(clock, "clock");
    test::write_plugin(plugins() / "notes", "notes");
    // The folder "gone" is listed but was never created, so it must give an error row without
    // stopping "clock" from loading.
    settings().set("dpsMeter.devPlugins", json({ clock.string(), gone.string() }).dump());
    manage_host();

    auto on = run(plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", true } });
    ASSERT_TRUE(on->succeeded()) << on->error();
    EXPECT_EQ(settings().get("dpsMeter.pluginDevMode"), "true");
    EXPECT_TRUE(on->value().at("devMode").get<bool>());
    auto const rows = rows_of(on->value());
    // Two loaded plugins and one failed folder, with the failed one last.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "clock 1.0.0");
    EXPECT_EQ(rows[1], "notes 1.0.0");
    EXPECT_TRUE(rows[2].starts_with(gone.string() + ": no manifest.json: ")) << rows[2];

    // A folder that goes while listed becomes an error row at the next reload.
    fs::remove_all(clock);
    auto again = run(plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", true } });
    ASSERT_TRUE(again->succeeded()) << again->error();
    // With its folder removed, "clock" leaves the loaded rows and joins the errors: row 0 is now
    // "notes", row 1 is clock's error and row 2 is still the error for "gone".
    EXPECT_TRUE(rows_of(again->value())[1].starts_with(clock.string() + ": no manifest.json: ")) << again->text;

    // With the mode off the developer folders are not read at all, so their error rows go as well,
    // and only the installed plugin is left.
    auto off = run(plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", false } });
    ASSERT_TRUE(off->succeeded()) << off->error();
    EXPECT_EQ(rows_of(off->value()), (std::vector<std::string> { "notes 1.0.0" }));
    EXPECT_EQ(settings().get("dpsMeter.devPlugins"), json({ clock.string(), gone.string() }).dump()) << "turning it off keeps the folders";
}

TEST_F(PluginFolderCommands, adding_a_folder_checks_it_and_lists_it_once)
{
    auto const clock = m_app.folder / "dev" / "clock";
    auto const empty = m_app.folder / "dev" / "empty";
    auto const bad_id = m_app.folder / "dev" / "bad";
    test::write_plugin(clock, "clock");
    fs::create_directories(empty);
    // This folder has a manifest, but its id "Bad" is refused by the loader, so it is turned down
    // by the id check and not for a missing file.
    test::write_plugin(bad_id, "Bad");
    settings().set("dpsMeter.pluginDevMode", "true");
    // Text that cannot be read as a list of folders. It must survive each failed or cancelled pick
    // unchanged, and the first folder added successfully replaces it with a proper list.
    settings().set("dpsMeter.devPlugins", "not a list");
    manage_host();

    // `picked` has three outcomes: an error from the picker, no value when the user cancels, or
    // the chosen path.
    struct Case {
        char const* name;
        Result<std::optional<std::string>> picked;
        std::string error_start; // empty: succeeds
        std::vector<std::string> rows;
        std::string stored;
    };
    // The rows run in order on one host. The last depends on the one before it: "clock" is already
    // stored, and picking it again must leave one entry and one row.
    std::vector<Case> const cases {
        { "cancelled", std::optional<std::string>(), "", {}, "not a list" },
        { "picker failed", Error("no display"), "no display", {}, "not a list" },
        { "no plugin there", std::optional(empty.string()), "no manifest.json: ", {}, "not a list" },
        { "an id the loader refuses", std::optional(bad_id.string()), "id ", {}, "not a list" },
        { "a plugin", std::optional(clock.string()), "", { "clock 1.0.0" }, json({ clock.string() }).dump() },
        { "the same folder again", std::optional(clock.string()), "", { "clock 1.0.0" }, json({ clock.string() }).dump() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is set before the command runs, since the fake picker has no user to wait
        // for.
        m_app.shell.answer_folder_pickers(c.picked);
        auto outcome = run(plugin_add_folder, "plugin_add_folder");
        EXPECT_EQ(outcome->count(), 1);
        // Cancelling is a success too: it replies with the current view, which is empty here, and
        // leaves the setting alone.
        if (c.error_start.empty()) {
            ASSERT_TRUE(outcome->succeeded()) << outcome->error();
            EXPECT_EQ(rows_of(outcome->value()), c.rows);
        } else {
            EXPECT_TRUE(!outcome->succeeded() && outcome->error().starts_with(c.error_start)) << outcome->text;
        }
        EXPECT_EQ(settings().get("dpsMeter.devPlugins"), c.stored);
    }
    auto const pickers = m_app.shell.folder_pickers();
    // Every row opened a picker exactly once, the failing ones included, so the folder is checked
    // after it is picked.
    ASSERT_EQ(pickers.size(), cases.size());
    EXPECT_EQ(pickers.front().owner, "settings") << "the picker belongs to the calling window";
}

TEST_F(PluginFolderCommands, a_folder_added_while_developer_mode_is_off_loads_once_it_is_on)
{
    auto const clock = m_app.folder / "dev" / "clock";
    test::write_plugin(clock, "clock");
    manage_host();
    m_app.shell.answer_folder_pickers(std::optional(clock.string()));
    auto added = run(plugin_add_folder, "plugin_add_folder");
    ASSERT_TRUE(added->succeeded()) << added->error();
    // The folder is stored although nothing is loaded from it yet; the empty view is a consequence
    // of the mode being off, not of a failed add.
    EXPECT_TRUE(rows_of(added->value()).empty());
    EXPECT_EQ(settings().get("dpsMeter.devPlugins"), json({ clock.string() }).dump());
    auto on = run(plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", true } });
    EXPECT_EQ(rows_of(on->value()), (std::vector<std::string> { "clock 1.0.0" }));
}

TEST_F(PluginFolderCommands, checking_for_updates_reports_changed_and_new_plugins)
{
    auto const clock = m_app.folder / "dev" / "clock";
    test::write_plugin(clock, "clock", { { "version", "1.0" } });
    test::write_plugin(plugins() / "notes", "notes");
    settings().set("dpsMeter.pluginDevMode", "true");
    // The second folder does not exist, so each check meets one folder that fails alongside the
    // good ones.
    settings().set("dpsMeter.devPlugins", json({ clock.string(), (m_app.folder / "gone").string() }).dump());
    manage_host();

    auto unchanged = run(plugin_check_updates, "plugin_check_updates");
    ASSERT_TRUE(unchanged->succeeded()) << unchanged->error();
    // The versions found are compared with those already loaded. Nothing was written since the
    // load, and the failing folder is not reported as a change.
    EXPECT_EQ(unchanged->value().at("updated"), json::array());

    // Overwrites the manifest in place, so the check sees the same id with version 1.1 where 1.0
    // was loaded.
    test::write_plugin(clock, "clock", { { "version", "1.1" } });
    test::write_plugin(plugins() / "timer", "timer");
    auto changed = run(plugin_check_updates, "plugin_check_updates");
    ASSERT_TRUE(changed->succeeded()) << changed->error();
    auto const& value = changed->value();
    // A changed plugin carries both versions; one that was not loaded before has null for `from`.
    // "notes" is unchanged and left out.
    EXPECT_EQ(value.at("updated"),
        json::parse(R"([{"id":"clock","name":"Plugin clock","from":"1.0","to":"1.1"},{"id":"timer","name":"Plugin timer","from":null,"to":"1.0.0"}])"));
    // The four rows are clock, notes, timer and the missing folder.
    EXPECT_EQ(rows_of(value.at("view")).size(), 4u) << "the folder that fails stays a row";
    // The record keeps its declared order; without a catalogue nothing is offered.
    EXPECT_TRUE(changed->text.starts_with(R"({"view":{"devMode":true,)")) << changed->text;
    // Compared as raw text because the parsed object sorts its keys and would hide the order.
    EXPECT_TRUE(changed->text.ends_with(R"(,"available":[],"catalogError":null})")) << changed->text;
}

TEST_F(PluginFolderCommands, checking_for_updates_reloads_the_open_dock_and_plugin_windows)
{
    test::write_plugin(plugins() / "clock", "clock");
    test::write_plugin(plugins() / "notes", "notes");
    // Gives "notes" its own window, so "clock" belongs to the dock, and both kinds of page are
    // covered by the reload.
    settings().set("dpsMeter.pluginsOwnWindow", R"(["notes"])");
    manage_host();
    // A window of a plugin gone since, a widget and the meter's own windows
    // stand beside the pages that must load again.
    for (auto const* label : { "plugins-dock", "plugin-notes", "plugin-gone", "pw_clock_face", "settings", "main" })
        ASSERT_TRUE(m_app.shell.create_window({ .label = label }));
    // The gone plugin's window was just dragged; its place waits to be written.
    (void)windows::plugin_window_tables(m_app.shell).writes.moved("gone", { 30, 40 }, 0);

    auto checked = run(plugin_check_updates, "plugin_check_updates");
    ASSERT_TRUE(checked->succeeded()) << checked->error();

    // Reloaded and Left windows both stay open and differ only in whether they got a reload; a
    // Closed one no longer exists.
    enum class After { Reloaded,
        Left,
        Closed };
    struct Case {
        char const* label;
        After after;
    };
    // Widget windows are left alone here, even that of a loaded plugin: "pw_clock_face" gets no
    // reload call from the command.
    for (auto const& [label, after] : std::vector<Case> {
             { "plugins-dock", After::Reloaded },
             { "plugin-notes", After::Reloaded },
             { "plugin-gone", After::Closed },
             { "pw_clock_face", After::Left },
             { "settings", After::Left },
             { "main", After::Left },
         }) {
        auto window = m_app.shell.window(label);
        if (after == After::Closed) {
            EXPECT_FALSE(window) << label;
            continue;
        }
        ASSERT_TRUE(window) << label;
        // Exactly one reload is required for the affected pages, so reloading a page twice would
        // fail as well.
        EXPECT_EQ(std::ranges::count(window->calls, "reload"), after == After::Reloaded ? 1 : 0) << label;
    }
    // The move to (30, 40) was only queued, not yet written. It must reach the settings when the
    // window closes, or the plugin would lose its place if it were installed again.
    EXPECT_EQ(settings().get("dpsMeter.pluginWindow.gone"), "30,40") << "the closed window's place is kept first";
}

TEST_F(PluginFolderCommands, a_reload_leaves_the_windows_a_fresh_start_would_open)
{
    auto const clock = m_app.folder / "dev" / "clock";
    auto const broken = m_app.folder / "dev" / "broken";
    test::write_plugin(clock, "clock");
    test::write_plugin(broken, "broken");
    test::write_plugin(plugins() / "notes", "notes");
    test::write_plugin(plugins() / "docked", "docked");
    // Developer mode is not set yet, so the first load in `manage_host()` takes in only the
    // installed "notes" and "docked".
    settings().set("dpsMeter.devPlugins", json({ clock.string(), broken.string() }).dump());
    settings().set("dpsMeter.pluginsOwnWindow", R"(["clock","broken","notes"])");
    manage_host();
    // Running the command is not enough to see its effect on windows: the posted shell work and
    // the runtime's ready tasks must run before `open` is asked.
    auto reload = [&](bool developer_mode) {
        auto outcome = run(plugin_set_dev_mode, "plugin_set_dev_mode", { { "enabled", developer_mode } });
        m_app.shell.run_posted();
        m_app.runtime.run_ready();
        return outcome;
    };
    auto open = [&](char const* label) { return m_app.shell.window_exists(label); };

    auto on = reload(true);
    ASSERT_TRUE(on->succeeded()) << on->error();
    EXPECT_TRUE(open("plugin-clock") && open("plugin-broken") && open("plugin-notes")) << "developer plugins open without a restart";
    // "docked" is missing from the own-window list, so it is the plugin that makes the dock open.
    EXPECT_TRUE(open("plugins-dock"));
    // Widget windows do not open by themselves in this test, so one is made for each plugin to see
    // which of them a reload closes.
    for (auto const* label : { "pw_clock_face", "pw_broken_face", "pw_docked_face", "pw_notes_face" })
        ASSERT_TRUE(m_app.shell.create_window({ .label = label }));

    // One developer folder breaks: only its window and widgets close, and the
    // reply's list names why.
    std::ofstream(broken / "manifest.json") << "{";
    // The manifest is now a lone brace, which is not valid JSON. The folder still exists and is
    // still listed, so this is a failed load, not a removed plugin.
    auto part_way = reload(true);
    ASSERT_TRUE(part_way->succeeded()) << part_way->error();
    // Failed folders come after the loaded plugins, so the only broken one is the last row.
    EXPECT_TRUE(rows_of(part_way->value()).back().starts_with(broken.string() + ": manifest.json: ")) << part_way->text;
    EXPECT_FALSE(open("plugin-broken"));
    EXPECT_FALSE(open("pw_broken_face"));
    // The other developer plugin keeps its window and widget, so one failure does not restart or
    // close its neighbours.
    EXPECT_TRUE(open("plugin-clock") && open("pw_clock_face") && open("plugin-notes") && open("pw_notes_face"));

    // Developer mode off: the developer plugins' windows and widgets go; the
    // installed plugins' stay.
    auto off = reload(false);
    ASSERT_TRUE(off->succeeded()) << off->error();
    EXPECT_FALSE(open("plugin-clock"));
    EXPECT_FALSE(open("pw_clock_face"));
    // "docked" has no window of its own, so its widget has to be kept on the strength of the
    // plugin still being loaded.
    EXPECT_TRUE(open("plugin-notes") && open("pw_notes_face") && open("pw_docked_face") && open("plugins-dock"));

    // An installed plugin that goes from the disk, docked, loses its widgets at the next reload.
    fs::remove_all(plugins() / "docked");
    (void)reload(false);
    EXPECT_FALSE(open("pw_docked_face"));
    // The dock closes because the remaining plugin, "notes", uses its own window. A dock that
    // stayed open would have no plugin to show.
    EXPECT_FALSE(open("plugins-dock")) << "nothing is left in the dock";
    EXPECT_TRUE(open("plugin-notes"));
}

}
}
