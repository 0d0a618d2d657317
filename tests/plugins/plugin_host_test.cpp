/*
 * Runs PluginHost against a real folder tree and settings store. A test writes plugin folders and
 * settings to a temporary directory, builds a host, calls load_all and checks what came out: rows,
 * log lines, permissions, queued events or the capture message hook. Rows and selections come from
 * the last load, so a change on disk shows only after another load_all, while set_disabled takes
 * effect at once. The message hook is shared by the whole process, so the fixture clears it when a
 * test ends. The last test runs two loads from two threads to check that they take turns.
 */
#include "plugins/host/plugin_host.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/log_capture.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace ky::plugins {
namespace {

using logging::Level;
using nlohmann::json;
namespace fs = std::filesystem;

// A host over a fresh application-data folder and settings store, with the
// plugins folder and a folder for developer copies beside it.
class PluginHostTest : public ::testing::Test {
protected:
    // The settings are loaded from the same folder the host gets as app_data_dir. m_folder and
    // m_saves are declared before m_settings, so they are destroyed after the fixture lets go of
    // the settings.
    PluginHostTest()
    {
        fs::create_directories(plugins());
        m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
    }

    // A load may leave its hook installed, and the hook would otherwise outlive this test and be
    // seen by the next one.
    ~PluginHostTest() override { capture::set_message_hook(nullptr); }

    fs::path plugins() const { return m_folder / "plugins"; }
    fs::path developer(std::string_view name) const { return m_folder / "dev" / name; }

    // Each call gives a new host over the same settings object. Many tests pass no sync_hotkeys,
    // so load_all has to cope with an empty function. The feed callback holds the fixture's this,
    // so a host must not outlive the fixture.
    std::unique_ptr<PluginHost> make_host(std::function<void()> sync_hotkeys = {})
    {
        return std::make_unique<PluginHost>(HostServices {
            .settings = m_settings,
            .app_data_dir = m_folder.path(),
            .storage = nullptr,
            .sync_hotkeys = std::move(sync_hotkeys),
            .start_feed = [this] { ++m_feed_starts; },
        });
    }

