#pragma once

#include "shell/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of kept window geometry over plain values: reading kept numbers,
// which monitor holds a place, centring, and turning physical pixels into the
// shell's logical ones. Places are physical pixels of the virtual desktop
// unless a name says logical. Pure; any thread.
namespace ky::windows {

// Whether a build reads the saved size back (the settings window never does).
enum class SavedSize : std::uint8_t {
    Used,
    Ignored,
};

// The text of a kept geometry number: trimmed, then a signed 32-bit decimal
// with an optional "+" or "-"; none for anything else or an overflow.
std::optional<std::int32_t> parse_geometry_value(std::string_view text);

// A place kept as "x,y": the first two pieces between commas, each trimmed and
// read as a signed 32-bit decimal; none unless both read.
std::optional<shell::Point> parse_kept_place(std::string_view text);

// The platform parks minimized windows near -32000; such a place is never kept
// or restored.
bool is_parked_place(shell::Point place);

// A saved size worth restoring: more than 200 x 150.
bool is_usable_saved_size(shell::Size size);

// mx - 64 <= x < mx + width and my - 64 <= y < my + height: a window dragged a
// little past a monitor's left or top edge still belongs to it.
bool monitor_holds(shell::Monitor const& monitor, shell::Point place);

// The first monitor in the list that holds the place.
std::optional<std::size_t> monitor_holding(std::vector<shell::Monitor> const& monitors, shell::Point place);

// Whether the rectangle covers some monitor whole.
bool covers_a_monitor(std::vector<shell::Monitor> const& monitors, shell::Rect rectangle);

// A physical coordinate or length in the logical pixels of a scale (a scale
// below 1 counts as 1); positions round down, lengths to the nearest and at
// least 1.
int logical_position(std::int64_t physical, int scale);
int logical_length(std::int64_t physical, int scale);

// A window of `size` (logical) centred on the whole monitor in logical
// pixels, never left of or above its top-left corner.
shell::Rect centred_on_monitor(shell::Monitor const& monitor, shell::Size size);

// The physical top-left that centres a window of `outer` size on the monitor's
// rectangle, never left of or above its corner.
shell::Point centred_physical(shell::Rect monitor, shell::Size outer);

}
