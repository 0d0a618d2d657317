/*
 * Reads kept geometry text into numbers, decides whether a place or size is worth using, and
 * converts between the physical pixels of the desktop and the logical ones of a scale. The
 * functions share no state. Sums of a position and a length are made in 64 bits or in floating
 * point and clamped on the way back to int, so extreme kept values do not wrap.
 */
#include "windows/window_geometry.h"

#include "base/parse_integer.h"
#include "base/saturate.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ky::windows {

namespace {

constexpr std::int64_t MONITOR_TOLERANCE = 64;
// The test is strictly below: -9999 still counts as a real place, -10000 as parked.
constexpr int PARKED_PLACE_BELOW = -9999;

std::optional<std::int32_t> parse_trimmed(std::string_view text) { return parse_integer<std::int32_t>(trim_whitespace(text), 10, LeadingPlus::Allowed); }

int scale_of(int scale) { return std::max(scale, 1); }

}

std::optional<std::int32_t> parse_geometry_value(std::string_view text) { return parse_trimmed(text); }

std::optional<shell::Point> parse_kept_place(std::string_view text)
{
    auto comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string_view second = text.substr(comma + 1);
    // Drops a third piece and what follows it: "10,20,5" gives 10,20. Without another comma find
    // answers npos and the whole rest stays.
    second = second.substr(0, second.find(','));
    auto x = parse_trimmed(text.substr(0, comma));
    auto y = parse_trimmed(second);
    if (!x || !y)
        return std::nullopt;
    return shell::Point { *x, *y };
}

bool is_parked_place(shell::Point place) { return place.x < PARKED_PLACE_BELOW || place.y < PARKED_PLACE_BELOW; }

bool is_usable_saved_size(shell::Size size) { return size.width > 200 && size.height > 150; }

bool monitor_holds(shell::Monitor const& monitor, shell::Point place)
{
    auto const& g = monitor.geometry;
    std::int64_t const x = place.x;
    std::int64_t const y = place.y;
    return std::int64_t { g.x } - MONITOR_TOLERANCE <= x && x < std::int64_t { g.x } + g.width && std::int64_t { g.y } - MONITOR_TOLERANCE <= y
        && y < std::int64_t { g.y } + g.height;
}

std::optional<std::size_t> monitor_holding(std::vector<shell::Monitor> const& monitors, shell::Point place)
{
    // The tolerance makes neighbours overlap, so list order decides: with two 1920 wide monitors
    // at 0 and 1920, x = 1900 lies in both.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitor_holds(monitors[i], place))
            return i;
    }
    return std::nullopt;
}

bool covers_a_monitor(std::vector<shell::Monitor> const& monitors, shell::Rect rectangle)
{
    return std::ranges::any_of(monitors, [&](shell::Monitor const& monitor) {
        auto const& g = monitor.geometry;
        return g.x >= rectangle.x && g.y >= rectangle.y && std::int64_t { g.x } + g.width <= std::int64_t { rectangle.x } + rectangle.width
            && std::int64_t { g.y } + g.height <= std::int64_t { rectangle.y } + rectangle.height;
    });
}

int logical_position(std::int64_t physical, int scale)
{
    std::int64_t const s = scale_of(scale);
    std::int64_t quotient = physical / s;
    // Division truncates toward zero, so a negative position with a remainder needs one step more:
    // -5 at scale 2 gives -2, then -3.
    if (physical % s != 0 && physical < 0)
        --quotient;
    return clamp_to_int(quotient);
}

int logical_length(std::int64_t physical, int scale)
{
    std::int64_t const s = scale_of(scale);
    // Adding half the scale first rounds to the nearest: 5 at scale 2 gives 3. A result of 0 or
    // less becomes 1.
    return std::max(clamp_to_int((physical + s / 2) / s), 1);
}

shell::Rect centred_on_monitor(shell::Monitor const& monitor, shell::Size size)
{
    double const s = scale_of(monitor.scale_factor);
    auto const& g = monitor.geometry;
    // A monitor at 1920, 2560 wide at scale 2, puts a 1180 wide window at 960 + 50 = 1010. A
    // window wider than the monitor gets a margin of 0.
    double const x = g.x / s + std::max((g.width / s - size.width) / 2, 0.0);
    double const y = g.y / s + std::max((g.height / s - size.height) / 2, 0.0);
    return { clamp_to_int(static_cast<std::int64_t>(std::floor(x))), clamp_to_int(static_cast<std::int64_t>(std::floor(y))), std::max(size.width, 1),
        std::max(size.height, 1) };
}

shell::Point centred_physical(shell::Rect monitor, shell::Size outer)
{
    // Integer halves round toward zero.
    std::int64_t const x = std::int64_t { monitor.x } + std::max<std::int64_t>((std::int64_t { monitor.width } - outer.width) / 2, 0);
    std::int64_t const y = std::int64_t { monitor.y } + std::max<std::int64_t>((std::int64_t { monitor.height } - outer.height) / 2, 0);
    return { clamp_to_int(x), clamp_to_int(y) };
}

}
