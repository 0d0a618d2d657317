#pragma once

#include "app/commands/command.h"

// The plugin, widget and dock commands served by the plugin host: a plugin's
// greeting, log lines, storage, widgets, turning plugins on and
// off, the dock, and the catalogue that this offline build does not have. The
// dispatcher calls most inside a task on the async runtime; each reads its
// parameters in order, the first failure rejecting the call, and answers
// exactly once.
namespace ky::app::commands {

// plugin_log {plugin?, message}: one line of the calling plugin's text in the
// log, within its allowance; a widget writes for its plugin. Null, also when
// the line was dropped.
void plugin_log(Call& call);

// The calling plugin's own storage, for a plugin holding "storage". Storage
// files are small, so both run inside the command entry (synchronous).
// plugin_storage_get {plugin?, key}: the stored text, or null when there is no
// readable value. plugin_storage_set {plugin?, key, value}: null once stored,
// or deleted when the value is "null".
void plugin_storage_get(Call& call);
void plugin_storage_set(Call& call);

// plugin_alive {plugin?}: the calling plugin's page answered the watchdog's
// clock now. Synchronous.
void plugin_alive(Call& call);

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
