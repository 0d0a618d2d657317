#include "windows/fp_pin_window.h"

namespace ky::windows {

void apply_fp_pin_click_through(Context const&) { }

}
