#pragma once

#include "windows/context.h"

// The floating damage numbers: the window "damage-numbers" over the game.
namespace ky::windows {

// Gives the numbers' window, when it is open, its pointer rule again.
void apply_damage_numbers_click_through(Context const& context);

}
