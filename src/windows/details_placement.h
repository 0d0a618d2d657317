#pragma once

#include "base/result.h"
#include "windows/context.h"

#include <cstdint>
#include <optional>

// The details window on a chosen monitor: building or moving it so that it
// fills that monitor, and telling its page which monitor that is.
namespace ky::windows {

// How the details window comes to a monitor: chosen now by the user (it is
// moved there even when it has a saved place or exists), or from the setting
// (a saved place wins and an existing window keeps its place).
enum class MonitorChoice : std::uint8_t {
    Explicit,
    FromSetting,
};

// The monitor the details window was last put on, none at start and after it
// was opened at its usual place. Process-wide, not on the window desk: it
// is a hand-over from one opening to the details page's next readiness call,
// which no hiding or layout rule reads. Any thread.
std::optional<std::uint64_t> last_details_monitor();
void set_last_details_monitor(std::optional<std::uint64_t> index);

// Builds the details window over monitor `index` (logical place and size from
// its physical rectangle) or brings the existing one there, shows and focuses
// it. Fails with "no monitors reported", "monitor {index} is not connected" or
// the shell's text when the window cannot be built. Not on the UI thread while
// holding a lock the UI thread may need.
Result<void> open_details_on_monitor(Context context, std::uint64_t index, MonitorChoice choice);

// Sends "details-placed" {number, width, height, isPrimary} to the details
// window for monitor `index` (number counts from 1, the primary first); nothing
// when the monitor is not listed. Any thread.
void emit_details_placed(Context context, std::uint64_t index);

}
