// The meter's desktop services as a user meets them, in one start of the
// program on a desktop of the test's own: the global hotkeys, with one of them
// held by another program first and one by the window manager (openbox binds
// Ctrl+Alt+arrows to its desktops, the meter's default toggle key among them).

#include "combat/records/meter_snapshot.h"
#include "platform/hotkeys.h"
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

TEST(DesktopServicesLive, hotkeys_of_a_running_meter)
{
    // The meter's single-instance name is per network namespace: a namespace of
    // the test's own keeps other starts of the meter out of its way.
    test::OwnNetworkNamespace own_namespace;
    ASSERT_TRUE(own_namespace.entered());
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    test::TempDir home;

    // Another program holds the meter's default lock key before the meter starts.
    hotkeys::HotkeySlot other;
    auto other_keys = std::make_shared<OtherProgramKeys>();
    auto started = other.start({ hotkeys::Binding { .id = "other", .detail = {}, .action = {}, .key = *hotkeys::parse_key("Ctrl+Alt+L") } }, other_keys);
    ASSERT_TRUE(started && *started);
    ASSERT_TRUE(test::eventually([&] { return other_keys->registered(); }, 10s));

    auto meter = test::MeterProcess::start({ .home = home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    check_default_hotkeys(*meter);
    check_reload_key(*meter);
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    EXPECT_NE(meter->output().find("Global hotkeys unregistered"), std::string::npos) << meter->output();
}

}
}
