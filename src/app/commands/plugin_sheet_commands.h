#pragma once

#include "app/commands/command.h"

// The kept character sheets as plugins read them. Synchronous: reads its
// arguments, runs and answers exactly once inside the command entry.
namespace ky::app::commands {

// plugin_character_sheets {plugin?}: every kept character sheet in its plugin
// form, for a calling plugin that holds "events:stats".
void plugin_character_sheets(Call& call);

}
