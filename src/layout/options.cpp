/*
 * Converts the kept option texts to values and back, with the grid limit applied both ways.
 */
#include "layout/options.h"

#include "base/parse_integer.h"

#include <algorithm>

namespace ky::layout {

bool read_snap(std::optional<std::string_view> text) { return !text || *text != "false"; }

std::uint32_t read_grid(std::optional<std::string_view> text)
{
    if (!text)
        return 0;
    auto step = parse_integer<std::uint32_t>(*text, 10, LeadingPlus::Allowed);
    return step ? std::min(*step, MAX_GRID) : 0;
}

std::string snap_text(bool snap) { return snap ? "true" : "false"; }

// The limit is taken in 64 bits: 4294967296 gives "200", where narrowing it to 32 bits first would
// give "0".
std::string grid_text(std::uint64_t grid) { return std::to_string(std::min<std::uint64_t>(grid, MAX_GRID)); }

}
