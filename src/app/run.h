#pragma once

namespace ky::app {

// The program: logging first, then the application-data folder and the settings.
// Returns the process exit code. Main thread only.
int run(int argc, char** argv);

}
