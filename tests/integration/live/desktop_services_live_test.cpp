// The meter's desktop services as a user meets them, in one start of the
// program on a desktop of the test's own beside the game's stand-in window: the
// global hotkeys, with one of them held by another program first and one by the
// window manager (openbox binds Ctrl+Alt+arrows to its desktops, the meter's
// default toggle key among them); the overlays leaving while a game menu is
// open (the stand-in shows its cursor) and coming back when it closes; last,
// the meter closing together with the game, as the user asked.

#include "combat/records/meter_snapshot.h"
#include "platform/hotkeys.h"
#include "support/child_process.h"
#include "support/live_harness.h"
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "json/json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace ky {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Holds the keys of one binding the way another program would.
class OtherProgramKeys final : public hotkeys::Listener {
public:
    void tried(hotkeys::Binding const&, hotkeys::Outcome outcome) override { m_registered = outcome == hotkeys::Outcome::Registered; }
    void released() override { }
    bool registered() const { return m_registered.load(); }

private:
    std::atomic<bool> m_registered { false };
};

json evaluate(test::MeterProcess const& meter, std::string const& script)
{
    auto value = meter.evaluate("main", script);
    EXPECT_TRUE(value) << (value ? "" : value.error().message());
    return value ? *value : json();
}

// The default reload key registers; the keys another program and the window
// manager hold are "taken"; the page is told so.
void check_default_hotkeys(test::MeterProcess const& meter)
{
    EXPECT_TRUE(meter.wait_for_output("Hotkey reload registered: mods=0x3 vk=0x52", 20000)) << meter.output();
    EXPECT_TRUE(meter.wait_for_output("Hotkey lock unavailable (mods=0x3 vk=0x4c) — already in use by another app", 20000)) << meter.output();
    EXPECT_TRUE(meter.wait_for_output("Hotkey toggle unavailable (mods=0x3 vk=0x26) — already in use by another app", 20000)) << meter.output();
    json const expected { { "lock", "taken" }, { "reload", "ok" }, { "toggle", "taken" } };
    json status;
    EXPECT_TRUE(test::eventually([&] { return (status = evaluate(meter, "return await kyShell.invoke('get_hotkey_status');")) == expected; }, 10s))
        << status.dump();
}

// The reload key clears the meter: the page gets "combat-reset", then an empty
// "dps-update".
void check_reload_key(test::MeterProcess const& meter)
{
    ASSERT_EQ(evaluate(meter,
                  "window.__hotkeyEvents = [];"
                  "await kyShell.listen('combat-reset', (e) => window.__hotkeyEvents.push(['combat-reset', e.payload]));"
                  "await kyShell.listen('dps-update', (e) => window.__hotkeyEvents.push(['dps-update', e.payload]));"
                  "return true;"),
        true);
    ASSERT_EQ(test::run_command({ "xdotool", "key", "ctrl+alt+r" }).exit_code, 0);
    EXPECT_TRUE(meter.wait_for_output("Hotkey: reload triggered", 10000)) << meter.output();
    // The first "dps-update" after the reset.
    std::string const after_reset = "const seen = window.__hotkeyEvents;"
                                    "const at = seen.findIndex(([name]) => name === 'combat-reset');"
                                    "if (at < 0) return null;"
                                    "const next = seen.slice(at + 1).find(([name]) => name === 'dps-update');"
                                    "return next ? { reset: seen[at][1], update: next[1] } : null;";
    json seen;
    EXPECT_TRUE(test::eventually([&] { return !(seen = evaluate(meter, after_reset)).is_null(); }, 10s));
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen["reset"], nullptr);
    EXPECT_EQ(seen["update"], ky::json::to_value(combat::DpsSnapshot::empty()));
}

std::string first_line(std::string const& text) { return text.substr(0, text.find('\n')); }

