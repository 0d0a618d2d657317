/*
 * Decides from rectangles and window facts what lies over one of our windows. The rules are plain
 * integer arithmetic over Area values, and the two walks at the end apply them. Each walk asks the
 * Desktop for our own facts first, then for the windows above, then for each one's facts, and
 * stops at the first match. A title or program path is asked for only once a window has passed the
 * geometry checks. Nothing is kept between calls.
 */
#include "platform/window_stack.h"

#include "base/text.h"

#include <algorithm>

namespace ky::window_stack {

namespace {

// Each side is clamped before multiplying, so two negative sides cannot make a positive area.
std::int64_t area_size(Area a) { return std::max<std::int64_t>(a.width, 0) * std::max<std::int64_t>(a.height, 0); }

// How far apart two rectangles lie on one axis; 0 when they meet there.
std::int64_t gap(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start, std::int64_t b_length)
{
    // Spans 0 to 10 and 15 to 20 give 15 - 10 = 5; the opposite difference, 0 - 20, is negative
    // and loses.
    return std::max<std::int64_t>({ 0, b_start - (a_start + a_length), a_start - (b_start + b_length) });
}

}

std::int64_t overlap_area(Area a, Area b)
{
    auto width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    auto height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Rectangles that are apart give a negative side here; clamping each one stops two negatives
    // from multiplying into an overlap.
    return std::max<std::int64_t>(width, 0) * std::max<std::int64_t>(height, 0);
}

bool covers_a_third(Area ours, Area other)
{
    auto our_area = std::max<std::int64_t>(area_size(ours), 1);
    // Multiplying avoids the rounding of a division: for a window of 10000 pixels, 3334 shared
    // pixels pass (10002) and 3333 do not (9999).
    return overlap_area(ours, other) * 3 >= our_area;
}

bool intersects(Area a, Area b)
{
    return b.x < a.x + a.width && a.x < b.x + b.width && b.y < a.y + a.height && a.y < b.y + b.height;
}

std::optional<Area> monitor_of(Area window, std::span<Area const> monitors)
{
    std::optional<Area> most;
    std::int64_t most_overlap = 0;
    for (auto const& monitor : monitors) {
        auto overlap = overlap_area(window, monitor);
        // The strict comparison keeps the first monitor on a tie and leaves the result empty when
        // no monitor shares any area.
        if (overlap > most_overlap) {
            most = monitor;
            most_overlap = overlap;
        }
    }
    if (most)
        return most;
    std::optional<Area> nearest;
    std::int64_t nearest_distance = 0;
    for (auto const& monitor : monitors) {
        auto dx = gap(window.x, window.width, monitor.x, monitor.width);
        auto dy = gap(window.y, window.height, monitor.y, monitor.height);
        // Squared distances order the same way as real ones, so no root is needed.
        auto distance = dx * dx + dy * dy;
        if (!nearest || distance < nearest_distance) {
            nearest = monitor;
            nearest_distance = distance;
        }
    }
    return nearest;
}

bool covers_monitor(Area window, std::span<Area const> monitors)
{
    auto monitor = monitor_of(window, monitors);
    if (!monitor || area_size(*monitor) == 0)
        return false;
    // A 1920x1080 monitor has 2073600 pixels, so the window must cover at least 1866240 of them.
    return overlap_area(window, *monitor) * 10 >= area_size(*monitor) * 9;
}

bool is_lossless_scaling_path(std::string_view image_path)
{
    auto slash = image_path.find_last_of("\\/");
    auto name = to_ascii_lower(slash == std::string_view::npos ? image_path : image_path.substr(slash + 1));
    return name.size() >= 15 && name.starts_with("losslessscaling");
}

std::string title_text(std::string_view raw)
{
    auto valid = to_valid_utf8(raw);
    return std::string(prefix_in_utf16_units(valid, TITLE_UNITS));
}

std::optional<std::string> covering_window_title(Desktop& desktop, std::uint64_t ours)
{
    auto our_facts = desktop.facts(ours);
    if (!our_facts || !our_facts->area)
        return std::nullopt;
    auto above = desktop.windows_above(ours);
    if (!above)
        return std::nullopt;
    for (auto window : *above) {
        auto facts = desktop.facts(window);
        if (!facts || !facts->visible || facts->minimised || facts->own_process || facts->input == InputShape::Empty || facts->cloaked || !facts->area)
            continue;
        if (covers_a_third(*our_facts->area, *facts->area))
            return desktop.title(window);
    }
    return std::nullopt;
}

bool covered_by_other_topmost(Desktop& desktop, std::uint64_t ours, std::span<Area const> monitors)
{
    auto our_facts = desktop.facts(ours);
    if (!our_facts || !our_facts->visible || our_facts->minimised || !our_facts->on_top || !our_facts->area)
        return false;
    auto above = desktop.windows_above(ours);
    if (!above)
        return false;
    // Skipped windows count towards this limit too.
    auto const examined = std::min(above->size(), MAX_WINDOWS_ABOVE);
    for (std::size_t i = 0; i < examined; ++i) {
        auto window = (*above)[i];
        auto facts = desktop.facts(window);
        if (!facts || !facts->visible || facts->minimised || !facts->on_top || facts->own_process || !facts->area)
            continue;
        if (!intersects(*facts->area, *our_facts->area) || !covers_monitor(*facts->area, monitors))
            continue;
        auto path = facts->pid != 0 ? desktop.image_path(facts->pid) : std::nullopt;
        if (!path || !is_lossless_scaling_path(*path))
            continue;
        (void)desktop.put_on_top(ours); // the next look tries again
        // The answer stays true even when the request was refused, since it tells what was found.
        return true;
    }
    return false;
}

}
