#pragma once

#include "base/result.h"
#include "plugins/places/widget_tables.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The checks of what widgets and their plugins hand the core: messages, click
// areas and places. Each refusal carries the text the page sees, and nothing
// is kept or sent before these answer. Pure; any thread.
namespace ky::plugins::widgets {

inline constexpr std::size_t MAX_MESSAGE_BYTES = 65536;
inline constexpr std::size_t MAX_CLICK_RECTS = 64;
inline constexpr double MAX_AREA_VALUE = 4000;
inline constexpr double MAX_AREA_SCALE = 8;
inline constexpr int MIN_PLACE = -1000000;
inline constexpr int MAX_PLACE = 999999;
// How many widgets of one plugin keep a last message for their next hello.
inline constexpr std::size_t MAX_KEPT_MESSAGES = 16;

// The message as compact JSON text; "message too large" above 65,536 bytes.
Result<std::string> message_text(nlohmann::json const& data);

// One rectangle: an object with the numbers "x", "y", "width" and "height",
// or an array of four numbers in that order. The error is the reason a page
// sees after the argument's name (a missing key, a value that is no number).
Result<ClickRect> read_click_rect(nlohmann::json const& value);
// A list of rectangles, each as read_click_rect reads it.
Result<std::vector<ClickRect>> read_click_rects(nlohmann::json const& value);

// The areas when the scale is finite, above 0 and at most 8, there are at
// most 64 rectangles and each value is finite and from 0 to 4,000; else
// "not an area".
Result<ClickAreas> checked_areas(std::vector<ClickRect> rects, double scale);

// Nothing when x and y both lie from -1,000,000 to 999,999; else "not a place
// on a screen".
Result<void> check_place(std::int64_t x, std::int64_t y);

// Whether a message sent to widget `name` of `plugin` is kept for the
// widget's next hello: only for a widget name, and only while fewer than 16
// widgets of the plugin keep one (a widget that already keeps one may replace
// it).
bool keeps_last_message(std::string_view plugin, std::string_view name);

}