    // Settings hold text, so the switch is the word "true" and the folder list is a JSON array
    // written out as a string. Both are needed before a developer folder is read.
    void set_developer_folders(std::vector<std::string> const& folders)
    {
        m_settings->set("dpsMeter.pluginDevMode", "true");
        m_settings->set("dpsMeter.devPlugins", json(folders).dump());
    }

    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings;
    // Atomic because load_all, and with it the callback that counts here, may run on a second
    // thread.
    std::atomic<int> m_feed_starts { 0 };
};

// The part of a row that the table compares. Paths and names are left to the test that checks the
// rows as JSON.
struct RowFacts {
    std::string id;
    bool reviewed;
    std::optional<std::string> error;
    bool operator==(RowFacts const&) const = default;
};

// Keeps the order of the rows, so a comparison also checks the order in which the host lists them.
std::vector<RowFacts> facts(std::vector<PluginRow> const& rows)
{
    std::vector<RowFacts> result;
    for (auto const& row : rows)
        result.push_back({ row.id, row.reviewed, row.error });
    return result;
}

// Lets a failed comparison print readable rows: a reviewed plugin without an error prints as
// "alpha reviewed -", an unreviewed one as "ok -".
std::ostream& operator<<(std::ostream& out, RowFacts const& row) { return out << row.id << (row.reviewed ? " reviewed " : " ") << row.error.value_or("-"); }

// The folders a user may have, each load giving the rows and the log lines the
// user sees.
TEST_F(PluginHostTest, loads_the_folders_into_rows_and_log_lines)
{
    struct Case {
        // build is a function and not a finished folder, because the loop wipes the disk and the
        // settings before each case and only then calls it.
        char const* name;
        std::function<void()> build;
        std::vector<RowFacts> rows;
        std::vector<std::string> warnings;
        std::vector<std::string> infos;
    };
    auto const plugin_path = [&](std::string_view name) { return (plugins() / name).string(); };
    Case const cases[] = {
        { "nothing installed, developer mode off", [] {}, {}, {}, { "Plugins: 0 loaded (developer mode off)" } },
        { "developer mode needs exactly true, else the folders are not read",
            [&] {
                // The folder holds a loadable plugin and the list names it, so the missing row can
                // only come from the switch: " true" with its leading space does not turn
                // developer mode on.
                test::write_plugin(developer("a"), "dev-a");
                m_settings->set("dpsMeter.devPlugins", json({ developer("a").string() }).dump());
                m_settings->set("dpsMeter.pluginDevMode", " true");
            },
            {}, {}, { "Plugins: 0 loaded (developer mode off)" } },
        { "installed folders in name order, hidden ones and files ignored",
            [&] {
                // b-folder is written first, so the order alpha, beta in the result cannot come
                // from the order of writing.
                test::write_plugin(plugins() / "b-folder", "beta");
                test::write_plugin(plugins() / "a-folder", "alpha");
                test::write_plugin(plugins() / ".hidden", "hidden");
                test::write_file(plugins() / "file", "x");
            },
            { { "alpha", true, std::nullopt }, { "beta", true, std::nullopt } }, {}, { "Plugins: 2 loaded (developer mode off)" } },
        { "broken installed folders are logged, one line each, and the rest load",
            [&] {
                // A broken installed folder gives a warning and no row, and the warnings follow
                // folder order: "capital", then "empty". "good" sorts after both, so its row shows
                // that loading goes on past a failure.
                test::write_plugin(plugins() / "good", "good");
                test::write_plugin(plugins() / "capital", "Capital");
                fs::create_directories(plugins() / "empty");
            },
            { { "good", true, std::nullopt } },
            { "Plugins: installed " + plugin_path("capital") + R"( does not load: id "Capital": lowercase letters, digits and '-' only)",
                "Plugins: installed " + plugin_path("empty") + " does not load: no manifest.json: No such file or directory" },
            { "Plugins: 1 loaded (developer mode off)" } },
        { "two installed folders with one id: the second is a conflict",
            [&] {
                // Folder names need not match the plugin id. "one" sorts before "two", so it takes
                // the id "same" and the later folder is refused.
                test::write_plugin(plugins() / "one", "same");
                test::write_plugin(plugins() / "two", "same");
            },
            { { "same", true, std::nullopt } }, { "Plugins: installed " + plugin_path("two") + R"( does not load: another folder already loads "same")" },
            { "Plugins: 1 loaded (developer mode off)" } },
        { "a developer copy runs in place of the installed one",
            [&] {
                // Both copies have the same id, yet this is no conflict: the developer copy wins,
                // its single row is not reviewed, and the replacement is logged as information and
                // not as a warning.
                test::write_plugin(developer("same"), "same");
                test::write_plugin(plugins() / "same", "same");
                set_developer_folders({ developer("same").string() });
            },
            { { "same", false, std::nullopt } }, {}, { "Plugins: same runs from its developer folder, not the installed copy", "Plugins: 1 loaded (developer mode on)" } },
        { "developer folders that fail become rows after the loaded ones",
            [&] {
                // The list is empty, ok, ok. The first ok loads and comes first; the failures
                // follow in list order. The empty folder has no manifest and so a blank id, while
                // the repeated ok still shows its own. These failures appear as rows and log no
                // warning.
                test::write_plugin(developer("ok"), "ok");
                fs::create_directories(developer("empty"));
                set_developer_folders({ developer("empty").string(), developer("ok").string(), developer("ok").string() });
            },
            { { "ok", false, std::nullopt }, { "", false, "no manifest.json: No such file or directory" }, { "ok", false, R"(another folder already loads "ok")" } }, {},
            { "Plugins: 1 loaded (developer mode on)" } },
        { "developer mode on with an unreadable list", [&] {
             // Valid JSON, but an array of numbers and not of folder names. Developer mode stays
             // on, and the list counts as empty without a warning.
             m_settings->set("dpsMeter.pluginDevMode", "true");
             m_settings->set("dpsMeter.devPlugins", "[1]");
         },
            {}, {}, { "Plugins: 0 loaded (developer mode on)" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty folders and cleared settings, since the fixture is built
        // once for the whole table.
        fs::remove_all(m_folder / "dev");
        fs::remove_all(plugins());
        fs::create_directories(plugins());
        m_settings->clear();
        c.build();
        auto host = make_host();
        // Created right before the load, so the lines compared are those of load_all and not of
        // the setup.
        test::LogCapture log;
        host->load_all();
        EXPECT_EQ(facts(host->rows()), c.rows);
        EXPECT_EQ(log.messages(Level::Warn), c.warnings);
        EXPECT_EQ(log.messages(Level::Info), c.infos);
    }
}

TEST_F(PluginHostTest, a_failed_developer_folder_row_names_its_folder)
{
    fs::create_directories(developer("empty"));
    set_developer_folders({ developer("empty").string() });
    test::write_plugin(plugins() / "installed", "installed", { { "description", "d" }, { "permissions", { "window" } } });
    auto host = make_host();
    host->load_all();
    auto const folder = developer("empty").string();
    // The text is compared whole, so field names and their order count too. The failed folder has
    // no manifest to take a name from, so its path serves as both name and path, its id is empty
    // and error holds the reason, where a loaded plugin has null.
    EXPECT_EQ(ky::json::to_text(host->rows()),
        R"([{"id":"installed","name":"Plugin installed","version":"1.0.0","description":"d","path":")" + (plugins() / "installed").string()
            + R"(","permissions":["window"],"reviewed":true,"error":null},{"id":"","name":")" + folder + R"(","version":"","description":"","path":")" + folder
            + R"(","permissions":[],"reviewed":false,"error":"no manifest.json: No such file or directory"}])");
}

