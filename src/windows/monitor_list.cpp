/*
 * Describes the platform's monitors to the pages as JSON. One ordering, primary first, feeds both
 * the reply and the numbering, so a monitor's number matches its place in the list, while its
 * index still refers to the platform's own list. Nothing is kept between calls: the answers are
 * worked out from the list passed in.
 */
#include "windows/monitor_list.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <fmt/format.h>

namespace ky::windows {

namespace {

// The indexes in reply order: the primary first, then the rest by index.
std::vector<std::size_t> reply_order(std::vector<shell::Monitor> const& monitors)
{
    std::vector<std::size_t> order;
    auto primary = primary_monitor(monitors);
    if (primary)
        order.push_back(*primary);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // Without a primary the optional is empty and differs from every index, so the platform's
        // order is kept whole. With three monitors and primary 1 the order is 1, 0, 2.
        if (i != primary)
            order.push_back(i);
    }
    return order;
}

}

std::optional<std::size_t> primary_monitor(std::vector<shell::Monitor> const& monitors)
{
    auto found = std::ranges::find_if(monitors, [](shell::Monitor const& monitor) { return monitor.primary; });
    if (found == monitors.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - monitors.begin());
}

std::string monitor_side(shell::Rect m, std::optional<shell::Rect> p, bool is_primary)
{
    if (is_primary || !p)
        return "";
    // Wide enough that no sum of two coordinates wraps.
    std::int64_t const mx = m.x, my = m.y, mw = m.width, mh = m.height;
    std::int64_t const px = p->x, py = p->y, pw = p->width, ph = p->height;
    // Touching edges count as beside: with a primary at x 0 and 1920 wide, a monitor at x 1920 is
    // "right", one at 1919 overlaps by a pixel and goes on to the vertical tests.
    if (mx >= px + pw)
        return "right";
    if (mx + mw <= px)
        return "left";
    if (my >= py + ph)
        return "below";
    if (my + mh <= py)
        return "above";
    return "";
}

nlohmann::json monitor_entry(std::vector<shell::Monitor> const& monitors, std::size_t index)
{
    assert(index < monitors.size());
    auto const& monitor = monitors[index];
    auto primary = primary_monitor(monitors);
    bool const is_primary = primary == index;
    std::optional<shell::Rect> primary_rect;
    if (primary)
        primary_rect = monitors[*primary].geometry;
    auto const& g = monitor.geometry;
    // A negative width or height becomes 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    return {
        { "index", index },
        { "name", monitor.name.empty() ? fmt::format("Display {}", index + 1) : monitor.name },
        { "x", g.x },
        { "y", g.y },
        { "width", static_cast<std::uint32_t>(std::max(g.width, 0)) },
        { "height", static_cast<std::uint32_t>(std::max(g.height, 0)) },
        { "scaleFactor", static_cast<double>(monitor.scale_factor) },
        { "isPrimary", is_primary },
        { "side", monitor_side(g, primary_rect, is_primary) },
    };
}

nlohmann::json monitor_entries(std::vector<shell::Monitor> const& monitors)
{
    auto entries = nlohmann::json::array();
    for (std::size_t index : reply_order(monitors))
        entries.push_back(monitor_entry(monitors, index));
    return entries;
}

// Differs from the index: in the order 1, 0, 2 monitor 0 has number 2. The search finds nothing
// for an index outside the list, which gives none.
std::optional<std::size_t> monitor_number(std::vector<shell::Monitor> const& monitors, std::size_t index)
{
    auto order = reply_order(monitors);
    auto found = std::ranges::find(order, index);
    if (found == order.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - order.begin()) + 1;
}

}
