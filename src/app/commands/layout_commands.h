#pragma once

#include "app/commands/command.h"

// The layout bar's commands: its options (snapping and the grid), locking the
// meter and every plugin's widgets together, and ending layout editing. All but
// layout_options answer only the meter, the settings, the bar itself and the
// plugin dock ("not from this window" elsewhere), after their arguments are
// read. Synchronous: each runs on the UI thread and answers at once.
namespace ky::app::commands {

void layout_options(Call& call);
void layout_set_options(Call& call);
void layout_lock_all(Call& call);
void layout_all_locked(Call& call);
void layout_edit_stop(Call& call);

}
