/*
 * Turns JSON from widget pages and plugins into checked values, or into an error text. Reading and
 * judging click areas are separate steps: read_click_rects settles only shape and number types,
 * and checked_areas then applies the limits on count, range and scale, so a caller needs both.
 * Nothing is stored here; keeps_last_message merely reads the table of kept messages to see
 * whether there is room.
 */
#include "plugins/places/widget_messages.h"

#include "plugins/places/plugin_labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ky::plugins::widgets {

namespace {

constexpr std::array<std::string_view, 4> RECT_KEYS { "x", "y", "width", "height" };

std::string json_type_name(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "a sequence";
    case nlohmann::json::value_t::object:
        return "a map";
    default:
        return "a value";
    }
}

Result<double> json_number_of(nlohmann::json const& value)
{
    // Integers and floating-point numbers both pass and come out as double; a number written as a
    // string, such as "12", is refused.
    if (!value.is_number())
        return Error(fmt::format("invalid type: {}, expected f64", json_type_name(value)));
    return value.get<double>();
}

bool within_range(double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; }

}

Result<std::string> message_text(nlohmann::json const& data)
{
    // Strings that are not UTF-8 are written with replacement characters
    // rather than failing the call.
    auto text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The limit counts bytes of the written JSON, quotes and escapes included: a string of 65,534
    // plain ASCII characters just fits.
    if (text.size() > MAX_MESSAGE_BYTES)
        return Error("message too large");
    return text;
}

Result<ClickRect> read_click_rect(nlohmann::json const& value)
{
    std::array<double, 4> numbers {};
    if (value.is_array()) {
        if (value.size() != 4)
            return Error(fmt::format("invalid length {}, expected an array of 4 numbers", value.size()));
        for (std::size_t i = 0; i < 4; ++i)
            numbers[i] = KY_TRY(json_number_of(value[i]));
    } else if (value.is_object()) {
        for (std::size_t i = 0; i < 4; ++i) {
            // Keys are looked up in the order of RECT_KEYS, so an object lacking both "y" and
            // "width" is refused for "y". Further keys are ignored.
            auto const found = value.find(std::string(RECT_KEYS[i]));
            if (found == value.end())
                return Error(fmt::format("missing field `{}`", RECT_KEYS[i]));
            numbers[i] = KY_TRY(json_number_of(*found));
        }
    } else {
        return Error(fmt::format("invalid type: {}, expected struct AreaRect", json_type_name(value)));
    }
    return ClickRect { .x = numbers[0], .y = numbers[1], .width = numbers[2], .height = numbers[3] };
}

Result<std::vector<ClickRect>> read_click_rects(nlohmann::json const& value)
{
    if (!value.is_array())
        return Error(fmt::format("invalid type: {}, expected a sequence", json_type_name(value)));
    std::vector<ClickRect> rects;
    // Reserves for 65 rectangles at most, so a huge list does not claim its memory up front. The
    // loop still reads every item; too many are refused only in checked_areas.
    rects.reserve(std::min(value.size(), MAX_CLICK_RECTS + 1));
    for (auto const& item : value)
        rects.push_back(KY_TRY(read_click_rect(item)));
    return rects;
}

Result<ClickAreas> checked_areas(std::vector<ClickRect> rects, double scale)
{
    // The finite test has to stand beside the comparisons: NaN is neither <= 0 nor above the
    // maximum and would pass both.
    if (!std::isfinite(scale) || scale <= 0 || scale > MAX_AREA_SCALE || rects.size() > MAX_CLICK_RECTS)
        return Error("not an area");
    for (auto const& rect : rects) {
        for (double value : { rect.x, rect.y, rect.width, rect.height }) {
            if (!within_range(value, 0, MAX_AREA_VALUE))
                return Error("not an area");
        }
    }
    return ClickAreas { .rects = std::move(rects), .scale = scale };
}

Result<void> check_place(std::int64_t x, std::int64_t y)
{
    auto const on_axis = [](std::int64_t value) { return value >= MIN_PLACE && value <= MAX_PLACE; };
    if (!on_axis(x) || !on_axis(y))
        return Error("not a place on a screen");
    return {};
}

bool keeps_last_message(std::string_view plugin, std::string_view name)
{
    if (!is_widget_name(name))
        return false;
    // A widget that already keeps a message passes even when its plugin is at the limit, because
    // replacing an entry does not add one.
    return last_message(widget_label(plugin, name)).has_value() || last_messages_of(plugin) < MAX_KEPT_MESSAGES;
}

}
