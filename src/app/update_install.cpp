#include "app/update_install.h"

#include "app/not_built.h"

namespace ky::app {

// The download and the installer are built beside the update check; until then an
// accepted update only says so.
void update_install_task(AppHandle, std::string, std::string) { not_built_yet("The update download"); }

}
