#pragma once

#include "base/guarded.h"
#include "shell/shell.h"
#include "windows/context.h"

#include <atomic>
#include <set>
#include <string>

// The plugin-windows hotkey on the desktop: one press hides every visible
// plugin window and the dock (and the widgets, when the player chose so), the
// next shows exactly those again (the shell brings each back where it was hidden); a press that hides nothing also brings the
// plugin pages back on screen and opens again the plugins the player closed.
// Window requests wait for the UI thread when called elsewhere, so nothing here
// asks the shell while holding the hidden set's lock.
namespace ky::windows {

// The windows the hotkey hid and will show again, and whether widgets that
// open meanwhile hide at once. Lives for the process.
struct HotkeyHidden {
    static HotkeyHidden& the();

    Guarded<std::set<std::string>> labels;
    std::atomic<bool> hides_new_windows { false };
};

// One press; true when it showed windows again or found nothing to hide, false
// when it hid some. `widget_closed` tells the widgets their plugin closed,
// which stay hidden. UI thread.
bool toggle_windows_by_hotkey(Context context, bool include_widgets, std::function<bool(std::string const&)> const& widget_closed,
    HotkeyHidden& hidden = HotkeyHidden::the());

// Every visible plugin window, the dock and every visible widget back on
// screen, on top and without the focus.
void bring_back_on_screen(Context context);

// While the last press hid the widgets, a widget that opens or comes back hides
// at once and is kept for the next press: true. Else false and nothing done.
bool hide_if_hotkey_hidden(shell::Shell& shell, std::string const& label, HotkeyHidden& hidden = HotkeyHidden::the());

// Opens again, in id order, the plugins the player closed that are loaded and
// turned on; the others stay for a later press. Reads the disk and waits for
// the UI thread: on the blocking pool.
void reopen_by_hotkey(Context context);

}
