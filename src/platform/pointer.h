#pragma once

#include "base/result.h"

#include <cstdint>

// The mouse pointer as the desktop sees it.
namespace ky::platform {

struct PointerState {
    // The pointer's place on the virtual desktop, physical pixels.
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    // The primary button is held (the desktop applies a swapped-button setting).
    bool primary_held { false };

    bool operator==(PointerState const&) const = default;
};

// Reads the pointer. Any thread: each thread asks through a desktop connection
// of its own, so a thread never waits for another thread's queue.
class Pointer {
public:
    virtual ~Pointer() = default;
    // Fails with the reason when no desktop answers.
    virtual Result<PointerState> read() = 0;
};

// The user's X11 desktop.
Pointer& system_pointer();

}
