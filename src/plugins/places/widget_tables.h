#pragma once

#include "shell/types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the program keeps about plugin widgets between commands, for this run
// only: the widgets their plugin closed (the window stays, hidden), the
// openings under way, the click areas a widget page declared, the last
// numbered message sent to each widget, the moves not yet saved and the
// stand-ins of layout editing. Each table has its own lock, held only around
// one lookup or change; any thread.
namespace ky::plugins::widgets {

// --- Widgets closed by their plugin ---------------------------------------

bool is_closed(std::string_view label);
void mark_closed(std::string_view label);
void unmark_closed(std::string_view label);

// --- Openings under way ---------------------------------------------------

// Adds `label` and answers true, or answers false when an opening of it is
// already under way.
bool begin_opening(std::string_view label);
// Removes `label`; one that is not there is no error.
void end_opening(std::string_view label);
bool is_opening(std::string_view label);

// Ends the opening of its label when it goes out of scope, however the
// opening ends.
class OpeningGuard {
public:
    explicit OpeningGuard(std::string label)
        : m_label(std::move(label))
    {
    }
    ~OpeningGuard() { end_opening(m_label); }
    OpeningGuard(OpeningGuard const&) = delete;
    OpeningGuard& operator=(OpeningGuard const&) = delete;

private:
    std::string m_label;
};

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

// Replaces the label's areas; an empty list is kept as it is (no areas).
void set_click_areas(std::string_view label, ClickAreas areas);
// A copy of the label's areas; none when the page declared none.
std::optional<ClickAreas> click_areas(std::string_view label);
void forget_click_areas(std::string_view label);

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

// --- Moves not yet saved -----------------------------------------------------

// Notes the latest place of a moved widget under its place key; a later move
// replaces an earlier one. Answers whether no place was noted under the key
// before (the first move of a burst).
bool note_pending_place(std::string_view place_key, shell::Point place);
// Takes the noted place out; none when there is none (already saved).
std::optional<shell::Point> take_pending_place(std::string_view place_key);

// --- Stand-ins of layout editing ----------------------------------------------

// Records a stand-in opened for layout editing; `created_new` when no window
// of that label existed before.
void note_stand_in(std::string_view label, bool created_new);
// Takes the label out, so that a widget its plugin opens during the editing
// stays open afterwards; answers whether it was there.
bool drop_stand_in(std::string_view label);

struct StandIn {
    std::string label;
    bool created_new { false };
};
// Takes every stand-in out, leaving none.
std::vector<StandIn> take_stand_ins();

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

// Empties every table; for tests.
void reset_for_tests();

}