bool meter_mapped() { return !first_line(test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^Solvey$" }).output).empty(); }

std::size_t count(std::string const& text, std::string const& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Waits until the meter has logged `line` once more than `before` times.
bool logs_once_more(test::MeterProcess const& meter, std::string const& line, std::size_t before)
{
    return test::eventually([&] { return count(meter.output(), line) > before; }, 10s);
}

// The stand-in comes to the front with its cursor hidden, as in play. Its
// signals: SIGUSR1 shows the cursor, SIGUSR2 hides it (parked at the centre).
std::string bring_game_to_front(test::ChildProcess const& game)
{
    std::string id;
    EXPECT_TRUE(test::eventually([&] { return !(id = first_line(test::run_command({ "xdotool", "search", "--name", "^AION2 - Test Server$" }).output)).empty(); }, 10s));
    ::kill(game.pid(), SIGUSR2);
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", id });
    return id;
}

// The menu opens (the cursor shows): the meter goes.
void menu_open_hides_the_meter(test::MeterProcess const& meter, test::ChildProcess const& game)
{
    auto const before = count(meter.output(), "Game menus: open, overlays hide");
    ::kill(game.pid(), SIGUSR1);
    EXPECT_TRUE(logs_once_more(meter, "Game menus: open, overlays hide", before)) << meter.output();
    EXPECT_TRUE(test::eventually([] { return !meter_mapped(); }, 10s)) << "the meter is still on screen";
}

// The menu closes (the cursor hides, parked at the window's centre): the meter returns.
void menu_closed_brings_the_meter_back(test::MeterProcess const& meter, test::ChildProcess const& game)
{
    auto const before = count(meter.output(), "Game menus: closed");
    ::kill(game.pid(), SIGUSR2);
    EXPECT_TRUE(logs_once_more(meter, "Game menus: closed", before)) << meter.output();
    EXPECT_TRUE(test::eventually(meter_mapped, 10s)) << "the meter did not come back";
}

// The meter saw the game window at one of its 2-second checks; the game then
// ends, and 10 s after the meter first missed its window the meter closes
// itself in the orderly way: saved, exit code 0, the hotkeys let go.
void closes_with_the_game(test::MeterProcess& meter, test::ChildProcess& game)
{
    ASSERT_TRUE(meter.wait_for_output("Game window found: AION2 - Test Server", 20000)) << meter.output();
    game.stop();
    auto code = meter.wait_for_exit(30000);
    EXPECT_EQ(code, 0) << meter.output();
    EXPECT_NE(meter.output().find("AION2 closed: closing the meter with it (Settings)"), std::string::npos) << meter.output();
    EXPECT_NE(meter.output().find("Global hotkeys unregistered"), std::string::npos) << meter.output();
}

TEST(DesktopServicesLive, hotkeys_menus_and_closing_with_the_game)
{
    // The meter's single-instance name is per network namespace: a namespace of
    // the test's own keeps other starts of the meter out of its way.
    test::OwnNetworkNamespace own_namespace;
    ASSERT_TRUE(own_namespace.entered());
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;
    auto const app_folder = home.path() / "share" / "com.solvey.dpsmeter";
    std::filesystem::create_directories(app_folder);
    test::write_file(app_folder / "settings.json", R"({"dpsMeter.hideForGameMenus": "true", "dpsMeter.closeWithGame": "true"})");

    // Another program holds the meter's default lock key before the meter starts.
    hotkeys::HotkeySlot other;
    auto other_keys = std::make_shared<OtherProgramKeys>();
    auto started = other.start({ hotkeys::Binding { .id = "other", .detail = {}, .action = {}, .key = *hotkeys::parse_key("Ctrl+Alt+L") } }, other_keys);
    ASSERT_TRUE(started && *started);
    ASSERT_TRUE(test::eventually([&] { return other_keys->registered(); }, 10s));

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    auto const game_window = bring_game_to_front(*game);

    auto meter = test::MeterProcess::start({ .home = home.path(), .environment = { { "KYRDANE_LOG", "info,app=debug" } } });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    check_default_hotkeys(*meter);
    check_reload_key(*meter);

    // The overlay never takes the front, but make sure of the game's.
    (void)test::run_command({ "xdotool", "windowactivate", "--sync", game_window });
    ASSERT_TRUE(meter->wait_for_output("Game cursor: hidden (the game in front)", 10000)) << meter->output();
    ASSERT_TRUE(test::eventually(meter_mapped, 10s)) << meter->output();
    menu_open_hides_the_meter(*meter, *game);
    menu_closed_brings_the_meter_back(*meter, *game);

    closes_with_the_game(*meter, *game);
}

}
}
