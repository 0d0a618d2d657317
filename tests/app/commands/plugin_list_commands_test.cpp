/*
 * Runs the commands that list, uninstall and unlink plugins, and checks the answer along with what
 * is left behind: folders, settings and open windows. A handler does part of its work during the
 * call and queues the rest on the pool; start returns between the two, while run drains the pool
 * as well. Tests call run_posted on the shell before they look at a plugin's widget windows.
 * Plugins and settings are written before manage_host, which loads them.
 */
#include "app/commands/plugin_list_commands.h"

#include "app/commands/inline_commands.h"
#include "app/plugin_host_seam.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

#include <functional>

namespace ky::app::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Making the host is left to each test, since load_all reads the folders as they stand at that
// moment.
class PluginListCommands : public ::testing::Test {
protected:
    PluginListCommands()
    {
        m_app.register_state();
        fs::create_directories(plugins());
    }

    // The hook lives outside the fixture, so it is cleared here, while m_app still exists.
    ~PluginListCommands() override { capture::set_message_hook(nullptr); }

    fs::path plugins() const { return m_app.folder / "plugins"; }

    // Managing the host in the shell's state is what lets the handlers find it; the returned
    // pointer is for tests that question the host directly.
    std::shared_ptr<plugins::PluginHost> manage_host()
    {
        auto host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(host);
        host->load_all();
        return host;
    }

    // Calls the handler as the command entry does; the pool's jobs wait.
    std::shared_ptr<test::CommandOutcome> start(std::function<void(Call&)> const& handler, std::string const& name, json args = json::object())
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        // A pool job may answer after start has returned, so the reply shares ownership of the
        // outcome instead of pointing at a local.
        auto reply_to = outcome;
        Call call {
            .app = m_app.handle(),
            .label = "settings",
            .name = name,
            .args = std::move(args),
            .reply = shell::Reply(name, [reply_to](bool ok, std::string text) {
                std::lock_guard lock(reply_to->mutex);
                ++reply_to->answers;
                reply_to->ok = ok;
                reply_to->text = std::move(text);
            }),
        };
        handler(call);
        return outcome;
    }

    // The handler is a std::function, not a plain pointer, so that a test can pass a lambda that
    // captures its fixture.
    std::shared_ptr<test::CommandOutcome> run(std::function<void(Call&)> const& handler, std::string const& name, json args = json::object())
    {
        auto outcome = start(handler, name, std::move(args));
        m_app.pool.run_all();
        return outcome;
    }

    // A folder that fails to load still has a row, which may carry an empty id.
    std::vector<std::string> listed_ids(json const& view) const
    {
        std::vector<std::string> ids;
        for (auto const& row : view.at("plugins"))
            ids.push_back(row.at("id").get<std::string>());
        return ids;
    }

    test::LoopApp m_app;
};

TEST_F(PluginListCommands, without_the_host_the_commands_say_plugins_are_not_available)
{
    EXPECT_EQ(run(plugin_list, "plugin_list")->error(), "plugins are not available");
    // Two folders, so that the test can tell removing "/a" from clearing the list. The setting is
    // written before the missing host is noticed, hence an error together with a changed setting.
    m_app.state->settings->set("dpsMeter.devPlugins", R"(["/a","/b"])");
    EXPECT_EQ(run(plugin_remove_folder, "plugin_remove_folder", { { "path", "/a" } })->error(), "plugins are not available");
    EXPECT_EQ(m_app.state->settings->get("dpsMeter.devPlugins"), R"(["/b"])") << "the setting stays changed";
    // With no host this command answers an empty list, not an error.
    EXPECT_EQ(run(plugin_pending_updates, "plugin_pending_updates")->value(), json::array());
}

TEST_F(PluginListCommands, the_list_answers_in_its_declared_order)
{
    test::write_plugin(plugins() / "clock", "clock");
    // This is not JSON; the answer shows it read as an empty ownWindow list.
    m_app.state->settings->set("dpsMeter.pluginsOwnWindow", "oops");
    manage_host();
    auto outcome = run(plugin_list, "plugin_list");
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    // Compared as text because a parsed json object sorts its keys and would lose the order.
    // showInMenus has an entry although nothing was stored for it.
    EXPECT_EQ(outcome->text,
        R"({"devMode":false,"online":false,"plugins":[{"id":"clock","name":"Plugin clock","version":"1.0.0","description":"","path":")"
            + (plugins() / "clock").string()
            + R"(","permissions":[],"reviewed":true,"error":null}],"disabled":[],"hideClosed":[],"hideUnfocused":[],"showInMenus":["shade-count"],"ownWindow":[]})");
}