TEST_F(PluginHostTest, turned_off_plugins_stay_loaded_but_are_not_selected)
{
    test::write_plugin(plugins() / "a", "a", { { "permissions", { "widgets", "storage" } } });
    test::write_plugin(plugins() / "b", "b", { { "permissions", { "widgets" } } });
    // Permission names are matched by case: c loads and gets a row, but "Widgets" does not count
    // as "widgets".
    test::write_plugin(plugins() / "c", "c", { { "permissions", { "Widgets" } } });
    m_settings->set("dpsMeter.pluginsDisabled", R"(["b"])");
    auto host = make_host();
    EXPECT_TRUE(host->ids_with_permission("widgets").empty()) << "nothing before the first load";
    host->load_all();
    EXPECT_EQ(host->rows().size(), 3u);
    EXPECT_TRUE(host->turned_off("b"));
    EXPECT_EQ(host->ids_with_permission("widgets"), (std::vector<std::string> { "a" }));

    // require_permission asks only what the manifest declares, not whether the plugin is turned
    // on. An unknown id gets the same answer as a plugin without the permission.
    struct Case {
        char const* id;
        char const* permission;
        std::optional<std::string> error;
    } const cases[] = {
        { "a", "storage", std::nullopt },
        { "b", "widgets", std::nullopt }, // turned off, but it holds the permission
        { "a", "window", R"(the plugin lacks the "window" permission)" },
        { "c", "widgets", R"(the plugin lacks the "widgets" permission)" },
        { "missing", "storage", R"(the plugin lacks the "storage" permission)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.permission);
        auto allowed = host->require_permission(c.id, c.permission);
        EXPECT_EQ(allowed ? std::nullopt : std::optional(allowed.error().message()), c.error);
    }

    // b is turned off already, yet its event is queued: the queue is emptied at the moment a
    // plugin is turned off, not filtered on push. That is why b still has one event below while a
    // has none.
    host->queue()->push({ .plugin = "a", .event = "decoded:x", .queued = 0, .data_json = "{}", .at = 0, .hold = false }, 0);
    host->queue()->push({ .plugin = "b", .event = "decoded:x", .queued = 0, .data_json = "{}", .at = 0, .hold = false }, 0);
    host->set_disabled("a", true);
    // Turning a off again must not store its id twice; the setting stays ["b","a"].
    host->set_disabled("a", true);
    EXPECT_EQ(host->queue()->size_of("a"), 0u) << "a plugin turned off loses what waited for it";
    EXPECT_EQ(host->queue()->size_of("b"), 1u);
    EXPECT_EQ(m_settings->get("dpsMeter.pluginsDisabled"), R"(["b","a"])");
    EXPECT_TRUE(host->ids_with_permission("widgets").empty());
    // Turning b back on removes only its own id from the setting, and b is selected again without
    // another load.
    host->set_disabled("b", false);
    EXPECT_EQ(m_settings->get("dpsMeter.pluginsDisabled"), R"(["a"])");
    EXPECT_EQ(host->ids_with_permission("widgets"), (std::vector<std::string> { "b" }));
}

TEST_F(PluginHostTest, every_load_syncs_the_hotkeys_and_the_first_starts_the_feed)
{
    int syncs = 0;
    auto host = make_host([&] { ++syncs; });
    EXPECT_FALSE(host->feed_started());
    host->load_all();
    host->load_all();
    EXPECT_EQ(syncs, 2);
    EXPECT_EQ(m_feed_starts.load(), 1);
    EXPECT_TRUE(host->feed_started());
}

TEST_F(PluginHostTest, the_hook_is_installed_while_a_plugin_declares_a_decoder)
{
    auto host = make_host();
    // A hook is put in place first, so the null pointer after the load proves that load_all
    // cleared it and not merely that none was ever set.
    capture::set_message_hook(std::make_shared<std::function<void(std::span<std::uint8_t const>)> const>([](std::span<std::uint8_t const>) {}));
    host->load_all();
    EXPECT_EQ(capture::message_hook(), nullptr) << "no decoder: the hook is cleared";
    test::write_plugin(plugins() / "d", "d", { { "decoders", json::array({ test::hit_decoder("hits") }) }, { "permissions", { "decoder:hits" } } });
    host->load_all();
    EXPECT_NE(capture::message_hook(), nullptr);
    // With the folder gone the next load finds no decoder and has to take down the hook that the
    // previous load installed.
    fs::remove_all(plugins() / "d");
    host->load_all();
    EXPECT_EQ(capture::message_hook(), nullptr);
}

// A load that starts while another runs waits for it, so the state the later
// one read is the one that stays: its lists and its hook. The first load,
// between its swap of the lists and its hook, changes the disk and starts the
// second, then gives it time to overtake.
TEST_F(PluginHostTest, of_two_loads_started_together_the_last_ones_lists_and_hook_stay)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool second_done = false;
    std::thread second;
    // Only the first call of the callback does the work. Without this the second load would come
    // in here too and assign to a thread that is still joinable, which ends the program.
    std::atomic<bool> first { true };
    // Declared before it is filled, because the callback given to make_host needs the finished
    // host to start the second load.
    std::unique_ptr<PluginHost> host;
    host = make_host([&] {
        if (!first.exchange(false))
            return;
        // Written before the second thread starts, so the second load is sure to find d, which the
        // first load had already missed when it read the folders.
        test::write_plugin(plugins() / "d", "d", { { "decoders", json::array({ test::hit_decoder("hits") }) }, { "permissions", { "decoder:hits" } } });
        second = std::thread([&] {
            host->load_all();
            std::lock_guard lock(mutex);
            second_done = true;
            changed.notify_all();
        });
        // wait_for releases the mutex while it waits, so the second thread could set the flag if
        // its load got through. The expected result is the timeout after 300 ms.
        std::unique_lock lock(mutex);
        // Serialised loads never let the second finish here.
        EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return second_done; }));
    });
    host->load_all();
    // Both loads must be over before the rows and the hook are read. Had the first load set its
    // hook last, the pointer would be null, since that load saw no decoder.
    second.join();
    EXPECT_EQ(facts(host->rows()), (std::vector<RowFacts> { { "d", true, std::nullopt } }));
    EXPECT_NE(capture::message_hook(), nullptr) << "the second load's hook stays";
}

}
}
