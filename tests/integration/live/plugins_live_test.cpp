// The plugin host as a user meets it, in one start of the program: plugin
// folders installed under the application-data folder, one that loads and
// several that do not; the log says why each broken one does not load, how many
// loaded and how long it took; the Settings page's list shows the one that
// loaded, and uninstalling it deletes its folder. The Settings window hands its
// colours to the plugin pages, kept in the settings in one form. However often
// the plugins load again, one thread feeds them events. Each reload leaves the
// windows a fresh start would open: a plugin kept in a window of its own gets
// it once it loads, and loses it and its widgets once it does not.

#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::size_t occurrences(std::string const& text, std::string const& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The plugin colours of two of the Settings window's colour choices, as the
// settings keep them: compact, lower case, members in byte order.
constexpr char const* MIDNIGHT_THEME = R"({"accent":"#22b8cf","bg":"#0b1322","panel":"#0e182b"})";
constexpr char const* CRIMSON_THEME = R"({"accent":"#e5484d","bg":"#170c0f","panel":"#1e1014"})";

// The real Settings window sends the colours it shows whenever its colours are
// applied: at opening, and again when the user picks other colours in it.
void check_plugin_theme(test::MeterProcess const& meter)
{
    auto opened = meter.evaluate("main", "await window.hostBridge.openSettingsWindow(); return true;");
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(meter.wait_for_page("settings")) << meter.output();
    // The same colours were kept in another form (upper case, blanks, another
    // order): the text is what is compared, so it is written again in one form.
    EXPECT_TRUE(test::eventually([&] { return test::stored_setting(meter, "dpsMeter.pluginTheme") == MIDNIGHT_THEME; }, 20s))
        << test::stored_setting(meter, "dpsMeter.pluginTheme").value_or("(none)");

    auto picked = meter.evaluate("settings",
        "const root = document.querySelector('[data-dropdown=\"settingsTheme\"]');"
        "root.querySelector('.settingsDropdownBtn').click();"
        "const item = Array.from(root.querySelectorAll('.settingsDropdownItem')).find((i) => i.dataset.value === 'crimson');"
        "if (!item) return false; item.click(); return true;");
    ASSERT_TRUE(picked) << picked.error().message();
    ASSERT_EQ(*picked, true) << "the Settings window offers no crimson colours";
    EXPECT_TRUE(test::eventually([&] { return test::stored_setting(meter, "dpsMeter.pluginTheme") == CRIMSON_THEME; }, 20s))
        << test::stored_setting(meter, "dpsMeter.pluginTheme").value_or("(none)");
}

// The names of the program's threads, one for each.
std::vector<std::string> thread_names(pid_t pid)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto const& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        auto name = test::read_file(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    return names;
}

// Every load of the plugins may start the event feed; only the first one does.
void check_one_feed_thread(test::MeterProcess const& meter)
{
    for (int load = 0; load < 5; ++load) {
        auto reloaded = meter.evaluate("main", "return await kyShell.invoke('plugin_remove_folder', { path: '/nowhere/plugin' });");
        ASSERT_TRUE(reloaded) << reloaded.error().message();
    }
    auto feeds = [&] { return std::ranges::count(thread_names(meter.pid()), std::string("plugin-events")); };
    ASSERT_TRUE(test::eventually([&] { return feeds() > 0; }, 10s)) << fmt::format("{}", fmt::join(thread_names(meter.pid()), ", "));
    EXPECT_EQ(feeds(), 1) << fmt::format("{}", fmt::join(thread_names(meter.pid()), ", "));
}

// The X window of ours whose whole title matches `title`, mapped or not; empty
// while none.
std::string plugins_any_window(std::string const& title)
{
    auto const found = test::run_command({ "xdotool", "search", "--name", "^" + title + "$" }).output;
    return found.substr(0, found.find('\n'));
}

std::string own_window_title(std::string const& id) { return fmt::format("Plugin {} \\(plugin\\)", id); }
std::string widget_title(std::string const& id) { return fmt::format("Plugin {} .* face", id); }

