/*
 * Turns a kept window corner into text and back, and decides whether a window put there could
 * still be reached. A place passes if one work area holds enough of its top edge; areas are tested
 * singly and their overlaps are not added up.
 */
#include "plugins/places/plugin_window_place.h"

#include "base/parse_integer.h"
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace ky::plugins {

namespace {

constexpr std::int64_t TOP_EDGE_MARGIN = 32;
constexpr std::int64_t WIDEST_NEEDED_OVERLAP = 48;
constexpr int UNKNOWN_WIDTH = 240;

std::optional<int> read_coordinate(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    auto value = parse_integer<std::int32_t>(trim_whitespace(text), 10, LeadingPlus::Allowed);
    if (!value)
        return std::nullopt;
    return *value;
}

}

std::optional<shell::Point> read_window_place(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    // Only the first comma splits, so "1,2,3" leaves "2,3" as the y half.
    auto const parts = split_at_first(*text, ',');
    if (!parts)
        return std::nullopt;
    auto x = read_coordinate(parts->first);
    auto y = read_coordinate(parts->second);
    if (!x || !y)
        return std::nullopt;
    return shell::Point { *x, *y };
}

std::string window_place_text(shell::Point place) { return fmt::format("{},{}", place.x, place.y); }

bool reachable_on(shell::Rect area, shell::Point place, int width)
{
    // 64-bit throughout: every sum of two 32-bit values fits.
    std::int64_t const ax = area.x;
    std::int64_t const ay = area.y;
    std::int64_t const x = place.x;
    std::int64_t const y = place.y;
    std::int64_t const w = width;
    // On an area from y 0 with height 1080, tops from 0 to 1048 pass, while -1 and 1049 fail.
    if (ay > y || y + TOP_EDGE_MARGIN > ay + area.height)
        return false;
    // The overlap is negative when the window lies wholly to one side. With an area 1920 wide from
    // x 0 and a window 800 wide, x 1872 leaves 48 pixels and passes, and 1873 leaves 47 and fails.
    // A window 30 wide must fit across entirely.
    std::int64_t const across = std::min(x + w, ax + area.width) - std::max(ax, x);
    return across >= std::min(w, WIDEST_NEEDED_OVERLAP);
}

bool reachable_on_some(std::vector<shell::Rect> const& work_areas, shell::Point place, int width)
{
    return std::ranges::any_of(work_areas, [&](shell::Rect const& area) { return reachable_on(area, place, width); });
}

std::optional<shell::Point> usable_window_place(std::optional<shell::Point> place, std::optional<int> outer_width,
    std::optional<std::vector<shell::Rect>> const& work_areas)
{
    // Unread work areas let the place through untested, but a list that was read and is empty
    // holds no place and gives none.
    if (!place || !work_areas)
        return place;
    if (!reachable_on_some(*work_areas, *place, outer_width.value_or(UNKNOWN_WIDTH)))
        return std::nullopt;
    return place;
}

}
