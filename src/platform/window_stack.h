#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Our windows among the desktop's stacking order: the facts of one top-level
// window, the rules over those facts, and the two walks over the windows stacked
// above one of ours (who covers it, and whether a frame-generation tool's
// full-screen on-top window hides it).
namespace ky::window_stack {

// A rectangle of the desktop in physical pixels (the root window's coordinates).
struct Area {
    std::int64_t x { 0 };
    std::int64_t y { 0 };
    std::int64_t width { 0 };
    std::int64_t height { 0 };

    bool operator==(Area const&) const = default;
};

// How much of a window takes the pointer.
enum class InputShape : std::uint8_t {
    Whole,
    Partial,
    // Every click passes to what lies below: the window is click-through.
    Empty,
};

// One top-level window as the rules see it, read fresh from the desktop.
struct WindowFacts {
    // Mapped, with every ancestor mapped.
    bool visible { false };
    // Iconified (hidden by the window manager).
    bool minimised { false };
    // Kept above the normal windows.
    bool on_top { false };
    // On another virtual desktop than the current one, so not seen.
    bool cloaked { false };
    InputShape input { InputShape::Whole };
    // Drawn with an alpha channel, so it may be partly transparent.
    bool layered { false };
    // The window manager never gives it the keyboard focus.
    bool never_activates { false };
    // Announced by this process.
    bool own_process { false };
    // 0 when the window names no process.
    std::uint32_t pid { 0 };
    // Its visible rectangle; nothing when the geometry cannot be read.
    std::optional<Area> area;
};

// Most windows above ours that the on-top walk looks at.
inline constexpr std::size_t MAX_WINDOWS_ABOVE = 64;
// A window title holds at most this many UTF-16 units.
inline constexpr std::size_t TITLE_UNITS = 127;

// ---- rules over facts (pure) ----

// The area both rectangles share; 0 when they do not meet.
std::int64_t overlap_area(Area a, Area b);
// `other` covers at least a third of `ours` (whose area counts as at least 1).
bool covers_a_third(Area ours, Area other);
// The two share an area (touching edges do not count).
bool intersects(Area a, Area b);
// The monitor a window belongs to: the one it overlaps most (the first on a
// tie), else the nearest; nothing without monitors.
std::optional<Area> monitor_of(Area window, std::span<Area const> monitors);
// The window covers at least 90 % of its monitor; false for a monitor without area.
bool covers_monitor(Area window, std::span<Area const> monitors);
// The program's file name (after the last "\" or "/") begins with
// "losslessscaling" in any ASCII case and is at least 15 bytes long.
bool is_lossless_scaling_path(std::string_view image_path);
// A title as the rules hand it on: malformed UTF-8 replaced by U+FFFD, cut to
// TITLE_UNITS UTF-16 units.
std::string title_text(std::string_view raw);

// ---- questions asked of a desktop ----

// The desktop over one connection of its own. Made and used by one thread at a
// time; every answer is a fresh look. Windows are X11 ids.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Nothing when the window does not exist.
    virtual std::optional<WindowFacts> facts(std::uint64_t window) = 0;
    // The managed windows stacked above `window`, nearest first; nothing when
    // the stacking order cannot be read or does not hold `window`.
    virtual std::optional<std::vector<std::uint64_t>> windows_above(std::uint64_t window) = 0;
    // The window's title by title_text; empty when it has none.
    virtual std::string title(std::uint64_t window) = 0;
    // The path of a process's program; nothing when it cannot be read.
    virtual std::optional<std::string> image_path(std::uint32_t pid) = 0;
    // Asks for the window to be kept above the others and raised to the top,
    // without activating it; fails with the desktop's reason.
    virtual Result<void> put_on_top(std::uint64_t window) = 0;
};

// The user's X11 display over a new connection; without one, a desktop that
// knows no window and refuses every request.
std::unique_ptr<Desktop> open_desktop();

// ---- the walks ----

// The title of the nearest window above `ours` that is shown, not minimised,
// not on another desktop, not click-through, of another process, and covers
// at least a third of ours; nothing when there is none or ours cannot be read.
std::optional<std::string> covering_window_title(Desktop& desktop, std::uint64_t ours);

// Whether `ours` (shown, not minimised and on top) lies under a
// frame-generation tool's window (another process's, shown, on top, meeting
// ours and covering 90 % of its monitor) among the MAX_WINDOWS_ABOVE nearest
// windows above it. Then ours is put on top again (a refusal is dropped).
bool covered_by_other_topmost(Desktop& desktop, std::uint64_t ours, std::span<Area const> monitors);

}
