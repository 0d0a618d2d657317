#pragma once

#include "app/commands/command.h"

// The Settings page's plugin hotkeys: the rows, one choice set or cleared, and
// every choice dropped. Each answers with the rows after its change and, when it
// changed the choices, registers the hotkeys again. Plugin windows may not call
// them. They run inside the command entry.
namespace ky::app::commands {

void plugin_hotkeys(Call& call);
void plugin_hotkey_set(Call& call);
void plugin_hotkeys_reset(Call& call);

}
