#pragma once

#include "base/result.h"
#include "platform/window_stack.h"
#include "shell/shell.h"

#include <optional>
#include <string>

// The operations on our own windows that the shell does not offer as one step:
// showing an overlay on top without taking the keyboard focus, minimising
// without activation, switching keep-above, handing a drag to the window
// manager, and the questions about the windows stacked above ours. A window
// that is gone, or a request the desktop refuses, leaves the window as it was
// and answers the neutral value (nothing, false, none). None of them activates
// a window. Any thread; the ones that look at the desktop open a connection of
// their own, or use the one given.
namespace ky::windows {

// Keep-above first, so that the raise of the showing puts the window over the
// game; a minimised window comes back without activation.
void show_topmost_no_activate(shell::Shell& shell, std::string const& label);

// Drops keep-above, then minimises without activation.
void minimize_no_activate(shell::Shell& shell, std::string const& label);

void set_topmost(shell::Shell& shell, std::string const& label, bool on);

void hide(shell::Shell& shell, std::string const& label);

// The window manager moves the window with the pointer while button 1 stays held.
void start_drag(shell::Shell& shell, std::string const& label);

// Keep-above again and raised to the top, without activation; fails with the
// desktop's reason, or "no window handle" when the window has no X11 window.
Result<void> reassert_topmost(shell::Shell& shell, std::string const& label);
Result<void> reassert_topmost(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop);

// "shown {}, click-through {}, topmost {}, layered {}, never activates {}" with
// true or false from the desktop's facts, for the diagnostics; "no window
// handle" when the window has no X11 window (or the desktop does not know it).
// Click-through is any input shape smaller than the window (a locked meter's
// is its lock rectangles).
std::string state_text(shell::Shell& shell, std::string const& label);
std::string state_text(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop);

// The title of another program's window that covers at least a third of ours
// (window_stack::covering_window_title); nothing when ours lies in view.
std::optional<std::string> covering_window_title(shell::Shell& shell, std::string const& label);
std::optional<std::string> covering_window_title(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop);

// Whether our on-top window lay under a frame-generation tool's full-screen
// on-top window and has just been put back on top
// (window_stack::covered_by_other_topmost over the shell's monitors).
bool covered_by_other_topmost(shell::Shell& shell, std::string const& label);
bool covered_by_other_topmost(shell::Shell& shell, std::string const& label, window_stack::Desktop& desktop);

}
