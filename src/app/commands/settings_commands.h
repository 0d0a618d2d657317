#pragma once

#include "app/commands/command.h"

// The settings the pages keep: reading them, changing one key, clearing them.
// Each reads its arguments from the call and answers its reply exactly once.
namespace ky::app::commands {

void clear_settings(Call& call);
void get_settings(Call& call);
void update_settings(Call& call);

}
