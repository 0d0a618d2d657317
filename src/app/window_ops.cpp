#include "app/window_ops.h"

namespace ky::app::window {

// Every request below may fail only because the window went meanwhile or the
// desktop refused it; both leave nothing to do.

void show_topmost_no_activate(shell::Shell& shell, std::string const& label)
{
    (void)shell.set_always_on_top(label, true);
    (void)shell.show_without_activation(label);
}

void minimize_no_activate(shell::Shell& shell, std::string const& label)
{
    (void)shell.set_always_on_top(label, false);
    (void)shell.minimize(label);
}

void set_topmost(shell::Shell& shell, std::string const& label, bool on) { (void)shell.set_always_on_top(label, on); }

void hide(shell::Shell& shell, std::string const& label) { (void)shell.hide(label); }

}
