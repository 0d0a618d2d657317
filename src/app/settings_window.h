#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "windows/watch_thread.h"
#include "windows/watched_labels.h"

#include <string>
#include <string_view>

// Opening the Settings window, or bringing the open one forward, and opening
// it at a section. A page that is still loading finds its section in the
// hand-over slot; an open one is told by event.
namespace ky::app {

// A settings section name: 1 to 24 bytes, each a-z or "-". Pure.
bool is_settings_section(std::string_view name);

// Builds the Settings window when there is none (its result is the result);
// otherwise shows it on top without activation, starts its focus watch, gives
// it the focus and sends it "settings-shown", whose failures are ignored. Any
// thread but the UI thread.
Result<void> show_settings(AppHandle app);
Result<void> show_settings(AppHandle app, windows::FocusWatchLabels& labels, windows::WatchEnv const& env);

// Refuses a name that is no section with "not a section" and does nothing
// else; otherwise sends "settings-section" to the open window, or keeps the
// name for the window's page (replacing a kept one), then shows Settings. Any
// thread but the UI thread.
Result<void> open_settings_at(AppHandle app, std::string const& section);
Result<void> open_settings_at(AppHandle app, std::string const& section, windows::FocusWatchLabels& labels, windows::WatchEnv const& env);

}
