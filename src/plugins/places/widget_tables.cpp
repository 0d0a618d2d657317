/*
 * Keeps one process-wide table of last messages by widget label and one message counter, next to
 * stateless helpers for settings keys, sizes and placement. Access to the table goes through
 * Guarded::with, and last_message returns a copy, so no reference outlives the lock. Taking a
 * number stores nothing: a message is kept only once keep_last_message is called with it.
 */
#include "plugins/places/widget_tables.h"

#include "base/parse_integer.h"
#include "base/text.h"
#include "config/settings_keys.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_window_size.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace ky::plugins::widgets {

namespace {

// A set or map behind a lock of its own; heterogeneous lookups keep a
// string_view from being copied for a test.
template<typename Container>
class Guarded {
public:
    // Runs the body while the lock is held. The mutex is not recursive, so a body must not call a
    // function that uses the same table, or it would deadlock. The plain auto return type drops
    // references, so results leave by value.
    template<typename Body>
    auto with(Body&& body)
    {
        std::lock_guard lock(m_mutex);
        return body(m_items);
    }

private:
    std::mutex m_mutex;
    Container m_items;
};

// The transparent std::less<> is what lets find take a string_view; with the default comparison
// those lookups would not compile.
template<typename Value>
using LabelMap = std::map<std::string, Value, std::less<>>;

// Process-wide, not on the window desk: a widget's last message outlives its
// window (a reopened widget is handed it), and the plugin places never reach the desk.
Guarded<LabelMap<LastMessage>>& last_messages()
{
    // Built on first use, which the language makes safe when several threads arrive at once.
    static Guarded<LabelMap<LastMessage>> table;
    return table;
}

std::atomic<std::uint64_t> g_message_counter { 0 };

template<typename Map>
void erase_key(Map& map, std::string_view key)
{
    // Looks the key up first and erases by iterator, as erasing directly by a string_view needs a
    // newer standard library. A missing key changes nothing.
    if (auto found = map.find(key); found != map.end())
        map.erase(found);
}

constexpr std::int64_t WIDGET_NEEDED_OVERLAP = 48;

std::int64_t overlap(std::int64_t start, std::int64_t length, std::int64_t area_start, std::int64_t area_length)
{
    // Negative when the spans are apart: 0 to 100 against an area starting at 150 gives -50, which
    // fails any minimum of 1 or more.
    return std::min(start + length, area_start + area_length) - std::max(area_start, start);
}

// The squared distance from a point to an area, 0 on an axis where the point
// lies within the area's span. In floating point: the square of a distance
// across the whole 32-bit plane does not fit 64 bits.
double squared_distance(std::int64_t x, std::int64_t y, shell::Rect const& area)
{
    auto axis = [](std::int64_t value, std::int64_t start, std::int64_t length) -> double {
        if (value < start)
            return static_cast<double>(start - value);
        if (value > start + length)
            return static_cast<double>(value - (start + length));
        return 0;
    };
    double const dx = axis(x, area.x, area.width);
    double const dy = axis(y, area.y, area.height);
    // Stays squared because callers only compare distances; gaps of 30 and 40 give 2,500.
    return dx * dx + dy * dy;
}

int clamp_into(std::int64_t value, std::int64_t low, std::int64_t high)
{
    // A window larger than the area makes high smaller than low, which std::clamp does not allow.
    // Raising high to low then pins the window to the left or top edge.
    return static_cast<int>(std::clamp(value, low, std::max(low, high)));
}

}

// fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough for
// unique numbers, but it orders no other memory between threads.
std::uint64_t next_message_number() { return g_message_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

void keep_last_message(std::string_view label, LastMessage message)
{
    last_messages().with([&](LabelMap<LastMessage>& map) { map.insert_or_assign(std::string(label), std::move(message)); });
}

std::optional<LastMessage> last_message(std::string_view label)
{
    return last_messages().with([&](LabelMap<LastMessage>& map) -> std::optional<LastMessage> {
        auto found = map.find(label);
        if (found == map.end())
            return std::nullopt;
        return found->second;
    });
}

void forget_last_message(std::string_view label)
{
    last_messages().with([&](LabelMap<LastMessage>& map) { erase_key(map, label); });
}

std::size_t last_messages_of(std::string_view plugin)
{
    return last_messages().with([&](LabelMap<LastMessage>& map) {
        // Walks the whole table and parses each label under the lock, so the cost grows with the
        // kept messages of all plugins. Labels that do not parse are not counted.
        return static_cast<std::size_t>(std::count_if(map.begin(), map.end(), [&](auto const& entry) {
            auto parsed = parse_widget_label(entry.first);
            return parsed && parsed->plugin == plugin;
        }));
    });
}

std::string place_key(std::string_view plugin, std::string_view name) { return settings_keys::plugin_widget_place(plugin, name); }

std::string size_key(std::string_view plugin, std::string_view name) { return settings_keys::plugin_widget_size(plugin, name); }

std::string lock_key(std::string_view plugin) { return settings_keys::plugin_widgets_locked(plugin); }

double widget_side(double asked)
{
    constexpr double SMALLEST = 24;
    constexpr double LARGEST = 800;
    constexpr double UNREADABLE = 64;
    // Infinity is caught before the clamp and gives 64, not 800; a finite 1000 gives 800.
    return std::isfinite(asked) ? std::clamp(asked, SMALLEST, LARGEST) : UNREADABLE;
}

std::optional<SizeStamp> parse_size_stamp(std::string_view text)
{
    auto first = split_at_first(text, ',');
    if (!first)
        return std::nullopt;
    auto second = split_at_first(first->second, ',');
    if (!second)
        return std::nullopt;
    std::string_view time_text = second->second;
    // Text after a third comma is ignored: "320,200,90,x" reads as 320, 200 and 90. "320,200" has
    // already been refused for want of a second comma.
    if (auto third = split_at_first(time_text, ','))
        time_text = third->first;
    auto width = read_number(first->first);
    auto height = read_number(second->first);
    if (!width || !height || !is_valid_utf8(time_text))
        return std::nullopt;
    auto time = parse_integer<std::uint64_t>(trim_whitespace(time_text), 10, LeadingPlus::Allowed);
    if (!time)
        return std::nullopt;
    return SizeStamp { *width, *height, *time };
}

shell::Point on_some_screen(shell::Rect rect, std::vector<shell::Rect> const& areas)
{
    shell::Point const unchanged { rect.x, rect.y };
    if (areas.empty())
        return unchanged;
    // Without this floor an empty window would need an overlap of 0, and merely touching an area's
    // edge would count as being on it.
    std::int64_t const width = rect.width < 2 ? 1 : rect.width;
    std::int64_t const height = rect.height < 2 ? 1 : rect.height;
    for (auto const& area : areas) {
        // One area must show enough on both axes by itself. A window 60 wide, split 30 and 30
        // between two screens, reaches 48 on neither and is moved.
        if (overlap(rect.x, width, area.x, area.width) >= std::min(width, WIDGET_NEEDED_OVERLAP)
            && overlap(rect.y, height, area.y, area.height) >= std::min(height, WIDGET_NEEDED_OVERLAP))
            return unchanged;
    }
    std::int64_t const centre_x = rect.x + width / 2;
    std::int64_t const centre_y = rect.y + height / 2;
    shell::Rect const* target = &areas.front();
    double nearest = std::numeric_limits<double>::infinity();
    for (auto const& area : areas) {
        double const distance = squared_distance(centre_x, centre_y, area);
        // The strict comparison keeps the earlier area when distances are equal.
        if (distance < nearest) {
            nearest = distance;
            target = &area;
        }
    }
    // A window 200 wide at x 1900 in an area from 0 to 1920 shows only 20 pixels; its highest
    // allowed x is 1720, so it moves there. An axis that already fits keeps its value.
    return { clamp_into(rect.x, target->x, std::int64_t { target->x } + target->width - width),
        clamp_into(rect.y, target->y, std::int64_t { target->y } + target->height - height) };
}

void reset_for_tests()
{
    // The message counter is left alone, so numbers keep rising from one test to the next.
    last_messages().with([](LabelMap<LastMessage>& map) { map.clear(); });
}

}
