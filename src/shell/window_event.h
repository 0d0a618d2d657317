#pragma once

#include <cstdint>
#include <string>

namespace ky::shell {

// One event of a window, as the window-event hook receives it on the UI thread.
// Positions and sizes are physical pixels.
struct WindowEvent {
    enum class Kind : std::uint8_t {
        Moved,
        Resized,
        CloseRequested,
        Destroyed,
        Focused,
    };

    Kind kind { Kind::Moved };
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool focused { false };
    // The hook sets this to cancel a close request; the window then stays.
    bool close_cancelled { false };
};

enum class RunEvent : std::uint8_t {
    // exit() was called; the loop ends after the hook returns.
    ExitRequested,
    // The loop has ended; the last chance to save.
    Exit,
};

}
