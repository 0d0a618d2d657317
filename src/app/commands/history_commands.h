#pragma once

#include "app/commands/command.h"

// The fight history commands: listing, loading, saving and deleting kept
// fights and the personal bests. The dispatcher calls each inside a task on the
// async runtime; each reads its parameters in order, the first failure
// rejecting the call, and answers exactly once.
namespace ky::app::commands {

void get_fight_history(Call& call);
void get_personal_bests(Call& call);
void load_fight(Call& call);
void save_fight(Call& call);
void delete_fight(Call& call);

}
