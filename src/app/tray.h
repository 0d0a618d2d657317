#pragma once

#include "app/app_handle.h"

// The tray icon: a way to the meter that does not depend on any of its windows.
namespace ky::app::tray {

// Creates the icon once during setup; a failure is logged and the program goes on without it.
void create(AppHandle app);

// Whether a tray host shows the icon, so that the user can reach the meter through it.
bool present(AppHandle app);

// Rebuilds the menu in the current language; a failure keeps the old menu.
void refresh_menu(AppHandle app);

}
