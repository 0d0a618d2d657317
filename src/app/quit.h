#pragma once

#include "app/app_handle.h"
#include "shell/window_event.h"

namespace ky::app {

// The orderly quit, for every way the user or a rule ends the program (quit
// command, tray, closing `main`, a quit signal): saves the queued fights, takes
// the fight in progress out of the combat store and saves it, writes the
// settings, and asks the shell to exit with code 0. Once it has begun the program
// does not return to normal running; it comes back to its caller only so that
// the shell's loop can end. Returns at once: the saves run as one job on the
// worker pool, never on the UI thread, and the exit follows them (also when the
// pool drops the job unrun). Only the first call saves; later ones do nothing.
// Any thread.
void flush_before_exit(AppHandle app);

// Flushes the settings store until everything is written; a failure logs WARN
// "Could not save final settings: {}" and the caller goes on. Nothing happens
// before the application state is registered. Any thread; writes to disk.
void save_final_settings(AppHandle app);

// The run-event hook "settings-persistence": on both exit events it saves the
// queued fights and flushes the settings. It never cancels the exit. UI thread.
void settings_persistence_event(AppHandle app, shell::RunEvent event);

}
