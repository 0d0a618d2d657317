#pragma once

#include "app/app_handle.h"
#include "blocking/periodic_thread.h"

#include <memory>

// The watchers of the desktop that tell the plugins and the overlays what
// they found: the game-menu watcher and the PC-clock watch. Any thread.
namespace ky::app {

// Starts the game-menu watcher (thread "game-menus"): a change of the menus-open
// flag hides or shows the overlays on the UI thread, a published menu state
// goes to the plugins. The answer (null when none started) stops it when
// destroyed.
std::unique_ptr<blocking::PeriodicThread> start_game_menu_watcher(AppHandle app);

// Starts the PC-clock watch on the async runtime: a changed clock payload goes
// to the plugins as the event "clock", then to every widget window.
void start_pc_clock_watch(AppHandle app);

// Hides or shows the overlays for the game menus on the UI thread (after
// dpsMeter.hideForGameMenus changed). Any thread; never waits.
void post_game_menu_hiding(AppHandle app);

}
