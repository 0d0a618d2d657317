#pragma once

#include "shell/types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the program keeps about the messages to plugin widgets for this run
// only (the last numbered message sent to each widget, behind a lock held only
// around one lookup or change), and the keys, sizes, click areas and places of
// widgets as plain values. The windows' own records are kept by the window
// desk (windows/desk.h). Any thread.
namespace ky::plugins::widgets {

// --- Click areas -----------------------------------------------------------

// A rectangle of the widget page in CSS pixels.
struct ClickRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    bool operator==(ClickRect const&) const = default;
};

struct ClickAreas {
    std::vector<ClickRect> rects;
    double scale { 1 };
    bool operator==(ClickAreas const&) const = default;
};

// --- Numbered messages -----------------------------------------------------

struct LastMessage {
    std::uint64_t seq { 0 };
    nlohmann::json data;
};

// The next number of the one counter every widget of every plugin shares:
// 1 for the first message of a run, never repeated.
std::uint64_t next_message_number();
void keep_last_message(std::string_view label, LastMessage message);
std::optional<LastMessage> last_message(std::string_view label);
void forget_last_message(std::string_view label);
// How many widgets of `plugin` have a kept last message.
std::size_t last_messages_of(std::string_view plugin);

// --- Keys and values ---------------------------------------------------------

// `dpsMeter.pluginWidget.{plugin}.{name}`: the widget's kept place "x,y".
std::string place_key(std::string_view plugin, std::string_view name);
// `dpsMeter.pluginWidgetSize.{plugin}.{name}`: "width,height,unix seconds".
std::string size_key(std::string_view plugin, std::string_view name);
// `dpsMeter.pluginWidgetsLocked.{plugin}`.
std::string lock_key(std::string_view plugin);

// A widget's side as a plugin asks for it, held to 24 to 800 logical pixels;
// 64 when it is not a finite number.
double widget_side(double asked);

// A kept size: width and height (the text up to the first and the second
// comma, trimmed, as floating-point numbers) and the time (up to a third
// comma, trimmed, an unsigned 64-bit decimal with an optional "+"); none when
// a comma or a field is missing or unreadable.
struct SizeStamp {
    double width { 0 };
    double height { 0 };
    std::uint64_t time { 0 };
};
std::optional<SizeStamp> parse_size_stamp(std::string_view text);

// A window of outer size `rect` on the screens `areas` (work areas, physical
// pixels): unchanged when some area shows at least min(w, 48) by min(h, 48)
// of it (a size under 2 counts as 1), else pulled into the area nearest its
// centre (the only one when there is one; the first of equal distances) and
// clamped inside it. Without areas, unchanged.
shell::Point on_some_screen(shell::Rect rect, std::vector<shell::Rect> const& areas);

// Forgets every kept last message; for tests.
void reset_for_tests();

}
