#pragma once

#include "shell/types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The monitors as the pages see them: the primary one first, each with its
// index in the platform's list and the side of the primary it lies on. Pure;
// any thread.
namespace ky::windows {

// The index of the primary monitor in the list, if the platform names one.
std::optional<std::size_t> primary_monitor(std::vector<shell::Monitor> const& monitors);

// "left", "right", "below" or "above" the primary rectangle, tested in that
// order (so a monitor right of and below the primary is "right"); empty for
// the primary itself, without a primary, or for overlapping rectangles.
std::string monitor_side(shell::Rect monitor, std::optional<shell::Rect> primary, bool is_primary);

// One monitor entry (index must be within the list): index, name ("Display {index + 1}" when it has none), x, y,
// width, height, scaleFactor, isPrimary and side.
nlohmann::json monitor_entry(std::vector<shell::Monitor> const& monitors, std::size_t index);

// The list_monitors reply: one entry per monitor, the primary first, the others
// in their index order.
nlohmann::json monitor_entries(std::vector<shell::Monitor> const& monitors);

// The position (from 1) of monitor `index` in that order; none past the list.
std::optional<std::size_t> monitor_number(std::vector<shell::Monitor> const& monitors, std::size_t index);

}
