#pragma once

#include "windows/context.h"

#include <string>

// The plugin-windows hotkey on the desktop: one press hides every visible
// plugin window and the dock (and the widgets, when the player chose so), the
// next shows exactly those again (the shell brings each back where it was hidden); a press that hides nothing also brings the
// plugin pages back on screen and opens again the plugins the player closed.
// The windows the hotkey hid carry its reason on the desk (HideReason::
// PluginWindowsHotkey), and the desk says whether widgets that open meanwhile
// get it too.
namespace ky::plugins {
class PluginHost;
}

namespace ky::windows {

// One press; true when it showed windows again or found nothing to hide, false
// when it hid some. The widgets their plugin closed (that reason on the desk)
// stay hidden, and the game-closed rule keeps what it hides (`host` null: the
// dock holds no plugins). Without the window state registered nothing is known
// to hide: true. UI thread.
bool toggle_windows_by_hotkey(Context context, plugins::PluginHost const* host, bool include_widgets);

// Every visible plugin window, the dock and every visible widget back on
// screen, on top and without the focus.
void bring_back_on_screen(Context context);

// While the last press hid the widgets, a widget that opens or comes back hides
// at once and is kept for the next press: true. Else false and nothing done.
// Any thread.
bool hide_if_hotkey_hidden(Context context, std::string const& label);

// Opens again, in id order, the plugins the player closed that are loaded and
// turned on in `host`; the others stay for a later press. Reads the disk and
// waits for the UI thread: on the blocking pool.
void reopen_by_hotkey(Context context, plugins::PluginHost const& host);

}
