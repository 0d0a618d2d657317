#pragma once

#include "app/commands/command.h"

// The fight views the pages ask for: the live snapshot, the details context,
// a fight's buffs and a skill's details. The dispatcher calls each inside a
// task on the async runtime (never on the UI thread); each hands its slow work
// to the worker pool and answers its reply exactly once, perhaps from there.
namespace ky::app::commands {

void get_details_context(Call& call);
void get_dps_snapshot(Call& call);
void get_fight_buffs(Call& call);
void get_skill_details(Call& call);

}
