#include "windows/damage_numbers_window.h"

namespace ky::windows {

void apply_damage_numbers_click_through(Context const&) { }

}
