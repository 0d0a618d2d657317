/*
 * Holds the bodies and starters of the work that runs beside the UI from start-up on. Two periodic
 * loops save the entry ledger and the character sheets, sharing ownership of the combat store so
 * that it lives as long as their closures. Two detached threads run once each: one walks the step
 * table, the other loads the plugins and then posts the window work to the UI thread. Two more
 * functions queue a single delayed action on the async runtime and return at once.
 */
#include "app/startup_threads.h"

#include "app/sheet_readings.h"
#include "base/clock.h"
#include "character_sheets/sheet_store.h"
#include "history/entry_ledger_file.h"
#include "logging/log.h"
#include "windows/details_placement.h"
#include "windows/meter_visibility.h"
#include "windows/plugin_dock.h"
#include "windows/plugin_windows.h"

#include <algorithm>
#include <array>
#include <limits>

namespace ky::app {

namespace {

// The window manager of this desktop takes no such rules; the overlays set what
// they need on their own windows.
Result<void> nothing_to_add(AppHandle) { return {}; }

// The length is spelled out: a seventh row does not compile until the 6 is raised, and dropping a
// row without lowering it leaves an empty step whose null `run` would be called.
constexpr std::array<StartupStep, 6> STARTUP_STEPS { {
    { "above", nothing_to_add },
    { "no-focus", nothing_to_add },
    { "icons", nothing_to_add },
    { "plugin windows", nothing_to_add },
    { "pieces", nothing_to_add },
    { "quiet", nothing_to_add },
} };

}

std::span<StartupStep const> startup_step_table() { return STARTUP_STEPS; }

void startup_steps(AppHandle app, std::span<StartupStep const> steps)
{
    for (auto const& step : steps) {
        if (auto done = step.run(app); !done)
            KY_WARN("Could not add the KWin {} rule: {}", step.name, done.error().message());
    }
}

Result<void> start_startup_steps_thread(AppHandle app)
{
    // The detached thread may outlive this call, so it captures the handle by value; the table it
    // walks has static storage.
    return blocking::start_detached_thread("startup-steps", [app] { startup_steps(app, startup_step_table()); });
}

blocking::PeriodicThread::Next entry_ledger_pass(combat::DataStorage& store, std::filesystem::path const& ledger_file)
{
    history::save_entry_ledger(store, ledger_file);
    return blocking::PeriodicThread::Next::Continue;
}

Result<std::unique_ptr<blocking::PeriodicThread>> start_entry_ledger_loop(std::shared_ptr<combat::DataStorage> store, std::filesystem::path ledger_file)
{
    // The closure owns the store share and the path, and each pass borrows both from it.
    return blocking::PeriodicThread::start("entry-ledger", ENTRY_LEDGER_PERIOD,
        [store = std::move(store), ledger_file = std::move(ledger_file)] { return entry_ledger_pass(*store, ledger_file); });
}

void refresh_character_sheets(combat::DataStorage& store, std::filesystem::path const& sheets_file)
{
    SheetReadings readings(store);
    // The sheets live in one process-wide object, so each call builds on what earlier calls left
    // there, while `readings` is made anew.
    auto& sheets = character_sheets::SheetStore::process_store();
    // The clock is unsigned and the sheets take a signed time. Clamping first keeps a value of
    // 2^63 or more at the signed maximum instead of letting it turn negative.
    sheets.update(readings, static_cast<std::int64_t>(std::min<std::uint64_t>(unix_time_ms(), std::numeric_limits<std::int64_t>::max())));
    sheets.save(sheets_file);
}

blocking::PeriodicThread::Next character_sheets_pass(combat::DataStorage& store, std::filesystem::path const& sheets_file)
{
    refresh_character_sheets(store, sheets_file);
    return blocking::PeriodicThread::Next::Continue;
}

Result<std::unique_ptr<blocking::PeriodicThread>> start_character_sheets_loop(std::shared_ptr<combat::DataStorage> store, std::filesystem::path sheets_file)
{
    return blocking::PeriodicThread::start("character-sheets", CHARACTER_SHEETS_PERIOD,
        [store = std::move(store), sheets_file = std::move(sheets_file)] { return character_sheets_pass(*store, sheets_file); });
}

void load_plugins_thread(AppHandle app, plugins::PluginHost& host)
{
    auto const started = monotonic_ms();
    host.load_all();
    KY_INFO("Plugins: checked and loaded in {} ms", monotonic_ms() - started);
    // The windows are built on the UI thread, from the host the program registered.
    app.shell.post([app] { windows::open_plugin_windows(app, app.shell.state().get<plugins::PluginHost>().get()); });
}

Result<void> start_load_plugins_thread(AppHandle app, std::shared_ptr<plugins::PluginHost> host)
{
    // The captured share keeps the host alive until loading ends, whatever other owners do
    // meanwhile.
    return blocking::start_detached_thread("plugins-start", [app, host = std::move(host)] { load_plugins_thread(app, *host); });
}

void reopen_details_later(AppHandle app, std::uint64_t monitor)
{
    app.runtime.post_at(app.runtime.now() + REOPEN_DETAILS_DELAY, [app, monitor] {
        // A monitor that is gone leaves the details window closed until asked for.
        if (auto opened = open_details_on_monitor(app, monitor, windows::MonitorChoice::FromSetting); !opened)
            KY_WARN("details window reopen failed: {}", opened.error().message());
    });
}

void show_meter_later(AppHandle app)
{
    // Two hops: the runtime only waits out the delay, then the inner post moves the window work to
    // the UI thread.
    app.runtime.post_at(app.runtime.now() + SHOW_METER_DELAY, [app] {
        app.shell.post([app] { windows::show_meter_if_nothing_else(app); });
    });
}

}
