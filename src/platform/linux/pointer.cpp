#include "platform/pointer.h"

#include <memory>

#include <X11/Xlib.h>

namespace ky::platform {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// This thread's own connection, opened on first use and closed when the thread
// ends. A failed open is tried again on the next read.
Display* thread_display()
{
    thread_local std::unique_ptr<Display, DisplayCloser> display;
    if (!display)
        display.reset(XOpenDisplay(nullptr));
    return display.get();
}

class XPointer final : public Pointer {
public:
    Result<PointerState> read() override
    {
        Display* display = thread_display();
        if (display == nullptr)
            return Error("no X display to ask for the pointer");
        Window root_return = 0;
        Window child_return = 0;
        int root_x = 0;
        int root_y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned int mask = 0;
        // The pointer on another screen of the display has no place on ours.
        if (!XQueryPointer(display, DefaultRootWindow(display), &root_return, &child_return, &root_x, &root_y, &window_x, &window_y, &mask))
            return Error("the pointer is on another screen");
        // Button 1 is the primary button after X has applied the button mapping.
        return PointerState { .x = root_x, .y = root_y, .primary_held = (mask & Button1Mask) != 0 };
    }
};

}

Pointer& system_pointer()
{
    static XPointer pointer;
    return pointer;
}

}
