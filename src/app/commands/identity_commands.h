#pragma once

#include "app/commands/command.h"

// Who the local player is and how the fight is shown: the local actor and
// nickname, the target mode, exporting and resetting the current fight.
// Each reads its arguments from the call and answers its reply exactly once.
namespace ky::app::commands {

void bind_local_actor_id(Call& call);
void bind_local_nickname(Call& call);
void export_fight_json(Call& call);
void reset_combat(Call& call);
void set_character_name(Call& call);
void set_target_mode(Call& call);

}
