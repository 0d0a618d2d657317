/*
 * Checks how settings, defaults and plugin wishes turn into key bindings, and what the program
 * does when a hotkey fires or the hotkeys are turned off, started or refreshed. The first two
 * tests compare binding lists as plain values. The later ones build a test world, call one entry
 * function and then read the hotkey state, the log and the events the shell recorded. Where a key
 * thread is expected to start, DISPLAY names no display beforehand and the thread is stopped
 * before the world is torn down.
 */
#include "app/global_hotkeys.h"

#include "app/hotkey_state.h"
#include "combat/records/meter_snapshot.h"
#include "combat/store/targets/targets_read.h"
#include "support/app_world.h"
#include "support/log_capture.h"
#include "support/log_recorder.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ky::app {
namespace {

using hotkeys::Key;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // The name is kept as a pointer and not copied, so it must outlive this object; the tests pass
    // string literals.
    ScopedEnvironment(char const* name, char const* value)
        : m_name(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change of the variable.
        if (char const* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        // No value in m_old means the variable was unset, which differs from set but empty, so it
        // is removed again.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_old;
};

TEST(GlobalHotkeys, own_bindings_read_their_setting_then_their_default)
{
    // A Key is modifiers and a key code: "Ctrl+Alt+P" gives { 3, 0x50 }, "Shift+Win+Num5" gives {
    // 12, 0x65 } and a bare "F9" gives { 0, 0x78 }. An empty {} is no key, the result for plugins
    // and layout without a usable setting, as they have no default.
    struct Case {
        char const* name;
        std::vector<std::pair<std::string, std::string>> settings;
        std::vector<Key> keys; // reload, toggle, lock, plugins, layout
    } const cases[] = {
        { "no settings", {}, { { 3, 0x52 }, { 3, 0x26 }, { 3, 0x4C }, {}, {} } },
        { "chosen keys", { { "dpsMeter.hotkey", "F9" }, { "dpsMeter.pluginWindowsHotkey", "Ctrl+Alt+P" }, { "dpsMeter.layoutHotkey", "Shift+Win+Num5" } },
            { { 0, 0x78 }, { 3, 0x26 }, { 3, 0x4C }, { 3, 0x50 }, { 12, 0x65 } } },
        { "a text that is no key takes the default", { { "dpsMeter.lockHotkey", "Ctrl+Alt+" }, { "dpsMeter.toggleWindowHotkey", "" } },
            { { 3, 0x52 }, { 3, 0x26 }, { 3, 0x4C }, {}, {} } },
        { "without a default a text that is no key is no key", { { "dpsMeter.pluginWindowsHotkey", "Ctrl+Plus" }, { "dpsMeter.layoutHotkey", " " } },
            { { 3, 0x52 }, { 3, 0x26 }, { 3, 0x4C }, {}, {} } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        for (auto const& [key, value] : c.settings)
            ASSERT_TRUE(app.state->settings->set(key, value));
        // Keys are gathered in the order of OWN_HOTKEYS, so a new own hotkey needs an entry at the
        // same place in each case.
        std::vector<Key> keys;
        for (auto const& own : OWN_HOTKEYS) {
            auto binding = hotkey_binding(*app.state->settings, std::string(own.id), own.setting, {});
            EXPECT_EQ(binding.id, own.id);
            keys.push_back(binding.key);
        }
        EXPECT_EQ(keys, c.keys);
    }
}

// Own bindings come first, then the plugins' in their given order, and the first to claim a key
// keeps it. Here alpha wins { 2, 0x47 } over beta, and the meter's reload wins { 3, 0x52 }. Two
// bindings without a key do not clash, nor does the same code with other modifiers, as in { 4,
// 0x47 }.
TEST(GlobalHotkeys, plugin_hotkeys_never_take_keys_already_in_use)
{
    test::LogCapture log;
    std::vector<hotkeys::Binding> own { { .id = "reload", .detail = {}, .action = {}, .key = { 3, 0x52 } }, { .id = "plugins", .detail = {}, .action = {}, .key = {} } };
    std::vector<PluginHotkey> plugins {
        { "alpha", "go", { 2, 0x47 }, {} },
        { "beta", "go", { 2, 0x47 }, {} },
        { "beta", "reload", { 3, 0x52 }, {} },
        { "gamma", "unset", {}, {} },
        { "gamma", "other", { 4, 0x47 }, {} },
    };
    std::vector<PluginKey> plugin_keys;
    std::vector<std::string> left_out;
    auto bindings = merge_plugin_hotkeys(std::move(own), std::move(plugins), plugin_keys, left_out);

    std::vector<std::string> ids;
    for (auto const& binding : bindings)
        ids.push_back(binding.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "reload", "plugins", "plugin:alpha:go", "plugin:gamma:unset", "plugin:gamma:other" }));
    EXPECT_EQ(left_out, (std::vector<std::string> { "plugin:beta:go", "plugin:beta:reload" }));
    // The list of plugin keys also holds the two that were left out, so it has five entries while
    // three plugin bindings were merged.
    EXPECT_EQ(plugin_keys.size(), 5u);
    EXPECT_EQ(plugin_keys[2], (PluginKey { "plugin:beta:reload", { 3, 0x52 } }));
    std::size_t logged = 0;
    for (auto const& record : log.records())
        logged += record.message == "Hotkey plugin:beta:go: its keys are the meter's or another plugin's; left out" ? 1 : 0;
    EXPECT_EQ(logged, 1u);
}

TEST(GlobalHotkeys, reload_clears_the_fight_then_tells_the_pages)
{
    test::AppWorld app;
    // One hit puts a target in the store; without it the emptiness checked after the reload would
    // prove nothing.
    app.world.hit({ .attacker = 1001, .target = 7100, .amount = 500, .at = 1'000 });
    ASSERT_FALSE(app.world.store->targets().targets().empty());
    auto const resets_before = app.world.store->targets().meter_keys().combat_resets;
    // The capture starts after the hit, so the first record can be expected to be the reload's
    // own.
    test::LogCapture log;

    hotkey_reload(app.harness.app());

    EXPECT_TRUE(app.world.store->targets().targets().empty());
    EXPECT_EQ(app.world.store->targets().meter_keys().combat_resets, resets_before + 1);
    auto events = app.harness.shell.events();
    // The order matters: pages first hear that the fight was reset, then get the empty snapshot to
    // draw.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "combat-reset");
    EXPECT_EQ(events[0].payload, nullptr);
    EXPECT_EQ(events[1].event, "dps-update");
    EXPECT_EQ(events[1].payload, ky::json::to_value(combat::DpsSnapshot::empty()));
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().front().message, "Hotkey: reload triggered");
}

// A status is set beforehand so that its removal can be seen; turning the hotkeys off clears it
// and sends one event with an empty object.
TEST(GlobalHotkeys, turned_off_the_hotkeys_stop_and_the_pages_get_an_empty_status)
{
    test::AppWorld app;
    auto hotkeys = std::make_shared<HotkeyState>();
    (void)app.harness.shell.state().manage(hotkeys);
    (void)hotkeys->set_status("reload", "ok", std::nullopt);
    ASSERT_TRUE(app.state->settings->set("dpsMeter.globalHotkeys", "false"));

    register_global_hotkeys(app.harness.app());

    EXPECT_FALSE(hotkeys->thread().running());
    EXPECT_EQ(hotkeys->status_json(), nlohmann::json::object());
    auto events = app.harness.shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "hotkey-status");
    EXPECT_EQ(events[0].payload, nlohmann::json::object());
}

// A changed key: the old thread stops, the pages see the status emptied, and a
// new thread registers the keys again (on no desktop here, so each is "taken").
TEST(GlobalHotkeys, refreshing_stops_empties_the_status_and_registers_again)
{
    // Declared before the app, so it is destroyed after it and DISPLAY stays changed for the whole
    // life of the key thread.
    ScopedEnvironment no_desktop("DISPLAY", ":none");
    test::AppWorld app;
    auto hotkeys = std::make_shared<HotkeyState>();
    (void)app.harness.shell.state().manage(hotkeys);
    (void)hotkeys->set_status("plugin:gone:key", "ok", std::nullopt);
    ASSERT_TRUE(app.state->settings->set("dpsMeter.hotkey", "F9"));

    refresh_hotkey_status(app.harness.app());

    // Plugins and layout have no key here and so get no status; the stale "plugin:gone:key" must
    // have vanished too.
    nlohmann::json const all_taken { { "lock", "taken" }, { "reload", "taken" }, { "toggle", "taken" } };
    // The thread sets each key's status before it tells the pages: the last
    // event may come just after the status is whole.
    EXPECT_TRUE(test::eventually([&] { return hotkeys->status_json() == all_taken && app.harness.shell.events().size() >= 4; }, std::chrono::seconds(5)))
        << hotkeys->status_json().dump();
    auto events = app.harness.shell.events();
    // One event for the emptied status, then one for each of the three keys, each carrying the
    // status as it has grown so far: first reload alone, at the end all three.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].event, "hotkey-status");
    EXPECT_EQ(events[0].payload, nlohmann::json::object());
    EXPECT_EQ(events[1].payload, (nlohmann::json { { "reload", "taken" } }));
    EXPECT_EQ(events[3].payload, all_taken);
    EXPECT_TRUE(hotkeys->thread().running());
    hotkeys->thread().stop();
}

// The thread starts on no desktop at all: it holds no key of the test machine's.
TEST(GlobalHotkeys, only_exactly_false_turns_the_hotkeys_off)
{
    ScopedEnvironment no_desktop("DISPLAY", ":none");
    // The setting is compared exactly, so another case, another word or an empty text leaves the
    // hotkeys on.
    for (char const* value : { "False", "no", "" }) {
        SCOPED_TRACE(value);
        test::AppWorld app;
        auto hotkeys = std::make_shared<HotkeyState>();
        (void)app.harness.shell.state().manage(hotkeys);
        ASSERT_TRUE(app.state->settings->set("dpsMeter.globalHotkeys", value));
        register_global_hotkeys(app.harness.app());
        EXPECT_TRUE(hotkeys->thread().running());
        hotkeys->thread().stop();
    }
}

}
}
