#pragma once

#include "shell/types.h"
#include "windows/context.h"

#include <optional>

// Every 5 s the places of the meter and the tool windows are written to the
// settings, so that they reopen where the user left them whichever way the
// program ends.
namespace ky::windows {

// The meter's place as this recording last wrote it (none before the first).
struct RecordedMeterPlace {
    std::optional<shell::Point> place;
};

// One recording: the meter's outer position (physical pixels) goes to
// "window.x" and "window.y" unless it cannot be read or either coordinate is
// below -9999 (a minimised window); when it differs from the last one written
// and the kept meter height is above 0, that height goes to "window.h". Then
// the places of "details", "settings" and "history" are stored, in that order.
// Nothing before the application state is registered. Any thread: on the UI
// thread the shell's calls run in place.
void record_window_places(Context context, RecordedMeterPlace& recorded);

// Runs record_window_places on the runtime every 5 s, the first 5 s after the
// call, for the rest of the process.
void start_window_place_recording(Context context);

}
