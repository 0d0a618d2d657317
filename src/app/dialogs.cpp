/*
 * Shows blocking message boxes through the shell and reduces their outcome to a yes or no, or to
 * nothing. The plain functions fetch the global application handle and pass its shell to the
 * variants that take one. The owner window is chosen afresh just before a box is shown, and a box
 * that fails ends in the log, not as an error to the caller.
 */
#include "app/dialogs.h"

#include "app/app_handle.h"
#include "logging/log.h"

#include <array>

namespace ky::app::dialogs {

namespace {

bool can_own(shell::Shell& shell, const std::string& label)
{
    if (!shell.window_exists(label))
        return false;
    // A window that goes while it is asked about owns nothing.
    auto visible = shell.is_visible(label);
    auto minimized = shell.is_minimized(label);
    // Both queries must succeed; a failed one rules the window out as an owner.
    return visible && *visible && minimized && !*minimized;
}

Result<shell::MessageAnswer> show(shell::Shell& shell, shell::MessageBoxKind kind, std::string_view caption, std::string_view text)
{
    return shell.message_box(shell::MessageBoxSpec { .owner = owner_window_with(shell), .kind = kind, .caption = std::string(caption), .text = std::string(text) });
}

void log_unshown(std::string_view caption, const Error& error) { KY_ERROR("Could not show the message box \"{}\": {}", caption, error.message()); }

}

std::optional<std::string> owner_window_with(shell::Shell& shell)
{
    // The order is the preference: the first window able to own the box wins.
    for (const char* label : std::array { "settings", "main" }) {
        if (can_own(shell, label))
            return std::string(label);
    }
    return std::nullopt;
}

std::optional<std::string> owner_window()
{
    auto app = global_handle();
    if (!app)
        return std::nullopt;
    return owner_window_with(app->shell);
}

bool ask_yes_no_with(shell::Shell& shell, std::string_view caption, std::string_view text)
{
    auto answer = show(shell, shell::MessageBoxKind::YesNo, caption, text);
    if (!answer) {
        log_unshown(caption, answer.error());
        // Callers cannot tell this from a No, so Yes should stand for the choice that needs
        // consent.
        return false;
    }
    return *answer == shell::MessageAnswer::Yes;
}

bool ask_yes_no(std::string_view caption, std::string_view text)
{
    auto app = global_handle();
    if (!app) {
        log_unshown(caption, Error("the window shell is not running yet"));
        return false;
    }
    return ask_yes_no_with(app->shell, caption, text);
}

void show_error_with(shell::Shell& shell, std::string_view caption, std::string_view text)
{
    // The answer itself is dropped, since only a failure matters here.
    if (auto answer = show(shell, shell::MessageBoxKind::Error, caption, text); !answer)
        log_unshown(caption, answer.error());
}

void show_error(std::string_view caption, std::string_view text)
{
    auto app = global_handle();
    if (!app) {
        log_unshown(caption, Error("the window shell is not running yet"));
        return;
    }
    show_error_with(app->shell, caption, text);
}

}
