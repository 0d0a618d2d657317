#pragma once

#include "app/commands/command.h"

// The plugin commands that reach past the plugin's own page or need services
// this offline build does not have: screenshots of the plugin's page, the
// frame-rate right and watch, and the boss timers, siege
// state and live boss updates of the online service. Each reads its
// parameters in order, the first failure rejecting the call, and answers
// exactly once.
namespace ky::app::commands {

// plugin_screenshot {plugin?, x, y, width, height, scale}: the calling
// plugin's page inside the rectangle (CSS pixels, scale its device pixel
// ratio), clamped to the page, saved as a new "{id}_%Y%m%d_%H%M%S.png" in the
// screenshot folder and put on the clipboard: {clipboard, file}. Needs
// "screenshot"; "not an area" for a rectangle that is not finite or under one
// pixel; "too many screenshots" while the plugin's last one is under way or
// after 10 in a minute. Asynchronous; the picture and the file on the pool.
void plugin_screenshot(Call& call);

// plugin_fps_admin {plugin?}: whether a right the meter could be given would let
// it read the game's frame rate. Here no right would (the reading stays
// "unsupported"), so a plugin holding "fps" is answered false at once, without a
// question, a password prompt or a restart.
void plugin_fps_admin(Call& call);

// plugin_fps_watch {plugin?, on}: the calling plugin (needing "fps") starts or
// stops watching the game's frame rate; answers {"fps", "state"} of the moment.
// Synchronous.
void plugin_fps_watch(Call& call);

// plugin_boss_timers and plugin_abyss_siege {plugin?, server}: after the
// calling plugin, its "feed:boss-timers" permission and the server id (1000 to
// 9999, else "not a server id"), "this meter is built without network
// features". Asynchronous.
void plugin_boss_timers(Call& call);
void plugin_abyss_siege(Call& call);

// plugin_boss_follow {server, bosses}: "live boss updates need the online
// build" once both arguments read. Synchronous.
void plugin_boss_follow(Call& call);

}
