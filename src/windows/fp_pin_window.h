#pragma once

#include "base/result.h"
#include "shell/types.h"
#include "windows/context.h"

#include <string>

// The flight-power pin: the small window "fp-pin" over the game's flight gauge.
// It takes the pointer (so it can be dragged) only while its page shows
// something and the overlay does not count as locked.
namespace ky::windows {

// Opens the pin, or, when it is open, only gives it its pointer rule again
// (its size and place stay). A new pin never takes the focus, comes at the
// size dpsMeter.fpDetailed asks for and at the place dpsMeter.fpPinPlace keeps.
// Fails only with the text of a failed build. Any thread.
Result<void> show_fp_pin(Context context);
// Asks the shell to close the pin when it is open. Any thread.
void close_fp_pin(Context context);

// Gives the pin, when it is open, its pointer rule again.
void apply_fp_pin_click_through(Context const& context);
// Sizes an open pin by dpsMeter.fpDetailed. Any thread.
void apply_fp_pin_size(Context context);
// Keeps where the pin was moved (outer corner, physical pixels) as dpsMeter.fpPinPlace.
void store_fp_pin_place(Context context, shell::Point place);
// The pin's page reports whether it shows something: only a call from the pin
// itself counts, and the report is kept on the window desk (Desk::fp_pin_shown)
// for this pin and the next. Any thread.
void set_fp_pin_shown(Context context, std::string const& caller, bool shown);
// A press on the pin's page hands the window to the window manager's drag,
// unless the overlay counts as locked; only a call from the pin itself counts.
void drag_fp_pin(Context context, std::string const& caller);

}
