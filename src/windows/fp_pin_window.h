#pragma once

#include "windows/context.h"

// The flight-power pin: the small window "fp-pin" over the game's flight gauge.
namespace ky::windows {

// Gives the pin, when it is open, its pointer rule again.
void apply_fp_pin_click_through(Context const& context);

}
