#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>
#include <optional>

// What the game-menu watcher reads of the desktop besides the game window:
// whether the mouse cursor is drawn, where the pointer is, the centre of the
// front window and whether Alt is held.
namespace ky::platform {

struct ScreenPoint {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(ScreenPoint const&) const = default;
};

// One desktop connection of its own; a question that cannot be answered (the
// window went meanwhile, the server refused) gives the neutral answer and
// never ends the process. The thread that opened it asks.
class CursorReader {
public:
    virtual ~CursorReader() = default;
    // The cursor image has a pixel that is not wholly transparent. Programs
    // hide the cursor by giving it an empty image (Wine does), so a drawn
    // cursor has one. False when it cannot be read.
    virtual bool cursor_shown() = 0;
    // The pointer on the screen; nothing when it cannot be read.
    virtual std::optional<ScreenPoint> pointer() = 0;
    // The centre of the front window's inner area (half its width and height,
    // truncated) on the screen; nothing without a front window.
    virtual std::optional<ScreenPoint> front_window_centre() = 0;
    // Left or right Alt is down.
    virtual bool alt_held() = 0;

    // What the desktop reported by itself since the last call: a change of the
    // front window, of its title, process or mapping, or of the cursor's image.
    // A reader that cannot follow these answers Unknown, and its caller asks
    // every question again. Never waits.
    enum class Changes : std::uint8_t {
        None,
        Some,
        Unknown,
    };
    virtual Changes take_changes() { return Changes::Unknown; }
    // A descriptor that becomes readable when the desktop reports something;
    // -1 for a reader that cannot follow the desktop.
    virtual int change_fd() const { return -1; }
};

// Fails with the reason when the desktop cannot tell the cursor's image (no
// display, or one without the cursor extension).
Result<std::unique_ptr<CursorReader>> open_cursor_reader();

}
