#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ky::config {
class Settings;
}

// The player's wish for each plugin's own window, kept in
// dpsMeter.pluginWindows as a JSON object of plugin id -> "shown" or "hidden".
// A missing or unreadable value is an empty object; every value but the string
// "hidden" counts as shown. Pure; any thread.
namespace ky::plugins {

// False only when the object holds `id` with the string "hidden".
bool window_shown(std::optional<std::string> const& states, std::string_view id);

// The same over dpsMeter.pluginWindows; true without settings.
bool window_shown(config::Settings const* settings, std::string_view id);

// The object with `id` set to `state` (any text is kept as given), or without
// `id` when `state` is none; compact JSON with its keys in byte order. What is
// not valid UTF-8 in the state is replaced.
std::string with_window_state(std::optional<std::string> const& states, std::string const& id, std::optional<std::string> const& state);

}
