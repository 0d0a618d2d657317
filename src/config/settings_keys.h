#pragma once

#include <string>
#include <string_view>

// The name of every setting the program reads or writes, spelt once. Each
// constant is a character array like the literal it stands for, so it goes
// wherever the literal went (a `std::string_view`, a `+` with a `std::string`).
// The keys made per plugin or widget are built by the functions at the end.
// Pure; any thread.
namespace ky::settings_keys {

// The meter window.
inline constexpr char const SHOW_METER[] = "dpsMeter.showMeter";
// The meter's edge that stays put when its height changes: "middle", "bottom", else the top.
inline constexpr char const METER_ANCHOR[] = "dpsMeter.meterAnchor";
inline constexpr char const OVERLAY_LOCKED[] = "dpsMeter.overlayLocked";
inline constexpr char const UPDATE_RATE_MS[] = "dpsMeter.updateRateMs";
// Seconds without combat after which the meter hides.
inline constexpr char const HIDE_OUT_OF_COMBAT[] = "dpsMeter.hideOutOfCombat";
// The meter's "All Targets" are the targets hit within this many milliseconds.
inline constexpr char const ALL_TARGETS_WINDOW_MS[] = "dpsMeter.allTargetsWindowMs";
inline constexpr char const DETAILS_MONITOR[] = "dpsMeter.detailsMonitor";

// Following the game.
// The meter hides while another program than the game is in front.
inline constexpr char const AUTO_HIDE_METER[] = "dpsMeter.autoHideMeter";
inline constexpr char const HIDE_WHEN_GAME_CLOSED[] = "dpsMeter.hideWhenGameClosed";
// The meter hides while the player is in no party.
inline constexpr char const HIDE_WHEN_SOLO[] = "dpsMeter.hideWhenSolo";
// The program quits when the game it saw running has closed.
inline constexpr char const CLOSE_WITH_GAME[] = "dpsMeter.closeWithGame";
inline constexpr char const HIDE_FOR_GAME_MENUS[] = "dpsMeter.hideForGameMenus";

// The overlays and layout editing.
inline constexpr char const DAMAGE_NUMBERS[] = "dpsMeter.damageNumbers";
inline constexpr char const DAMAGE_NUMBERS_PLACE[] = "dpsMeter.damageNumbersPlace";
// The flight-power pin in its detailed size.
inline constexpr char const FP_DETAILED[] = "dpsMeter.fpDetailed";
inline constexpr char const FP_PIN_PLACE[] = "dpsMeter.fpPinPlace";
inline constexpr char const LAYOUT_SNAP[] = "dpsMeter.layoutSnap";
inline constexpr char const LAYOUT_GRID[] = "dpsMeter.layoutGrid";

// The program's own hotkeys.
inline constexpr char const GLOBAL_HOTKEYS[] = "dpsMeter.globalHotkeys";
// The key that resets the meter.
inline constexpr char const RELOAD_HOTKEY[] = "dpsMeter.hotkey";
inline constexpr char const TOGGLE_WINDOW_HOTKEY[] = "dpsMeter.toggleWindowHotkey";
inline constexpr char const LOCK_HOTKEY[] = "dpsMeter.lockHotkey";
inline constexpr char const LAYOUT_HOTKEY[] = "dpsMeter.layoutHotkey";
inline constexpr char const PLUGIN_WINDOWS_HOTKEY[] = "dpsMeter.pluginWindowsHotkey";

// Training.
inline constexpr char const TRAIN_TIME_LIMIT_MS[] = "dpsMeter.trainTimeLimitMs";
// A training hit this many milliseconds after the last one starts a new attempt.
inline constexpr char const TRAIN_AUTO_RESET_MS[] = "dpsMeter.trainAutoResetMs";

// Capture, diagnostics and the program.
inline constexpr char const AUTO_DETECT_DEVICE[] = "dpsMeter.autoDetectDevice";
inline constexpr char const MANUAL_DEVICE[] = "dpsMeter.manualDevice";
// The meter reads a mirrored copy of the traffic of a game that runs elsewhere.
inline constexpr char const MIRRORED_CAPTURE[] = "dpsMeter.mirroredCapture";
inline constexpr char const SAVE_RAW_PACKETS[] = "dpsMeter.saveRawPackets";
inline constexpr char const DEBUG_LOGGING_ENABLED[] = "dpsMeter.debugLoggingEnabled";
inline constexpr char const WATCHDOG_ENABLED[] = "dpsMeter.watchdogEnabled";
// The program restarts itself with the capture right at start.
inline constexpr char const RUN_AS_ADMIN[] = "dpsMeter.runAsAdmin";
inline constexpr char const LANGUAGE[] = "dpsMeter.language";
inline constexpr char const HISTORY_LIMIT[] = "dpsMeter.historyLimit";
inline constexpr char const DETAILS_SCREENSHOT_FOLDER[] = "dpsMeter.detailsScreenshotFolder";
// The screenshot folder's former key, moved to DETAILS_SCREENSHOT_FOLDER at start.
inline constexpr char const SCREENSHOT_FOLDER_PICKED[] = "dpsMeter.screenshotFolderPicked";
// The player's server as last seen, told to plugins before the game says it.
inline constexpr char const LAST_OWN_SERVER[] = "dpsMeter.lastOwnServer";

// Plugins. The lists are JSON arrays of plugin ids (developer folders for
// DEV_PLUGINS).
inline constexpr char const PLUGIN_DEV_MODE[] = "dpsMeter.pluginDevMode";
inline constexpr char const DEV_PLUGINS[] = "dpsMeter.devPlugins";
inline constexpr char const PLUGINS_DISABLED[] = "dpsMeter.pluginsDisabled";
// The plugins shown in a window of their own rather than in the dock.
inline constexpr char const PLUGINS_OWN_WINDOW[] = "dpsMeter.pluginsOwnWindow";
inline constexpr char const PLUGINS_HIDE_CLOSED[] = "dpsMeter.pluginsHideClosed";
inline constexpr char const PLUGINS_HIDE_UNFOCUSED[] = "dpsMeter.pluginsHideUnfocused";
inline constexpr char const PLUGINS_SHOW_IN_MENUS[] = "dpsMeter.pluginsShowInMenus";
// A JSON object of plugin id -> "shown" or "hidden".
inline constexpr char const PLUGIN_WINDOWS[] = "dpsMeter.pluginWindows";
// The docked plugins that were shown when the dock was closed, shown again when it opens.
inline constexpr char const PLUGIN_DOCK_CLOSED_WITH[] = "dpsMeter.pluginDockClosedWith";
// Widgets hide with the plugin windows on the plugin-windows hotkey.
inline constexpr char const PLUGIN_WINDOWS_HIDE_PINS[] = "dpsMeter.pluginWindowsHidePins";
// The player's choices of plugin hotkeys.
inline constexpr char const PLUGIN_HOTKEYS[] = "dpsMeter.pluginHotkeys";
inline constexpr char const PLUGIN_THEME[] = "dpsMeter.pluginTheme";

// The keys kept per plugin window (by its place key) and per widget; each
// begins with its prefix.
inline constexpr char const PLUGIN_WINDOW_PLACE_PREFIX[] = "dpsMeter.pluginWindow.";
inline constexpr char const PLUGIN_WINDOW_SIZE_PREFIX[] = "dpsMeter.pluginWindowSize.";
inline constexpr char const PLUGIN_WIDGET_PLACE_PREFIX[] = "dpsMeter.pluginWidget.";
inline constexpr char const PLUGIN_WIDGET_SIZE_PREFIX[] = "dpsMeter.pluginWidgetSize.";
inline constexpr char const PLUGIN_WIDGETS_LOCKED_PREFIX[] = "dpsMeter.pluginWidgetsLocked.";

// The kept place "x,y" of the plugin window with `place_key`.
inline std::string plugin_window_place(std::string_view place_key) { return std::string(PLUGIN_WINDOW_PLACE_PREFIX).append(place_key); }

// The kept size "width,height" of the plugin window with `place_key`.
inline std::string plugin_window_size(std::string_view place_key) { return std::string(PLUGIN_WINDOW_SIZE_PREFIX).append(place_key); }

// The kept place "x,y" of widget `name` of `plugin`.
inline std::string plugin_widget_place(std::string_view plugin, std::string_view name)
{
    return std::string(PLUGIN_WIDGET_PLACE_PREFIX).append(plugin).append(".").append(name);
}

// The kept size "width,height,unix seconds" of widget `name` of `plugin`.
inline std::string plugin_widget_size(std::string_view plugin, std::string_view name)
{
    return std::string(PLUGIN_WIDGET_SIZE_PREFIX).append(plugin).append(".").append(name);
}

// Whether the widgets of `plugin` are locked ("true").
inline std::string plugin_widgets_locked(std::string_view plugin) { return std::string(PLUGIN_WIDGETS_LOCKED_PREFIX).append(plugin); }

} // namespace ky::settings_keys
