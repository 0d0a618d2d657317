#pragma once

#include "app/app_handle.h"
#include "config/settings.h"

#include <optional>
#include <string>

// The meter window `main` as the user switches it on and off (settings page,
// tray, hotkey, the pages' meter buttons) and as the program's own rules show it
// again. The user's wish is dpsMeter.showMeter: switched off exactly when it is
// "false" (no trimming, no case folding); only apply_meter_shown writes it.
// Requests to the shell that fail change nothing and are not reported. Any
// thread unless said otherwise.
namespace ky::app {

inline constexpr char const* METER_LABEL = "main";

// Whether the stored wish keeps the meter on: every value but exactly "false".
bool meter_wanted(config::Settings const& settings);
// The same for the program: true while AppState is not registered.
bool meter_wanted(AppHandle app);

// Stores dpsMeter.showMeter ("true"/"false") when AppState is registered, shows
// the meter window on top without taking the focus (show_meter_window) or hides
// it at once, and tells every window "meter-shown" with the flag (also when the
// meter window does not exist). Cannot fail.
void apply_meter_shown(AppHandle app, bool shown);

// Shows the meter on top of the others without taking the focus (keep-above,
// then a raise), then sends "force-resize" (null) so that the page measures
// itself again. Leaves the stored wish alone. Cannot fail.
void show_meter_window(AppHandle app);

// The label of the meter when it should be on screen and is not: the window
// exists, the wish keeps it on, and it is hidden or minimised (a visibility
// that cannot be read is judged by the minimised test alone; a failed
// minimised query counts as not minimised). Else none.
std::optional<std::string> hidden_meter_window(AppHandle app);

// The tray's, the toggle hotkey's and the tray icon's switch: a meter that is
// wanted but not on screen comes back without touching the wish; otherwise the
// wish flips through apply_meter_shown.
void toggle_meter(AppHandle app);

// Whether the user still sees something of the program without the window
// `leave_out`: a tray icon that a tray host shows, a meter that is switched on,
// or a visible plugin window ("plugin-" and an id) or dock ("plugins-dock").
// A failed visibility query counts as not visible.
bool other_surface_visible(AppHandle app, std::string const& leave_out);

// UI thread, 8 s after a start with the meter switched off: shows the meter
// (apply_meter_shown true) unless another surface is visible, so that the
// program is never left running with nothing on screen.
void show_meter_if_nothing_else(AppHandle app);

// The meter page's readiness: a switched-off meter stays hidden once its page
// has loaded. Only for the window `main` with AppState registered and the wish
// exactly "false"; never shows anything.
void apply_start_visibility(AppHandle app, std::string const& caller);

// A second start of the program: the running meter shows itself instead; the
// second start's arguments are ignored. UI thread.
void on_second_instance(AppHandle app);

}
