// The plugins' hotkeys and the plugin-windows hotkey on a desktop, in one start
// of the program: a manifest key pressed anywhere reaches its plugin's page, a
// bare letter declared by a plugin stays free for every other program, a key
// the meter holds shows as taken, and the plugin-windows key hides and shows
// the plugin pages and opens again a plugin the player closed.

#include "platform/hotkeys.h"
#include "support/live_meter_test.h"
#include "support/live_windows.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/plugin_folders.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::visible_window;
namespace fs = std::filesystem;

constexpr char const* PAGE = R"(<!doctype html><title>plugin</title><script src="/_sdk/ky.js"></script><script src="app.js"></script>)";

// Keeps every hotkey it hears, in order, in its storage.
constexpr char const* KEYS_SCRIPT = R"(
const heard = [];
let writing = Promise.resolve();
ky.on('hotkey', (data) => {
  heard.push(data);
  const copy = heard.slice();
  writing = writing.then(() => ky.storage.set('heard', copy));
});
ky.ready();
)";

// What a binding of another program became.
class Outcomes final : public hotkeys::Listener {
public:
    void tried(hotkeys::Binding const&, hotkeys::Outcome outcome) override
    {
        std::lock_guard lock(m_mutex);
        m_outcomes.push_back(outcome);
    }
    void released() override { }

    std::vector<hotkeys::Outcome> outcomes() const
    {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<hotkeys::Outcome> m_outcomes; // guarded by m_mutex
};

bool shown(std::string const& title) { return !visible_window(title).empty(); }

void hotkeys_press(std::string const& keys) { ASSERT_EQ(test::run_command({ "xdotool", "key", "--clearmodifiers", keys }).exit_code, 0) << keys; }

json heard(fs::path const& app_folder) { return json::parse(test::read_file(app_folder / "plugin-data" / "keys" / "heard.json"), nullptr, false); }

constexpr char const* OWN = "Plugin keys \\(plugin\\)";
constexpr char const* DOCK = "Kyrdane Plugins \\(plugin\\)";

class PluginHotkeysLive : public test::LiveMeterTest {
};

TEST_F(PluginHotkeysLive, manifest_keys_reach_their_plugin_and_the_plugin_windows_key_hides_and_shows_the_pages)
{
    auto const plugins = app_folder() / "plugins";
    auto hotkey = [](char const* id, char const* key) { return json { { "id", id }, { "label", id }, { "default", key } }; };
    test::write_plugin(plugins / "keys", "keys",
        { { "permissions", json::array({ "hotkeys", "storage" }) },
            { "hotkeys", json::array({ hotkey("fire", "Ctrl+Alt+K"), hotkey("walk", "W"), hotkey("clash", "Ctrl+Alt+R") }) } });
    test::write_file(plugins / "keys" / "index.html", PAGE);
    test::write_file(plugins / "keys" / "app.js", KEYS_SCRIPT);
    test::write_plugin(plugins / "docked", "docked");
    write_settings(R"({"dpsMeter.pluginsOwnWindow": "[\"keys\"]", "dpsMeter.pluginWindowsHotkey": "Ctrl+Alt+P"})");
    hand_over_work();

    auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = m_work.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    ASSERT_TRUE(meter->wait_for_page("plugin-keys")) << meter->output();
    ASSERT_TRUE(meter->wait_for_output("Hotkey plugin:keys:fire registered: mods=0x3 vk=0x4b", 20000)) << meter->output();

    {
        SCOPED_TRACE("what is held");
        json status;
        EXPECT_TRUE(test::eventually(
            [&] {
                auto now = meter->evaluate("main", "return await kyShell.invoke('get_hotkey_status');");
                status = now ? *now : json();
                return status.is_object() && status.value("plugin:keys:clash", "") == "taken" && status.value("plugin:keys:fire", "") == "ok";
            },
            10s))
            << status.dump();
        EXPECT_FALSE(status.contains("plugin:keys:walk")) << status.dump();

        // The plugin's W is not the meter's: another program may have it.
        hotkeys::HotkeySlot other;
        auto outcomes = std::make_shared<Outcomes>();
        auto started = other.start({ hotkeys::Binding { .id = "w", .detail = {}, .action = {}, .key = *hotkeys::parse_key("W") } }, outcomes);
        ASSERT_TRUE(started && *started);
        EXPECT_TRUE(test::eventually([&] { return !outcomes->outcomes().empty(); }, 10s));
        EXPECT_EQ(outcomes->outcomes(), std::vector<hotkeys::Outcome> { hotkeys::Outcome::Registered });
        other.stop();
    }
    {
        SCOPED_TRACE("a manifest key pressed");
        json now;
        // Pressed until heard: the page may not listen yet at the first press.
        EXPECT_TRUE(test::eventually(
            [&] {
                hotkeys_press("ctrl+alt+k");
                return test::eventually([&] { return (now = heard(app_folder())).is_array(); }, 2s);
            },
            20s))
            << meter->output();
        json const fire { { "id", "fire" } };
        EXPECT_TRUE(now.is_array() && !now.empty() && now.front() == fire) << now.dump();
        EXPECT_TRUE(meter->wait_for_output("Hotkey: keys's fire", 10000)) << meter->output();
    }
    {
        SCOPED_TRACE("the plugin-windows key");
        ASSERT_TRUE(test::eventually([&] { return shown(OWN) && shown(DOCK); }, 20s)) << meter->output();
        hotkeys_press("ctrl+alt+p");
        EXPECT_TRUE(test::eventually([&] { return !shown(OWN) && !shown(DOCK); }, 10s)) << meter->output();
        EXPECT_TRUE(meter->wait_for_output("Plugins: 2 windows hidden by the hotkey", 10000)) << meter->output();
        hotkeys_press("ctrl+alt+p");
        EXPECT_TRUE(test::eventually([&] { return shown(OWN) && shown(DOCK); }, 10s)) << meter->output();

        // The player closes the plugin: one press hides the dock, the next
        // shows it and opens the plugin again.
        auto closed = meter->evaluate("plugin-keys", "return await kyShell.invoke('plugin_close', {});");
        ASSERT_TRUE(closed) << closed.error().message();
        EXPECT_TRUE(test::eventually([&] { return !shown(OWN); }, 10s)) << meter->output();
        hotkeys_press("ctrl+alt+p");
        EXPECT_TRUE(test::eventually([&] { return !shown(DOCK); }, 10s)) << meter->output();
        EXPECT_FALSE(shown(OWN));
        hotkeys_press("ctrl+alt+p");
        EXPECT_TRUE(test::eventually([&] { return shown(OWN) && shown(DOCK); }, 10s)) << meter->output();
        EXPECT_TRUE(meter->wait_for_output("Plugins: keys opened again by the hotkey", 10000)) << meter->output();
    }
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

}
}
