/*
 * Runs the plugin commands for storage, page beats and log lines as different windows would, and
 * checks which plugin each call is charged to. The window label decides the owner, and the
 * `plugin` argument matters when the label is the dock's. Three plugins are written to disk and
 * loaded by a host, then tables of calls are run and their replies compared. Effects are checked
 * as well as replies: the stored files, the entries of the shared PageBeats and the captured log
 * records.
 */
#include "app/commands/plugin_commands.h"

#include "app/plugin_host_seam.h"
#include "base/text.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "logging/watchdog.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "support/recording_plugin_seam.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string const LACKS_STORAGE = R"(the plugin lacks the "storage" permission)";

// Three plugins: "store-own" in a window of its own, "store-docked" in the
// dock, both allowed storage, and "store-none" in the dock without it.
class PluginCommands : public ::testing::Test {
protected:
    PluginCommands() { m_app.register_state(); }
    // Clears the hook before the members go, since the destructor's body runs ahead of theirs.
    ~PluginCommands() override { capture::set_message_hook(nullptr); }

    // Called by the tests and not by the constructor, so that the storage test can first make a
    // call with no host managed. The folders and the own-window setting are in place before the
    // host loads.
    void load_plugins()
    {
        test::write_plugin(m_app.folder / "plugins" / "store-own", "store-own", { { "permissions", { "storage" } } });
        test::write_plugin(m_app.folder / "plugins" / "store-docked", "store-docked", { { "permissions", { "storage" } } });
        test::write_plugin(m_app.folder / "plugins" / "store-none", "store-none", { { "permissions", { "events:stats" } } });
        m_app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["store-own"])");
        auto host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(host);
        host->load_all();
    }

    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label)
    {
        return test::run_command(m_app.handle(), handler, name, std::move(args), label);
    }

    // One folder for each plugin id; the files in it are named after the keys.
    fs::path storage_of(std::string const& id) const { return m_app.folder / "plugin-data" / id; }

    test::LoopApp m_app;
    test::ScopedPluginSeam m_plugins;
};

// A call acts for the plugin of its window, or for the docked plugin the dock
// names: never for a plugin a page names from its own window.
TEST_F(PluginCommands, storage_is_written_for_the_calling_plugin_only)
{
    // The window and the arguments are good here; the one thing lacking is the host, which
    // load_plugins manages on the next line.
    EXPECT_EQ(run(plugin_storage_set, "plugin_storage_set", { { "key", "k" }, { "value", "1" } }, "plugin-store-own")->error(), "plugins are not available");
    load_plugins();

    // The rows are run in order against the same storage, and the folder counts at the end of the
    // test rest on which of them are stored. Refused rows carry nullptr as owner, which is not
    // read, as the loop moves on before storage_of. The long value is 1,048,577 bytes, one more
    // than 1024 * 1024, so it is the first length over the limit.
    struct Case {
        char const* label;
        json args;
        std::optional<std::string> error; // none: stored
        char const* owner; // whose storage holds the value when stored
    } const cases[] = {
        { "plugin-store-own", { { "key", "Own" }, { "value", R"({"a":1})" } }, std::nullopt, "store-own" },
        { "plugin-store-own", { { "plugin", "store-docked" }, { "key", "named" }, { "value", "2" } }, std::nullopt, "store-own" },
        { "plugins-dock", { { "plugin", "store-docked" }, { "key", "docked" }, { "value", "3" } }, std::nullopt, "store-docked" },
        { "plugins-dock", { { "plugin", "store-own" }, { "key", "k" }, { "value", "4" } }, "that plugin is not in the dock", nullptr },
        { "plugins-dock", { { "key", "k" }, { "value", "5" } }, "the dock names no plugin", nullptr },
        { "plugins-dock", { { "plugin", "Store-docked" }, { "key", "k" }, { "value", "6" } }, "the dock names no plugin", nullptr },
        { "pw_store-own_clock", { { "key", "k" }, { "value", "7" } }, "not a plugin window", nullptr },
        { "settings", { { "plugin", "store-own" }, { "key", "k" }, { "value", "8" } }, "not a plugin window", nullptr },
        { "plugins-dock", { { "plugin", "store-none" }, { "key", "k" }, { "value", "9" } }, LACKS_STORAGE, nullptr },
        { "plugin-ghost", { { "key", "k" }, { "value", "10" } }, LACKS_STORAGE, nullptr },
        { "plugin-store-own", { { "key", "../store-docked/docked" }, { "value", "11" } }, "storage keys are letters, digits, '-' and '_'", nullptr },
        { "plugin-store-own", { { "key", "k" }, { "value", std::string(1'048'577, 'x') } }, "value larger than 1 MB", nullptr },
        { "plugin-store-own", { { "key", "k" } }, "invalid args `value` for command `plugin_storage_set`: command plugin_storage_set missing required key value", nullptr },
    };
    for (auto const& c : cases) {
        // Cut to 80 characters, because one row's value is over a million characters long and
        // would flood a failure message.
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump().substr(0, 80));
        auto outcome = run(plugin_storage_set, "plugin_storage_set", c.args, c.label);
        if (c.error) {
            EXPECT_EQ(outcome->error(), *c.error);
            // Nothing to look up for a refused call; its owner is null.
            continue;
        }
        EXPECT_EQ(outcome->value(), json(nullptr));
        // The key is lowered for the file name: "Own" from the first row is stored as
        // store-own/own.json.
        auto file = storage_of(c.owner) / (to_ascii_lower(c.args["key"].get<std::string>()) + ".json");
        // The value is kept as the text that was sent, not parsed and written anew, so the
        // comparison is exact.
        EXPECT_EQ(test::read_file(file), c.args["value"].get<std::string>());
    }
    // Looks for side effects of the refused rows: a folder for "store-none" or "ghost" would show
    // up here. Sorted, since a directory iterator gives no fixed order.
    std::vector<std::string> folders;
    for (auto const& entry : fs::directory_iterator(m_app.folder / "plugin-data"))
        folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string> { "store-docked", "store-own" }));
    // The two are own.json and named.json. The second was sent with `plugin` set to
    // "store-docked", yet lies with the window's own plugin.
    EXPECT_EQ(std::distance(fs::directory_iterator(storage_of("store-own")), fs::directory_iterator()), 2);
}

