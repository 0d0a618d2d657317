#pragma once

#include "app/app_handle.h"
#include "platform/window_stack.h"
#include "window_diagnostics/window_diagnostics.h"

#include <chrono>
#include <string_view>

namespace ky::app {

inline constexpr std::chrono::seconds FIRST_WINDOW_SNAPSHOT_DELAY { 5 };
inline constexpr std::chrono::seconds WINDOW_SNAPSHOT_PERIOD { 120 };
inline constexpr std::string_view FIRST_WINDOW_SNAPSHOT_REASON = "5 s after start";
inline constexpr std::string_view PERIODIC_WINDOW_SNAPSHOT_REASON = "every 2 min (KYRDANE_DEBUG_LOG=1)";

// Whether the snapshots go on every two minutes after the first: only when the
// environment switch turned debug logging on, not the setting alone.
enum class WindowSnapshots : bool {
    Once,
    EveryTwoMinutes,
};

// The monitors and every window of the shell with their state on `desktop`. A
// query that fails leaves its fact unknown. UI thread: elsewhere each query
// waits for it.
window_diagnostics::Snapshot gather_window_facts(shell::Shell& shell, window_stack::Desktop& desktop);

// Writes one window snapshot to debug.log; gathers nothing while debug logging
// is off. UI thread.
void take_window_snapshot(shell::Shell& shell, std::string_view reason);

// The snapshots of a start with debug logging on: one 5 s after start, then,
// when asked, one every 2 minutes for the life of the process. Each waits on a
// runtime timer and is taken on the UI thread; while debug logging is off they
// write nothing, and the timers go on. Any thread.
void window_diagnostics_task(AppHandle app, WindowSnapshots snapshots);

}
