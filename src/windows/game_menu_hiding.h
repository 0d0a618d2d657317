#pragma once

#include "windows/context.h"

// The overlays go while a game menu is open, when the user asks for it
// (dpsMeter.hideForGameMenus), and come back when it closes. The game-menu
// watcher decides whether a menu is open; this hides and shows our windows.
namespace ky::windows {

// True exactly when a game menu is open, the window state is registered, the
// setting dpsMeter.hideForGameMenus is exactly "true" and the layout is not
// being edited. Any thread.
bool game_menu_hiding_enabled(Context context);

// Makes the overlays match game_menu_hiding_enabled. Hiding: every visible
// window that takes part in the layout (takes_part_in_layout) goes unless its
// plugin keeps it in menus, and gets the game-menu reason on the desk (every
// call hides and adds it again). Otherwise the reason is dropped from every
// window; those left with no reason to hide that still exist come back on top
// without the focus, and the overlays' pointer behaviour is applied again (the
// meter's click-through, the widgets' locks). UI thread, so calls from the
// watcher and from the settings are ordered.
void apply_game_menu_hiding(Context context);

}