TEST_F(PluginCommands, storage_reads_answer_the_calling_plugins_text_or_null)
{
    load_plugins();
    // Both plugins store under the same key once case is dropped, with different values, so an
    // answer from the wrong plugin's storage would be seen. ASSERT is used because the reads below
    // mean nothing if a write failed.
    ASSERT_TRUE(run(plugin_storage_set, "plugin_storage_set", { { "key", "State" }, { "value", R"({"own":true})" } }, "plugin-store-own")->ok);
    ASSERT_TRUE(run(plugin_storage_set, "plugin_storage_set", { { "plugin", "store-docked" }, { "key", "state" }, { "value", R"({"docked":true})" } }, "plugins-dock")->ok);

    // A reply is a JSON string holding the stored text, not the parsed object. A key with no value
    // reads as null, and so does "../store-docked/state", though a write under such a key is
    // refused with a text. The lookups "STATE" and "State" find what was stored under another
    // case.
    struct Case {
        char const* label;
        json args;
        std::optional<json> reply; // none: refused with `error`
        std::string error;
    } const cases[] = {
        { "plugin-store-own", { { "key", "state" } }, json(R"({"own":true})"), "" },
        { "plugin-store-own", { { "plugin", "store-docked" }, { "key", "STATE" } }, json(R"({"own":true})"), "" },
        { "plugins-dock", { { "plugin", "store-docked" }, { "key", "State" } }, json(R"({"docked":true})"), "" },
        { "plugin-store-own", { { "key", "never" } }, json(nullptr), "" },
        { "plugin-store-own", { { "key", "../store-docked/state" } }, json(nullptr), "" },
        { "plugins-dock", { { "plugin", "store-own" }, { "key", "state" } }, std::nullopt, "that plugin is not in the dock" },
        { "pw_store-own_clock", { { "key", "state" } }, std::nullopt, "not a plugin window" },
        { "plugins-dock", { { "plugin", "store-none" }, { "key", "state" } }, std::nullopt, LACKS_STORAGE },
        { "plugin-store-own", { { "key", 7 } }, std::nullopt, "invalid args `key` for command `plugin_storage_get`: invalid type: integer `7`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        auto outcome = run(plugin_storage_get, "plugin_storage_get", c.args, c.label);
        if (c.reply)
            EXPECT_EQ(outcome->value(), *c.reply);
        else
            EXPECT_EQ(outcome->error(), c.error);
    }
}

// Accepted callers include "store-none", which has no "storage" permission: a beat does not ask
// for it.
TEST_F(PluginCommands, a_page_beat_is_recorded_under_the_calling_plugin)
{
    load_plugins();
    // Takes the entries afresh at each call, so it can be used before and after a command.
    auto beaten = [](std::string const& name) {
        auto entries = logging::watchdog::PageBeats::the().entries();
        return std::any_of(entries.begin(), entries.end(), [&](auto const& entry) { return entry.name == name; });
    };
    // The refused rows must stay ahead of the accepted ones. They compare the number of entries
    // with the count taken before the loop, and an accepted row adds a name.
    struct Case {
        char const* label;
        json args;
        std::optional<std::string> error;
        char const* beat; // the page name recorded, when the call is taken
    } const cases[] = {
        { "plugins-dock", { { "plugin", "store-own" } }, "that plugin is not in the dock", nullptr },
        { "pw_store-own_clock", json::object(), "not a plugin window", nullptr },
        { "plugin-store-own", { { "plugin", "store-none" } }, std::nullopt, "store-own" },
        { "plugins-dock", { { "plugin", "store-none" } }, std::nullopt, "store-none" },
    };
    // PageBeats is reached through the() and not owned by the fixture, so the count is taken as a
    // base instead of being expected to be zero. The two checks after it make sure that neither
    // name was there already.
    auto pages_before = logging::watchdog::PageBeats::the().entries().size();
    EXPECT_FALSE(beaten("store-own"));
    EXPECT_FALSE(beaten("store-none"));
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        auto outcome = run(plugin_alive, "plugin_alive", c.args, c.label);
        if (c.error) {
            EXPECT_EQ(outcome->error(), *c.error);
            EXPECT_EQ(logging::watchdog::PageBeats::the().entries().size(), pages_before);
            continue;
        }
        EXPECT_EQ(outcome->value(), json(nullptr));
        EXPECT_TRUE(beaten(c.beat));
    }
}

