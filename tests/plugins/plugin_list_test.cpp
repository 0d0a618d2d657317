/*
 * Checks how plugin settings kept as JSON text are read, edited and written back, how a reload is
 * compared with the versions loaded before it, and how an installed plugin's folder is removed.
 * Most tests put raw text under a dpsMeter key, call one function and then look at the parsed list
 * or at the stored text, so both the tolerance in reading and the exact form of writing are
 * pinned. googletest builds a new fixture for each test, so no setting or file passes from one to
 * the next.
 */
#include "plugins/host/plugin_list.h"
#include "plugins/places/plugin_visibility.h"

#include "config/settings.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <thread>

namespace ky::plugins {
namespace {

namespace fs = std::filesystem;

class PluginList : public ::testing::Test {
protected:
    // The folder and the executor are declared before the settings because load() takes both in
    // the initializer below; in another order it would be handed members not yet constructed.
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
};

TEST_F(PluginList, id_lists_fall_back_to_their_defaults)
{
    // Unreadable text gives the key's own default: ["shade-count"] for pluginsShowInMenus, nothing
    // for pluginsOwnWindow. A valid [] stays empty and does not bring the default back. Text after
    // the closing bracket spoils the whole value, while blanks around it do not.
    struct Case {
        char const* key;
        std::optional<std::string> value;
        std::vector<std::string> expected;
    } const cases[] = {
        { "dpsMeter.pluginsShowInMenus", std::nullopt, { "shade-count" } },
        { "dpsMeter.pluginsShowInMenus", "not json", { "shade-count" } },
        { "dpsMeter.pluginsShowInMenus", "[]", {} },
        { "dpsMeter.pluginsOwnWindow", "not json", {} },
        { "dpsMeter.pluginsOwnWindow", R"({"a":1})", {} },
        { "dpsMeter.pluginsOwnWindow", R"(["a"] x)", {} },
        { "dpsMeter.pluginsOwnWindow", " [\"a\",\"b\"]\n", { "a", "b" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.value_or("<unset>"));
        // Each row starts from an empty store, so a row without a value really reads an unset key.
        m_settings->clear();
        if (c.value)
            m_settings->set(c.key, *c.value);
        EXPECT_EQ(setting_list(*m_settings, c.key), c.expected);
    }
}

TEST_F(PluginList, the_view_without_a_host_reads_the_settings)
{
    m_settings->set("dpsMeter.pluginDevMode", "true");
    m_settings->set("dpsMeter.pluginsDisabled", R"(["x"])");
    // The comparison is on text, so the order of the keys counts too. showInMenus was not set and
    // shows its default.
    EXPECT_EQ(ky::json::to_text(list_view_without_host(*m_settings)),
        R"({"devMode":true,"online":false,"plugins":[],"disabled":["x"],"hideClosed":[],"hideUnfocused":[],"showInMenus":["shade-count"],"ownWindow":[]})");
}

TEST_F(PluginList, settings_lists_are_edited_whole_and_written_compact)
{
    m_settings->set("dpsMeter.devPlugins", R"([ "/a", "/b", "/a" ])");
    // Both copies of "/a" go in one call, not just the first.
    forget_developer_folder(*m_settings, "/a");
    EXPECT_EQ(m_settings->get("dpsMeter.devPlugins"), R"(["/b"])");
    forget_developer_folder(*m_settings, "/missing");
    EXPECT_EQ(m_settings->get("dpsMeter.devPlugins"), R"(["/b"])");

    m_settings->set("dpsMeter.pluginWindows", R"({"z":"hidden", "a":"shown","x":"shown"})");
    // The object comes back without blanks and in key order: z, a, x with x removed is written as
    // a, z.
    forget_window_state(*m_settings, "x");
    EXPECT_EQ(m_settings->get("dpsMeter.pluginWindows"), R"({"a":"shown","z":"hidden"})");
    m_settings->set("dpsMeter.pluginWindows", "broken");
    // Text that cannot be parsed counts as an empty object, and the edit writes that back in place
    // of it.
    forget_window_state(*m_settings, "x");
    EXPECT_EQ(m_settings->get("dpsMeter.pluginWindows"), "{}");
}

TEST_F(PluginList, a_reload_lists_new_versions_and_plugins_seen_for_the_first_time)
{
    auto const row = [](std::string id, std::string version, std::optional<std::string> error = std::nullopt) {
        return PluginRow { .id = id, .name = "Name " + id, .version = version, .description = {}, .path = "/p/" + id, .permissions = {}, .reviewed = true, .error = error };
    };
    // The row with an empty id and an error has no version to remember, so it is left out of the
    // map.
    auto const before = loaded_versions({ row("same", "1.0"), row("bumped", "1.0"), row("", "", "no index.html") });
    EXPECT_EQ(before, (std::map<std::string, std::string> { { "bumped", "1.0" }, { "same", "1.0" } }));
    // "same" is unchanged and not listed, "bumped" goes from 1.0 to 1.1, and "fixed" is not in the
    // earlier map, so its "from" is null.
    auto const updated = updated_plugins({ row("same", "1.0"), row("bumped", "1.1"), row("fixed", "0.3"), row("", "", "no index.html") }, before);
    EXPECT_EQ(ky::json::to_text(updated), R"([{"id":"bumped","name":"Name bumped","from":"1.0","to":"1.1"},{"id":"fixed","name":"Name fixed","from":null,"to":"0.3"}])");
}

// Uninstalling deletes the plugin's own folder; a link there loses only the
// link, never what it points to.
TEST_F(PluginList, removing_an_installed_folder_never_follows_a_link)
{
    auto const plugins = m_folder / "plugins";
    auto const elsewhere = m_folder / "elsewhere";
    fs::create_directories(plugins / "real" / "sub");
    test::write_file(plugins / "real" / "sub" / "file", "x");
    fs::create_directories(elsewhere);
    test::write_file(elsewhere / "keep", "x");
    fs::create_directory_symlink(elsewhere, plugins / "linked");
    // A link deeper inside the plugin's folder: removing "real" recursively must drop it without
    // entering elsewhere.
    fs::create_directory_symlink(elsewhere, plugins / "real" / "inner-link");
    test::write_file(plugins / "plain", "x");

    ASSERT_TRUE(remove_installed_folder(plugins, "real"));
    // symlink_status looks at the entry itself. A plain exists() would follow a link and take one
    // with a missing target for gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "real")));
    ASSERT_TRUE(remove_installed_folder(plugins, "linked"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(plugins / "linked")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep"));
    ASSERT_TRUE(remove_installed_folder(plugins, "missing"));
    // A plain file also gives true, so success does not mean that the name is gone.
    ASSERT_TRUE(remove_installed_folder(plugins, "plain"));
    EXPECT_TRUE(fs::exists(plugins / "plain")) << "not a folder: left alone";
}

TEST_F(PluginList, changes_from_many_threads_to_one_list_or_object_are_all_kept)
{
    // Each thread adds its own entries; a change made between another's read
    // and write would be lost.
    constexpr int THREADS = 8;
    constexpr int EACH = 25;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < THREADS; ++thread) {
        // The thread number is copied into the lambda, because the loop goes on changing its
        // variable while the thread runs.
        threads.emplace_back([this, thread] {
            for (int step = 0; step < EACH; ++step) {
                auto const id = "p" + std::to_string(thread) + "-" + std::to_string(step);
                record_hide_rule(*m_settings, id, HideRule::Closed, true);
                record_window_state(*m_settings, id, step % 2 == 0 ? "shown" : "hidden");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 8 threads times 25 steps with distinct ids such as "p3-7" must leave 200 entries.
    EXPECT_EQ(setting_list(*m_settings, "dpsMeter.pluginsHideClosed").size(), std::size_t { THREADS * EACH });
    auto const states = nlohmann::json::parse(m_settings->get("dpsMeter.pluginWindows").value_or("{}"));
    EXPECT_EQ(states.size(), std::size_t { THREADS * EACH });
}

TEST_F(PluginList, hiding_rules_are_named_and_the_closed_rule_counts_only_while_the_game_is_away)
{
    EXPECT_EQ(hide_rule_named("closed"), HideRule::Closed);
    EXPECT_EQ(hide_rule_named("unfocused"), HideRule::Unfocused);
    EXPECT_EQ(hide_rule_named("menus"), HideRule::Menus);
    for (auto const* other : { "", "Closed", "focus", "menus " })
        EXPECT_FALSE(hide_rule_named(other)) << other;

    m_settings->set("dpsMeter.pluginsHideClosed", R"(["notes"])");
    // The last argument says whether the game is running: the rule hides "notes" at false and not
    // at true.
    EXPECT_TRUE(hidden_while_game_closed(*m_settings, "notes", false));
    EXPECT_FALSE(hidden_while_game_closed(*m_settings, "notes", true));
    EXPECT_FALSE(hidden_while_game_closed(*m_settings, "other", false));
    m_settings->set("dpsMeter.pluginsHideClosed", "not json");
    EXPECT_FALSE(hidden_while_game_closed(*m_settings, "notes", false));
}

}
}
