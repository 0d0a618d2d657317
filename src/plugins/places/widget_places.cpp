/*
 * Computes the corner for a new widget window from values passed in, without touching a window.
 * place_beside works from the open siblings; for a plugin with none, kept_places_of collects saved
 * places from the settings and place_near_kept picks a spot next to their densest group.
 * Coordinates are added and subtracted in 64 bits, since the results can leave the 32-bit range,
 * and clamp_int brings the answer back into it.
 */
#include "plugins/places/widget_places.h"

#include "config/settings_keys.h"
#include "plugins/places/plugin_window_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ky::plugins::widgets {

namespace {

constexpr int SIBLING_GAP = 6;
constexpr std::int64_t CLUSTER_RADIUS = 400;
constexpr std::int64_t STEP_ASIDE = 102;
// A widget placed beside the anchor needs this much room to its right.
constexpr std::int64_t ROOM_NEEDED = 198;

bool holds(shell::Rect const& area, shell::Point place)
{
    // The right and bottom edges are excluded, so a point on the border between two adjoining
    // areas belongs to just one of them.
    return place.x >= area.x && std::int64_t { place.x } < std::int64_t { area.x } + area.width && place.y >= area.y
        && std::int64_t { place.y } < std::int64_t { area.y } + area.height;
}

int clamp_int(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

std::optional<shell::Point> place_beside(std::vector<SiblingWindow> const& siblings)
{
    SiblingWindow const* rightmost = nullptr;
    std::int64_t edge = 0;
    for (auto const& sibling : siblings) {
        std::int64_t const right = std::int64_t { sibling.place.x } + sibling.size.width;
        // The null test lets the first sibling in even when its edge lies below the initial 0, as
        // on a screen left of the main one: x -500 and width 100 give -400.
        if (!rightmost || right >= edge) {
            rightmost = &sibling;
            edge = right;
        }
    }
    if (!rightmost)
        return std::nullopt;
    return shell::Point { clamp_int(edge + SIBLING_GAP), rightmost->place.y };
}

std::vector<shell::Point> kept_places_of(config::SettingsMap const& settings, std::string_view plugin)
{
    std::string prefix = settings_keys::PLUGIN_WIDGET_PLACE_PREFIX;
    prefix.append(plugin);
    // The closing dot keeps plugin "abc" from also collecting the keys of a plugin "abcd".
    prefix.push_back('.');
    std::vector<shell::Point> places;
    for (auto const& [key, value] : settings) {
        if (!key.starts_with(prefix))
            continue;
        if (auto place = read_window_place(value))
            places.push_back(*place);
    }
    return places;
}

std::optional<shell::Point> place_near_kept(std::vector<shell::Point> const& places, std::vector<shell::Rect> const& areas)
{
    shell::Point const* anchor = nullptr;
    std::size_t best = 0;
    for (auto const& place : places) {
        std::size_t const near = static_cast<std::size_t>(std::ranges::count_if(places, [&](shell::Point const& other) {
            std::int64_t const dx = std::int64_t { other.x } - place.x;
            std::int64_t const dy = std::int64_t { other.y } - place.y;
            // Apart by more than the radius on one axis: too far, and the
            // squares of such gaps could overflow.
            if (dx > CLUSTER_RADIUS || dx < -CLUSTER_RADIUS || dy > CLUSTER_RADIUS || dy < -CLUSTER_RADIUS)
                return false;
            // A circle, not a square: gaps of 300 and 300 pass the test on each axis but give
            // 180,000, above 160,000. Each place counts itself, so a lone place has a count of 1.
            return dx * dx + dy * dy <= CLUSTER_RADIUS * CLUSTER_RADIUS;
        }));
        if (!anchor || near > best || (near == best && place.x < anchor->x)) {
            anchor = &place;
            best = near;
        }
    }
    if (!anchor)
        return std::nullopt;
    std::int64_t x = std::int64_t { anchor->x } + STEP_ASIDE;
    auto const area = std::ranges::find_if(areas, [&](shell::Rect const& candidate) { return holds(candidate, *anchor); });
    if (area != areas.end()) {
        std::int64_t const right = std::int64_t { area->x } + area->width;
        // In an area from 0 to 1920, an anchor at 1750 would need room up to 1948, so x becomes
        // 1648 instead of 1852. When no area holds the anchor, the step to the right stands
        // unchecked.
        if (std::int64_t { anchor->x } + ROOM_NEEDED > right)
            x = std::max<std::int64_t>(std::int64_t { anchor->x } - STEP_ASIDE, area->x);
    }
    return shell::Point { clamp_int(x), anchor->y };
}

}