// A widget's lines and its plugin page's share one allowance, under the
// plugin's id; a refused caller writes nothing.
TEST_F(PluginCommands, log_lines_go_under_the_calling_plugin_with_one_allowance_for_page_and_widgets)
{
    load_plugins();
    // Made before the first call, so that the refused lines would be captured too if they were
    // written.
    test::LogCapture log;
    EXPECT_EQ(run(plugin_log, "plugin_log", { { "plugin", "store-own" }, { "message", "forged" } }, "plugins-dock")->error(), "that plugin is not in the dock");
    EXPECT_EQ(run(plugin_log, "plugin_log", { { "message", "anyone" } }, "settings")->error(), "not a plugin window");
    // A widget's label is taken here, while the storage commands and plugin_alive refuse it as
    // "not a plugin window".
    for (int index = 0; index < 20; ++index)
        ASSERT_EQ(run(plugin_log, "plugin_log", { { "message", "widget\n" + std::to_string(index) } }, "pw_store-own_clock")->value(), json(nullptr));
    // The window's own plugin is charged although "store-docked" is named. The last five of these
    // lines are over the allowance, yet the reply stays null: a dropped line is not reported to
    // the caller.
    for (int index = 0; index < 15; ++index)
        ASSERT_EQ(run(plugin_log, "plugin_log", { { "plugin", "store-docked" }, { "message", "page " + std::to_string(index) } }, "plugin-store-own")->value(), json(nullptr));

    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        if (record.target == "plugin_log")
            lines.push_back(record.message);
    }
    // The 20 widget lines leave room for 10 of the 15 page lines, so the last one written is "page
    // 9".
    ASSERT_EQ(lines.size(), 30U) << "35 lines within a minute give 30";
    // The message was sent as "widget\n0"; the line break is written as a blank, which keeps a
    // message on one line.
    EXPECT_EQ(lines.front(), "store-own: widget 0");
    EXPECT_EQ(lines.back(), "store-own: page 9");
    EXPECT_EQ(log.count_containing("forged") + log.count_containing("anyone"), 0U);
}

}
}
