#pragma once

#include "app/commands/command.h"

// The floating numbers' commands: their page fits and drags its window and
// asks for the player's class, the Settings page asks for a preview.
// Synchronous: each runs on the UI thread and answers at once.
namespace ky::app::commands {

// Every numbers page draws sample hits for 10 s; null.
void damage_numbers_preview(Call& call);
// The local player's class as the first two digits of its skill codes (11 to
// 19), or null while the class is not known.
void damage_numbers_class(Call& call);
// { width, height, shiftX?, shiftY? }: sizes and moves the numbers' window
// (windows::fit_damage_numbers); from any other window nothing. Null.
void damage_numbers_fit(Call& call);
// A drag of the numbers' window while the layout is edited; null.
void damage_numbers_drag(Call& call);

}
