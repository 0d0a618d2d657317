#pragma once

#include "app/app_handle.h"
#include "app/commands/command.h"
#include "shell/shell.h"

#include <cstddef>
#include <span>
#include <string_view>

// The command entry: every command a page may call, found by its exact name
// and run as its kind says.
namespace ky::app::commands {

// Command names are snake_case ASCII of this many bytes.
inline constexpr std::size_t SHORTEST_NAME = 8;
inline constexpr std::size_t LONGEST_NAME = 28;

// All 165 commands with their kinds and handlers. Fixed; any thread.
std::span<CommandRow const> command_table();

// The row of exactly this name (byte for byte, case included), or null.
CommandRow const* find_command(std::string_view name);

// Runs the call's command: a synchronous or inline one here, before returning;
// an asynchronous one as a task posted to app.runtime, returning at once.
// Answers Yes for every known name (a failure is a reply) and No, leaving the
// call untouched, for any other, so the shell answers "Command {} not found".
// UI thread.
shell::Handled dispatch(AppHandle app, shell::CommandCall& call);

// The command handler the program gives the shell: the plugin-window guard
// around dispatch. The handle's parts must outlive the handler.
shell::CommandHandler command_handler(AppHandle app);

}
