#pragma once

#include "app/commands/command.h"

// The commands answered inside the dispatcher: short bodies on the UI thread
// that read the core's own state (the last ping, the game-menu elevation
// reading, the two hand-over slots, two fixed answers of this build) and the
// plugin-window and dock operations the plugin pages call most often. Each
// reads its parameters in order (injected ones first), the first failure
// rejecting the call, and answers exactly once. UI thread.
namespace ky::app::commands {

void get_ping(Call& call);
void compositor_resize_supported(Call& call);
void discord_activity_available(Call& call);
void game_menus_alt_readable(Call& call);
void take_settings_section(Call& call);
void take_pending_details_request(Call& call);
void dock_hello(Call& call);
void dock_fold(Call& call);
void plugin_close(Call& call);
void plugin_window(Call& call);
void plugin_uninstall(Call& call);
void plugin_debug_frame(Call& call);
void layout_toggle_widget_lock(Call& call);

}
