#pragma once

#include "app/commands/command.h"

namespace ky::app::commands {

// `quit_app`: the orderly quit (the queued fights and the fight in progress saved,
// the settings flushed, exit code 0). Answers null first; the pages do not wait for
// it. UI thread.
void quit_app(Call& call);

}
