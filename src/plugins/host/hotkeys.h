#pragma once

#include "plugins/host/manifest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The global hotkeys a plugin declares in its manifest. Pure; any thread.
namespace ky::plugins::hotkeys {

inline constexpr std::size_t MAX_HOTKEYS = 8;
inline constexpr std::size_t MAX_LABEL_CHARACTERS = 60;

// Checks the declared hotkeys against the rules and the manifest's
// permissions; the first fault's text, or nothing when they may be bound.
std::optional<std::string> validate(std::vector<HotkeySpec> const& hotkeys, std::vector<std::string> const& permissions);

}
