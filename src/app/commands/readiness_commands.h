#pragma once

#include "app/commands/command.h"

// The commands with which pages report their window ready, close their tool
// windows and list the monitors. Synchronous: each runs on the UI thread and
// answers at once; the window requests they make are carried out after.
namespace ky::app::commands {

void main_window_ready(Call& call);
void tool_window_ready(Call& call);
void details_window_ready(Call& call);
void close_details_window(Call& call);
void close_settings_window(Call& call);
void close_tool_window(Call& call);
void list_monitors(Call& call);

}
