#pragma once

#include "platform/cursor.h"
#include "platform/window_detector.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decision of the game-menu watcher, one pass at a time. The game shows
// the mouse cursor while one of its menus is open and hides it while it is
// played; holding Alt shows it too without a menu. A pass reads the desktop
// through MenuSamples, keeps what it needs between passes, and answers what to
// log, store and tell; it changes nothing itself and reads no clock. One thread.
namespace ky::game_menus {

using TimePoint = std::chrono::steady_clock::time_point;

// What the plugins are told: not known (no game in front, in front for less
// than the settle time, or Alt held), closed or open.
enum class MenuState : std::uint8_t {
    Unknown = 0,
    Closed = 1,
    Open = 2,
};

// A state as the plugins' pages read it: true open, false closed, none while
// not known. Pure.
std::optional<bool> menu_open(MenuState state);

// Whether Alt can be read while the game is in front: 0 not known (no game
// seen, or none), 1 readable, 2 not readable (the game runs with rights the
// meter lacks).
enum class AltReadability : std::uint8_t {
    Unknown = 0,
    Readable = 1,
    Unreadable = 2,
};

using platform::ScreenPoint;

// The desktop facts a pass reads, each asked only when the pass needs it (the
// game's rights only when it comes to the front, the pointer and the window's
// centre only while a drag may go on, Alt only while the cursor counts as
// shown). An answer that cannot be had is the neutral one: no game, a hidden
// cursor, no point, Alt not held.
class MenuSamples {
public:
    virtual ~MenuSamples() = default;
    virtual bool game_in_front() = 0;
    virtual window_detector::GameElevation game_elevation() = 0;
    virtual bool cursor_shown() = 0;
    virtual std::optional<ScreenPoint> pointer() = 0;
    // The centre of the front window's inner area, on the screen.
    virtual std::optional<ScreenPoint> front_window_centre() = 0;
    virtual bool alt_held() = 0;
};

// What one pass decided.
struct PassOutcome {
    // INFO lines of the target "game_menus", in order.
    std::vector<std::string> lines;
    // Alt's readability, when the game has just come to the front.
    std::optional<AltReadability> alt_readability;
    // The new value of the menus-open flag when it changed: the overlays hide
    // or come back.
    std::optional<bool> menus_open;
    // The new published state when it changed: the plugins are told.
    std::optional<MenuState> published;
};

class MenuWatch {
public:
    // The game must have been in front this long before a shown cursor counts.
    static constexpr auto SETTLE = std::chrono::milliseconds(300);
    // A state must hold this long before the plugins hear of it.
    static constexpr auto PUBLISH_AFTER = std::chrono::milliseconds(250);
    // A drag in a menu hides the cursor at most this long.
    static constexpr auto LONGEST_DRAG = std::chrono::seconds(30);

    PassOutcome pass(TimePoint now, MenuSamples& samples);

    // Whether the pass after this one must come one period later, whatever the
    // desktop reports meanwhile: the game waits out its settle time, a state
    // waits to be published, a drag is followed by the pointer, or Alt is read
    // while a menu may be open (no report tells a key). Otherwise a pass is
    // needed only when the desktop changes.
    bool needs_next_pass(TimePoint now) const;

    bool menus_open() const { return m_menus_open; }
    MenuState published() const { return m_published; }

private:
    // Whether the cursor counts as shown, with the drag rule applied.
    bool decide_shown(TimePoint now, bool front, bool showing, MenuSamples& samples, PassOutcome& outcome);

    struct Logged {
        bool front;
        bool shown;
        bool alt;
        bool operator==(Logged const&) const = default;
    };

    std::optional<TimePoint> m_front_since;
    bool m_shown_before { false };
    std::optional<TimePoint> m_drag_since;
    std::optional<Logged> m_last_logged;
    MenuState m_candidate { MenuState::Unknown };
    std::optional<TimePoint> m_candidate_since;
    AltReadability m_alt_readability { AltReadability::Unknown };
    bool m_menus_open { false };
    MenuState m_published { MenuState::Unknown };
};

// The readability that the game's rights give.
AltReadability readability_of(window_detector::GameElevation elevation);

}
