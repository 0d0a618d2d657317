#pragma once

#include "app/app_handle.h"
#include "base/result.h"

namespace ky::elevation {
class Launcher;
}

namespace ky::app {

// The launcher restarts of this process go through: the handle's, else the system's.
elevation::Launcher& restart_launcher(AppHandle app);

// Turns run as administrator on from a running meter. Already holding the capture
// right: stores dpsMeter.runAsAdmin "true" (once the application state is
// registered) and answers true; nothing restarts. Otherwise the executable is
// given the right through the prompt, and the program is started again with
// "--after" and this process's id: then "true" is stored, INFO "Restarting as
// administrator" is logged, the shell is asked to exit with code 0 (the exit hook
// saves) and the answer is true. A dismissed or unauthorised prompt answers false
// and stores nothing (INFO); any other failure answers its text and stores
// nothing (WARN with the text).
// Blocks while the prompt is open: a pool thread, never the UI thread.
Result<bool> restart_as_admin(AppHandle app);

}
