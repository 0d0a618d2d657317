#pragma once

#include <string_view>

namespace ky::app {

// A start-up step, thread or timer whose operation a later part of the program
// builds: logs INFO "{what} is not built yet" and returns, so start-up goes on.
void not_built_yet(std::string_view what);

}
