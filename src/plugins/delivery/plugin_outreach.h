#pragma once

#include "base/result.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The limits on the two plugin calls that reach past the plugin's own page: a
// screenshot (a file on the disk and the clipboard) and the question that asks
// the player to give the meter the capture right. A plugin cannot fill the disk
// or the clipboard, nor keep asking a player who said No. Any thread; each
// class guards itself with its own mutex.
namespace ky::plugins {

inline constexpr std::uint64_t SCREENSHOT_WINDOW_MS = 60'000;
inline constexpr std::size_t SCREENSHOTS_PER_WINDOW = 10;

// The page's rectangle in CSS pixels and its device pixel ratio.
struct ShotArea {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };
    double scale { 1 };
};

// "not an area" unless every number and the right and bottom edges are
// finite, the width and height are at least 1 and the scale is above 0 (at 0
// or below no pixel would be taken).
Result<void> check_shot_area(ShotArea const& area);

// The rectangle in the page's device pixels: each edge times the scale,
// rounded half away from zero on its own, so that neighbouring rectangles share
// their edges; at least one pixel wide and high. Only for a checked area.
struct ShotPixels {
    std::int64_t left { 0 };
    std::int64_t top { 0 };
    std::int64_t right { 0 };
    std::int64_t bottom { 0 };

    bool operator==(ShotPixels const&) const = default;
};
ShotPixels shot_pixels(ShotArea const& area);

// The file name of a plugin's screenshot: "{id}_{stamp}.png", the stamp being
// local time as %Y%m%d_%H%M%S.
std::string shot_file_name(std::string_view plugin_id, std::string_view stamp);

// One screenshot at a time per plugin and at most 10 begun in any 60 s.
class ScreenshotAllowance {
public:
    // Takes the plugin's turn at `now_ms` (monotonic milliseconds): "too many
    // screenshots" while one of its screenshots is still under way or when 10
    // began within the last 60 s. A refused call counts for nothing.
    Result<void> begin(std::string const& id, std::uint64_t now_ms);
    // The screenshot begun for the plugin is over (written, failed or dropped).
    void end(std::string const& id);

private:
    struct Entry {
        bool running { false };
        std::deque<std::uint64_t> started; // within the window, oldest first
    };

    std::mutex m_mutex; // guards m_entries
    std::map<std::string, Entry, std::less<>> m_entries; // guarded by m_mutex
};

// The capture-right question: one open at a time in the whole program, and a
// plugin whose question was answered No is not asked again while the program
// runs.
class ElevationQuestions {
public:
    enum class Turn : std::uint8_t {
        Ask, // the caller asks now and must call answered() afterwards
        AlreadyRefused, // the player said No to this plugin: false without asking
        Busy, // another question is open
    };

    Turn begin(std::string const& id);
    // The question begun for the plugin is closed; `refused` when the answer was No.
    void answered(std::string const& id, bool refused);

private:
    std::mutex m_mutex; // guards the members below
    bool m_open { false }; // guarded by m_mutex
    std::set<std::string, std::less<>> m_refused; // guarded by m_mutex
};

// The interface language file a `dpsMeter.language` value picks for the
// meter's questions, compared without regard to letter case: de, en, es, fr,
// ja, ko, pt, ru and tr as themselves, zh-hans as "zh-Hans", zh-hant as
// "zh-Hant", anything else (or nothing) as "en".
std::string question_language(std::optional<std::string_view> setting);

}
