#pragma once

#include "app/commands/command.h"

#include <string>
#include <string_view>

namespace ky::app::commands {

// `log_from_ui` {message}: one line from a page into the program's log (and so into
// debug.log while that is on), for problems only a page can see. Reply null.
void log_from_ui(Call& call);

// The page's text as it is logged: its first 300 characters, every control character
// (below 32, and 127 to 159) a space, so one call is one line; malformed UTF-8 counts
// one replacement character per bad byte.
std::string ui_log_text(std::string_view message);

}
