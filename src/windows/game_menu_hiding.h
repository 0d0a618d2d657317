#pragma once

#include "windows/context.h"

#include <string>
#include <vector>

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
// plugin keeps it in menus, and is remembered (every call hides and remembers
// again). Otherwise the remembered windows that still exist come back on top
// without the focus, and the overlays' pointer behaviour is applied again (the
// meter's click-through, the widgets' locks). The remembered list is one per
// process behind a lock, so calls from the watcher and from the settings are
// ordered. UI thread.
void apply_game_menu_hiding(Context context);

// The windows hidden for a menu and not brought back yet, in hiding order.
std::vector<std::string> hidden_for_game_menus();

}
