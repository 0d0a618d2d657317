#pragma once

#include "config/settings.h"
#include "windows/context.h"
#include "windows/window_labels.h"

#include <optional>
#include <string>

// The meter window `main` as the user switches it on and off (settings page,
// tray, hotkey, the pages' meter buttons) and as the program's own rules show it
// again. The user's wish is dpsMeter.showMeter: switched off exactly when it is
// "false" (no trimming, no case folding); only apply_meter_shown writes it.
// Requests to the shell that fail change nothing and are not reported. Any
// thread unless said otherwise.
namespace ky::windows {

// Whether the stored wish keeps the meter on: every value but exactly "false".
bool meter_wanted(config::Settings const& settings);
// The same for the program: true while the window state is not registered.
bool meter_wanted(Context context);

// Stores dpsMeter.showMeter ("true"/"false") when the window state is registered, shows
// the meter window on top without taking the focus (show_meter_window) or hides
// it at once, and tells every window "meter-shown" with the flag (also when the
// meter window does not exist). Cannot fail.
void apply_meter_shown(Context context, bool shown);

// Shows the meter on top of the others without taking the focus (keep-above,
// then a raise), then sends "force-resize" (null) so that the page measures
// itself again. Leaves the stored wish alone. Cannot fail.
void show_meter_window(Context context);

// The label of the meter when it should be on screen and is not: the window
// exists, the wish keeps it on, and it is hidden or minimised (a visibility
// that cannot be read is judged by the minimised test alone; a failed
// minimised query counts as not minimised). Else none.
std::optional<std::string> hidden_meter_window(Context context);

// The tray's, the toggle hotkey's and the tray icon's switch: a meter that is
// wanted but not on screen comes back without touching the wish; otherwise the
// wish flips through apply_meter_shown.
void toggle_meter(Context context);

// Whether the user still sees something of the program without the window
// `leave_out`: a tray icon that a tray host shows, a meter that is switched on,
// or a visible plugin window ("plugin-" and an id) or dock ("plugins-dock").
// A failed visibility query counts as not visible.
bool other_surface_visible(Context context, std::string const& leave_out);

// UI thread, 8 s after a start with the meter switched off: shows the meter
// (apply_meter_shown true) unless another surface is visible, so that the
// program is never left running with nothing on screen.
void show_meter_if_nothing_else(Context context);

// The meter page's readiness: a switched-off meter stays hidden once its page
// has loaded. Only for the window `main` with the window state registered and the wish
// exactly "false"; never shows anything.
void apply_start_visibility(Context context, std::string const& caller);

// A second start of the program: the running meter shows itself instead; the
// second start's arguments are ignored. UI thread.
void on_second_instance(Context context);

}
