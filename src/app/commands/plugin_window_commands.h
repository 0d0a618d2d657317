#pragma once

#include "app/commands/command.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

// What a plugin page asks of its own window or dock tab (close it, show or hide
// it, fit it to its content) and the Settings page's hiding rules. Each reads
// its parameters in order, the first failure rejecting the call, and answers
// exactly once. The window requests reach the UI thread through the shell.
namespace ky::app::commands {

// The bodies of the inline commands plugin_close and plugin_window.
Result<nlohmann::json> close_calling_plugin(Call const& call);
Result<nlohmann::json> show_calling_plugin(Call const& call);

void plugin_set_hide(Call& call);
void plugin_window_fit(Call& call);

}
