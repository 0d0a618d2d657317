#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "blocking/periodic_thread.h"
#include "combat/store/data_storage.h"
#include "plugins/host/plugin_host.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

namespace ky::app {

// One step of the start-up steps thread: a rule for the desktop's window manager
// that succeeds or fails with a text.
struct StartupStep {
    std::string_view name;
    Result<void> (*run)(AppHandle app);
};

// The six steps, in the order they run: "above", "no-focus", "icons",
// "plugin windows", "pieces", "quiet". On this desktop each does nothing and
// succeeds.
std::span<StartupStep const> startup_step_table();

// Runs `steps` in order; a failing step logs WARN "Could not add the KWin {} rule: {}"
// and the next one runs. The start-up steps thread's body.
void startup_steps(AppHandle app, std::span<StartupStep const> steps);

// Starts the detached thread "startup-steps" over startup_step_table(); it ends
// after the last step. Fails with "failed to spawn thread". Any thread.
Result<void> start_startup_steps_thread(AppHandle app);

// One pass of the thread "entry-ledger": reads a pending ledger back once the
// local player is known, and writes entry_ledger.json when the ledger or the
// player changed (deletes it when there is no dungeon entry to keep). The loop
// never stops on its own.
blocking::PeriodicThread::Next entry_ledger_pass(combat::DataStorage& store, std::filesystem::path const& ledger_file);

// The thread "entry-ledger": entry_ledger_pass every 10 s, the first one 10 s
// after the start. The owner keeps it until the program ends. Any thread.
inline constexpr std::chrono::seconds ENTRY_LEDGER_PERIOD { 10 };
Result<std::unique_ptr<blocking::PeriodicThread>> start_entry_ledger_loop(std::shared_ptr<combat::DataStorage> store, std::filesystem::path ledger_file);

// Refreshes the kept character sheets from what the store learned about the
// local player and writes character_sheets.json when a sheet changed (or an
// earlier write failed). The thread "character-sheets" and the orderly quit.
void refresh_character_sheets(combat::DataStorage& store, std::filesystem::path const& sheets_file);

// One pass of the thread "character-sheets": refresh_character_sheets. The loop
// never stops on its own.
blocking::PeriodicThread::Next character_sheets_pass(combat::DataStorage& store, std::filesystem::path const& sheets_file);

// The thread "character-sheets": character_sheets_pass every 5 s, the first one
// 5 s after the start. Any thread.
inline constexpr std::chrono::seconds CHARACTER_SHEETS_PERIOD { 5 };
Result<std::unique_ptr<blocking::PeriodicThread>> start_character_sheets_loop(
    std::shared_ptr<combat::DataStorage> store, std::filesystem::path sheets_file);

// The body of the thread "plugins-start": loads the plugins, logs how long it
// took and has the UI thread open their windows.
void load_plugins_thread(AppHandle app, plugins::PluginHost& host);

// Starts the detached thread "plugins-start", which shares the host. Fails with
// "failed to spawn thread".
Result<void> start_load_plugins_thread(AppHandle app, std::shared_ptr<plugins::PluginHost> host);

// Once, 600 ms from now on the async runtime: opens the details window on
// monitor `monitor`; a failure logs WARN "details window reopen failed: {}".
// Any thread.
inline constexpr std::chrono::milliseconds REOPEN_DETAILS_DELAY { 600 };
void reopen_details_later(AppHandle app, std::uint64_t monitor);

// Once, 8 s from now on the async runtime: asks the UI thread to show the meter
// unless another of the program's surfaces is visible. Any thread.
inline constexpr std::chrono::seconds SHOW_METER_DELAY { 8 };
void show_meter_later(AppHandle app);

}