TEST_F(PluginListCommands, uninstalling_refuses_what_is_no_plugin_id)
{
    auto host = manage_host();
    // The folder "../x" would lead to from inside plugins; it must survive the refusal.
    fs::create_directories(m_app.folder / "x");
    // One id for each broken rule: a path, a capital, 41 letters, a dot, and nothing at all.
    for (std::string const& id : std::vector<std::string> { "../x", "A", std::string(41, 'a'), "a.b", "" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(run(plugin_uninstall, "plugin_uninstall", { { "id", id } })->error(), "not a plugin id");
    }
    EXPECT_TRUE(fs::exists(m_app.folder / "x"));
}

TEST_F(PluginListCommands, uninstalling_deletes_the_folder_closes_the_window_and_forgets_the_plugin)
{
    test::write_plugin(plugins() / "clock", "clock");
    test::write_plugin(plugins() / "notes", "notes");
    auto& settings = *m_app.state->settings;
    settings.set("dpsMeter.pluginWindows", R"({"clock":"hidden","notes":"shown"})");
    // Both plugins are in both settings, so the checks below show that only the entries of clock
    // go.
    settings.set("dpsMeter.pluginsDisabled", R"(["clock","notes"])");
    // The label plugin-clock is the plugin's own window; labels starting with pw_clock_ are its
    // widgets.
    ASSERT_TRUE(m_app.shell.create_window({ .label = "plugin-clock" }));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_clock_face" }));
    auto host = manage_host();

    // Using start leaves the job waiting, which lets the next lines show that the window closes
    // before the folder is deleted.
    auto outcome = start(plugin_uninstall, "plugin_uninstall", { { "id", "clock" } });
    EXPECT_EQ(outcome->count(), 0) << "the folder is deleted on the pool, which answers";
    EXPECT_FALSE(m_app.shell.window_exists("plugin-clock"));
    m_app.pool.run_all();
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    EXPECT_EQ(listed_ids(outcome->value()), (std::vector<std::string> { "notes" }));
    // Braces round a single string make an array of one, not a string.
    EXPECT_EQ(outcome->value().at("disabled"), (json { "notes" }));
    EXPECT_FALSE(fs::exists(plugins() / "clock"));
    EXPECT_FALSE(m_app.shell.window_exists("plugin-clock"));
    m_app.shell.run_posted();
    EXPECT_FALSE(m_app.shell.window_exists("pw_clock_face")) << "its widgets go with it";
    EXPECT_EQ(settings.get("dpsMeter.pluginWindows"), R"({"notes":"shown"})");
    // clock was turned off above; the host must drop that too, or a plugin installed again under
    // this id would start out disabled.
    EXPECT_FALSE(host->turned_off("clock"));
}

TEST_F(PluginListCommands, uninstalling_a_linked_plugin_removes_only_the_link)
{
    auto const elsewhere = m_app.folder / "elsewhere";
    test::write_plugin(elsewhere, "linked");
    fs::create_directory_symlink(elsewhere, plugins() / "linked");
    manage_host();
    auto outcome = run(plugin_uninstall, "plugin_uninstall", { { "id", "linked" } });
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    EXPECT_TRUE(listed_ids(outcome->value()).empty());
    // symlink_status looks at the link itself. A plain exists follows it and would also say false
    // for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins() / "linked")));
    EXPECT_TRUE(fs::exists(elsewhere / "manifest.json"));
}

TEST_F(PluginListCommands, an_installed_folder_named_otherwise_stays_listed)
{
    // The id is clock but the folder is not, so plugins/clock does not exist. The command still
    // succeeds, and the answered list shows that nothing was uninstalled.
    test::write_plugin(plugins() / "other-name", "clock");
    manage_host();
    auto outcome = run(plugin_uninstall, "plugin_uninstall", { { "id", "clock" } });
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    EXPECT_EQ(listed_ids(outcome->value()), (std::vector<std::string> { "clock" }));
}

TEST_F(PluginListCommands, removing_a_developer_folder_forgets_it_and_reloads)
{
    auto const folder = m_app.folder / "dev" / "clock";
    test::write_plugin(folder, "clock");
    auto& settings = *m_app.state->settings;
    settings.set("dpsMeter.pluginDevMode", "true");
    // "/other" holds no plugin. It shows that one path is taken out of the list, and after the
    // reload it gives the row with the empty id.
    settings.set("dpsMeter.devPlugins", json({ folder.string(), "/other" }).dump());
    ASSERT_TRUE(m_app.shell.create_window({ .label = "plugin-clock" }));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "pw_clock_face" }));
    manage_host();

    auto outcome = run(plugin_remove_folder, "plugin_remove_folder", { { "path", folder.string() } });
    ASSERT_TRUE(outcome->succeeded()) << outcome->error();
    EXPECT_EQ(settings.get("dpsMeter.devPlugins"), R"(["/other"])");
    EXPECT_FALSE(m_app.shell.window_exists("plugin-clock"));
    m_app.shell.run_posted();
    EXPECT_FALSE(m_app.shell.window_exists("pw_clock_face")) << "its widgets go with it";
    // The other developer folder fails: its row stays.
    EXPECT_EQ(listed_ids(outcome->value()), (std::vector<std::string> { "" }));
    EXPECT_TRUE(fs::exists(folder / "manifest.json")) << "the folder on disk is untouched";
}

TEST_F(PluginListCommands, work_that_fails_part_way_closes_only_the_windows_of_plugins_that_no_longer_load)
{
    test::write_plugin(plugins() / "clock", "clock");
    test::write_plugin(plugins() / "notes", "notes");
    // Both plugins have a window of their own, so what sets the two windows apart afterwards is
    // whether their plugin still loads.
    m_app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock","notes"])");
    manage_host();
    for (auto const* label : { "plugin-clock", "plugin-notes", "pw_clock_face" })
        ASSERT_TRUE(m_app.shell.create_window({ .label = label }));

    // A deletion that got as far as the page of one plugin.
    auto outcome = run(
        [this](Call& call) {
            // The work hands back a host or an error. The error reaches the caller word for word,
            // but the plugins are loaded again all the same, so windows match what is on disk.
            reload_on_pool(call, [this]() -> Result<std::shared_ptr<plugins::PluginHost>> {
                // The manifest stays; losing its page is enough for clock to stop loading.
                fs::remove(plugins() / "clock" / "index.html");
                return Error("could not delete the rest");
            });
        },
        "plugin_uninstall");
    m_app.shell.run_posted();
    ASSERT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->error(), "could not delete the rest");
    EXPECT_FALSE(m_app.shell.window_exists("plugin-clock"));
    EXPECT_FALSE(m_app.shell.window_exists("pw_clock_face"));
    EXPECT_TRUE(m_app.shell.window_exists("plugin-notes"));
}

}
}
