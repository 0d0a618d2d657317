#pragma once

#include "app/commands/command.h"

namespace ky::app::commands {

// `check_for_update` {ask}: checks the update site's signed manifest and answers
// {state, latest} (app/update_checking.h); `ask` absent or null asks the user
// before installing, false never asks. A build without an update key rejects
// "this build has no update key" without fetching. The dispatcher calls it inside
// a task on the async runtime; the question box runs on a pool thread.
void check_for_update(Call& call);

}
