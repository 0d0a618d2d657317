// The plugin host as a user meets it, in one start of the program: plugin
// folders installed under the application-data folder, one that loads and
// several that do not; the log says why each broken one does not load, how many
// loaded and how long it took; the Settings page's list shows the one that
// loaded, and uninstalling it deletes its folder.

#include "support/live_meter_test.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace ky {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// On a desktop and in a network namespace of its own, so that no other start
// of the program holds its single instance.
class PluginsLive : public test::LiveMeterTest {
};

TEST_F(PluginsLive, installed_plugins_load_list_and_uninstall)
{
    auto const plugins = app_folder() / "plugins";
    test::write_plugin(plugins / "clock", "clock", { { "description", "The time" } });
    test::write_plugin(plugins / "capital", "Capital");
    test::write_plugin_folder(plugins / "too-big", test::plugin_manifest("too-big", { { "description", std::string(1048577, 'x') } }).dump());
    fs::create_directories(plugins / "no-index");
    test::write_file(plugins / "no-index" / "manifest.json", test::plugin_manifest("no-index").dump());
    test::write_plugin(plugins / "second-clock", "clock");
    std::string const broken[] = {
        "Plugins: installed " + (plugins / "capital").string() + R"( does not load: id "Capital": lowercase letters, digits and '-' only)",
        "Plugins: installed " + (plugins / "no-index").string() + " does not load: no index.html",
        "Plugins: installed " + (plugins / "second-clock").string() + R"( does not load: another folder already loads "clock")",
        "Plugins: installed " + (plugins / "too-big").string() + " does not load: manifest.json: larger than 1048576 bytes",
    };

    hand_over_work();
    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_output("Plugins: checked and loaded in ", 30000)) << meter->output();
    auto const output = meter->output();
    EXPECT_EQ(occurrences(output, "Plugins: 1 loaded (developer mode off)"), 1u) << output;
    for (auto const& line : broken) {
        SCOPED_TRACE(line);
        EXPECT_EQ(occurrences(output, line), 1u) << output;
    }
    EXPECT_EQ(occurrences(output, "does not load"), 4u) << output;

    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    auto listed = meter->evaluate("main", "return await kyShell.invoke('plugin_list');");
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->at("plugins").size(), 1u) << listed->dump();
    auto const& row = listed->at("plugins")[0];
    EXPECT_EQ(row, (json { { "id", "clock" }, { "name", "Plugin clock" }, { "version", "1.0.0" }, { "description", "The time" }, { "path", (plugins / "clock").string() }, { "permissions", json::array() }, { "reviewed", true }, { "error", nullptr } }));

    auto uninstalled = meter->evaluate("main", "return await kyShell.invoke('plugin_uninstall', { id: 'clock' });");
    ASSERT_TRUE(uninstalled) << uninstalled.error().message();
    EXPECT_FALSE(fs::exists(plugins / "clock"));
    // The second copy of the id loads once the first is gone.
    ASSERT_EQ(uninstalled->at("plugins").size(), 1u) << uninstalled->dump();
    EXPECT_EQ(uninstalled->at("plugins")[0].at("path"), (plugins / "second-clock").string());
    auto refused = meter->evaluate("main", "try { await kyShell.invoke('plugin_uninstall', { id: '../x' }); return 'done'; } catch (e) { return String(e); }");
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_EQ(*refused, "not a plugin id");
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
