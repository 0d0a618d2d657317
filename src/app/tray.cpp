#include "app/tray.h"

namespace ky::app::tray {

void create(AppHandle) { }

bool present(AppHandle app) { return app.shell.tray_shown(); }

void refresh_menu(AppHandle) { }

}
