#pragma once

#include "app/commands/command.h"

#include <string_view>

// The commands about the application as a whole: its version and the parts this
// build has, quitting, links, the capture right and the hotkeys' status.
namespace ky::app::commands {

// `get_app_version`: "1.0.0". UI thread.
void get_app_version(Call& call);

// `build_features`: the optional parts of this build (no online features). UI thread.
void build_features(Call& call);

// `quit_app`: the orderly quit (the queued fights and the fight in progress saved,
// the settings flushed, exit code 0). Answers null first; the pages do not wait for
// it. UI thread.
void quit_app(Call& call);

// Whether `open_url` may hand `url` to the desktop: at most 2,048 bytes of valid
// UTF-8 without control characters, white space or backslashes; http or https
// (any case) with a host part holding no "@", or mailto with something after it.
// Any thread.
bool url_may_open(std::string_view url);

// `open_url`: opens an allowed link (url_may_open and the shell's own link rule)
// as sent, through the shell's opener, and answers null; a refused link is logged
// at WARN and rejected with "open_url: refused a link that isn't http(s) or
// mailto" (tel: links stay with the framework's own link opener). UI thread.
void open_url(Call& call);

// `open_share_preview`: opens <data>/share-preview in the desktop's file
// manager; it takes no path, so a page cannot have anything else opened.
// Answers null, also when the desktop cannot (logged at WARN). UI thread.
void open_share_preview(Call& call);

// `is_admin`: whether the process holds the capture right. UI thread.
void is_admin(Call& call);

// `get_hotkey_status`: a copy of the hotkeys' status map. UI thread.
void get_hotkey_status(Call& call);

// `open_desktop_shortcuts`: the hotkeys are set in the meter's Settings here, so
// it always rejects (once the hotkey state is registered). UI thread.
void open_desktop_shortcuts(Call& call);

// `set_run_as_admin`: stores the choice; "on" without the capture right restarts
// the meter with it (restart_as_admin, on a pool thread). Runs inside its task.
void set_run_as_admin(Call& call);

}
