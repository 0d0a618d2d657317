#pragma once

#include "shell/shell.h"

#include <optional>
#include <string>
#include <string_view>

// Questions and errors that must reach the user even when no page is open or a
// page cannot be trusted to show them: message boxes that stay above the game.
// A box blocks its caller until the user answers, so callers run on the worker
// pool, never on the UI thread or in a polling loop (there the shell refuses the
// box, and the refusal is logged).
namespace ky::app::dialogs {

// The label of the window a box belongs to: `settings` when that window exists,
// is shown and is not minimised; else `main` on the same terms; else none (the
// box belongs to the desktop). Asks the shell, so it waits for the UI thread.
std::optional<std::string> owner_window_with(shell::Shell& shell);
// The same over the installed application handle; none before one is installed.
std::optional<std::string> owner_window();

// A box with an information icon and Yes and No; true exactly when the user chose
// Yes. A box that cannot be shown is logged at ERROR and answers false.
bool ask_yes_no_with(shell::Shell& shell, std::string_view caption, std::string_view text);
bool ask_yes_no(std::string_view caption, std::string_view text);

// A box with an error icon and OK; returns when the user has closed it, or at
// once (logged at ERROR) when it cannot be shown.
void show_error_with(shell::Shell& shell, std::string_view caption, std::string_view text);
void show_error(std::string_view caption, std::string_view text);

}