// The plugin's own window comes on screen; then its page opens a widget, as a
// plugin's page does through its host page.
void open_with_widget(test::MeterProcess const& meter, std::string const& id)
{
    ASSERT_TRUE(test::eventually([&] { return !test::visible_window(own_window_title(id)).empty(); }, 20s)) << meter.output();
    ASSERT_TRUE(meter.wait_for_page("plugin-" + id)) << meter.output();
    auto opened = meter.evaluate("plugin-" + id, "return await kyShell.invoke('plugin_widget_open', { name: 'face', width: 120, height: 60 });");
    ASSERT_TRUE(opened) << opened.error().message();
    ASSERT_TRUE(test::eventually([&] { return !plugins_any_window(widget_title(id)).empty(); }, 20s)) << meter.output();
}

// Neither the plugin's own window nor its widget is left, mapped or not.
bool windows_gone(std::string const& id)
{
    return test::eventually([&] { return plugins_any_window(own_window_title(id)).empty() && plugins_any_window(widget_title(id)).empty(); }, 20s);
}

void invoke(test::MeterProcess const& meter, std::string const& call)
{
    auto answer = meter.evaluate("main", "return await kyShell.invoke(" + call + ");");
    ASSERT_TRUE(answer) << call << ": " << answer.error().message();
}

// Developer mode opens the developer plugin's window at its kept place without
// a restart and turning it off takes the window and its widget away; so do
// forgetting its folder, and uninstalling a plugin that "Check for updates"
// found.
void check_reloads(test::MeterProcess const& meter, fs::path const& developer_folder, fs::path const& plugins)
{
    invoke(meter, "'plugin_set_dev_mode', { enabled: true }");
    open_with_widget(meter, "devclock");
    auto const place = [] { return test::x_geometry(test::visible_window(own_window_title("devclock"))); };
    EXPECT_TRUE(test::eventually([&] { return place() && place()->x == 300 && place()->y == 200; }, 10s)) << test::describe(place());
    invoke(meter, "'plugin_set_dev_mode', { enabled: false }");
    EXPECT_TRUE(windows_gone("devclock")) << meter.output();

    invoke(meter, "'plugin_set_dev_mode', { enabled: true }");
    open_with_widget(meter, "devclock");
    invoke(meter, fmt::format("'plugin_remove_folder', {{ path: {} }}", json(developer_folder.string()).dump()));
    EXPECT_TRUE(windows_gone("devclock")) << meter.output();

    test::write_plugin(plugins / "keeper", "keeper", { { "permissions", json::array({ "widgets" }) } });
    test::hand_over(plugins / "keeper");
    invoke(meter, "'plugin_check_updates'");
    open_with_widget(meter, "keeper");
    invoke(meter, "'plugin_uninstall', { id: 'keeper' }");
    EXPECT_TRUE(windows_gone("keeper")) << meter.output();
}

// On a desktop and in a network namespace of its own, so that no other start
// of the program holds its single instance.
class PluginsLive : public test::LiveMeterTest {
};

TEST_F(PluginsLive, installed_plugins_load_list_uninstall_take_the_settings_colours_keep_one_feed_thread_and_windows_follow_reloads)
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

    // Read only once developer mode is turned on.
    auto const developer_folder = m_home.path() / "dev" / "devclock";
    test::write_plugin(developer_folder, "devclock", { { "permissions", json::array({ "widgets" }) } });

    json const settings {
        { "dpsMeter.settingsTheme", "midnight" },
        { "dpsMeter.pluginTheme", R"({ "panel": "#0E182B", "bg": "#0B1322", "accent": "#22B8CF" })" },
        { "dpsMeter.devPlugins", json::array({ developer_folder.string() }).dump() },
        { "dpsMeter.pluginsOwnWindow", R"(["devclock","keeper"])" },
        { "dpsMeter.pluginWindow.devclock", "300,200" },
    };
    write_settings(settings.dump());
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

    check_plugin_theme(*meter);
    check_one_feed_thread(*meter);
    {
        SCOPED_TRACE("reloads");
        check_reloads(*meter, developer_folder, plugins);
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    // The colours last picked are on disk once the program has quit.
    auto saved = json::parse(test::read_file(app_folder() / "settings.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << test::read_file(app_folder() / "settings.json");
    EXPECT_EQ(saved.value("dpsMeter.pluginTheme", ""), CRIMSON_THEME);
}

}
}
