#pragma once

#include "shell/shell.h"

#include <string>

// The operations on our own windows that the shell does not offer as one step:
// showing an overlay on top without taking the keyboard focus, minimising
// without activation and switching keep-above. A window that is gone, or a
// request the desktop refuses, leaves the window as it was and reports
// nothing. None of them activates a window. Any thread.
namespace ky::app::window {

// Keep-above first, so that the raise of the showing puts the window over the
// game; a minimised window comes back without activation.
void show_topmost_no_activate(shell::Shell& shell, std::string const& label);

// Drops keep-above, then minimises without activation.
void minimize_no_activate(shell::Shell& shell, std::string const& label);

void set_topmost(shell::Shell& shell, std::string const& label, bool on);

void hide(shell::Shell& shell, std::string const& label);

}
