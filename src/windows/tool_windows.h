#pragma once

#include "base/result.h"
#include "windows/context.h"

#include <string>

// Building the tool windows (settings, details, history and the per-fight
// details windows) at their kept places, and keeping them on top while the user
// works with them. Each builder is called only when no window with its label
// exists, fails with the shell's text when the window cannot be built, and
// sends no event. Any thread but the UI thread while holding a lock it needs.
namespace ky::windows {

// At its saved place (or centred by the shell), always 760 x 820.
Result<void> open_settings_window(Context context);

// At its saved place and size once the user has placed it, else centred on
// the meter's monitor.
Result<void> open_details_window(Context context);

// At its saved place and size, else centred on the meter's monitor.
Result<void> open_history_window(Context context);

// A per-fight window `label` ("details-" and an id) at the place all of them
// share, moved 34 pixels right and down for each one already open, back to
// none at every sixth.
Result<void> open_fight_window(Context context, std::string const& label);

// A tool window gained or lost the keyboard focus: gained puts it on top at
// once; lost starts the check that decides whether it stays there. Nothing
// when the window is gone. UI thread.
void delayed_window_action(Context context, std::string const& label, bool focused);

}
