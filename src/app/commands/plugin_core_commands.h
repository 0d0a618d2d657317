#pragma once

#include "app/commands/command.h"

// The plugin commands answered at once from the core's own state: the colours
// the Settings window hands to plugin pages, and the kept character sheets a
// plugin may read. Synchronous: each reads its arguments, runs and answers
// exactly once inside the command entry.
namespace ky::app::commands {

// set_plugin_theme {theme}: keeps the checked colours as compact lower-case
// JSON in dpsMeter.pluginTheme and tells the plugin pages, only when the kept
// text changes. Rejects "not a theme" and "not ready"; answers null.
void set_plugin_theme(Call& call);

// plugin_character_sheets {plugin?}: every kept character sheet in its plugin
// form, for a calling plugin that holds "events:stats".
void plugin_character_sheets(Call& call);

}
