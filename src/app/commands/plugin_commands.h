#pragma once

#include "app/commands/command.h"

// The plugin, widget and dock commands served by the plugin host: a plugin's
// greeting, log lines, storage, screenshots, widgets, turning plugins on and
// off, the dock, and the catalogue that this offline build does not have. The
// dispatcher calls each inside a task on the async runtime; each reads its
// parameters in order, the first failure rejecting the call, and answers
// exactly once.
namespace ky::app::commands {

void plugin_log(Call& call);
void plugin_storage_get(Call& call);
void plugin_screenshot(Call& call);
void plugin_fps_admin(Call& call);
void plugin_abyss_siege(Call& call);
void plugin_boss_timers(Call& call);
void plugin_hello(Call& call);
void plugin_widget_open(Call& call);
void plugin_open(Call& call);
void plugin_set_docked(Call& call);
void plugin_set_enabled(Call& call);
void plugin_set_dev_mode(Call& call);
void plugin_add_folder(Call& call);
void plugin_check_updates(Call& call);
void dock_toggle(Call& call);
// The dock's close button, answered inside the command entry; cannot fail.
void dock_close(Call& call);
void plugin_install(Call& call);
void plugin_catalog(Call& call);
void plugin_offer_updates(Call& call);

}
