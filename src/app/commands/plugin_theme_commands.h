#pragma once

#include "app/commands/command.h"

// The colours the Settings window hands to plugin pages. Synchronous: reads
// its arguments, runs and answers exactly once inside the command entry.
namespace ky::app::commands {

// set_plugin_theme {theme}: keeps the checked colours as compact lower-case
// JSON in dpsMeter.pluginTheme and tells the plugin pages, only when the kept
// text changes. Rejects "not a theme" and "not ready"; answers null.
void set_plugin_theme(Call& call);

}
