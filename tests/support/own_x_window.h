#pragma once

#include <cstdint>
#include <string>
#include <unistd.h>

// Xlib's macros (None, Bool, Status) would break headers included after it:
// include this header last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ky::test {

// A plain top-level window of the test process on its own connection,
// announcing its process id as GTK does, placed where asked. Header only: the
// integration tests alone link Xlib.
struct WindowPlace {
    int x { 40 };
    int y { 40 };
    unsigned width { 200 };
    unsigned height { 120 };
};

class OwnXWindow {
public:
    explicit OwnXWindow(std::string const& title = "Meter stand-in", WindowPlace place = {})
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), place.x, place.y, place.width, place.height, 0, BlackPixel(m_display, screen),
            WhitePixel(m_display, screen));
        long pid = getpid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(&pid), 1);
        XStoreName(m_display, m_window, title.c_str());
        // Asked for by the program, so the window manager keeps the place.
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = place.x;
        hints.y = place.y;
        hints.width = static_cast<int>(place.width);
        hints.height = static_cast<int>(place.height);
        XSetWMNormalHints(m_display, m_window, &hints);
        XMapWindow(m_display, m_window);
        XFlush(m_display);
    }
    ~OwnXWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    OwnXWindow(OwnXWindow const&) = delete;
    OwnXWindow& operator=(OwnXWindow const&) = delete;

    std::uint64_t id() const { return m_window; }

    // Asks again for the window to be shown: a window manager that is still
    // starting may drop the first request.
    void map()
    {
        XMapWindow(m_display, m_window);
        XFlush(m_display);
    }

    // Moves and resizes any top-level window (the window manager carries it out).
    void place(std::uint64_t window, WindowPlace place)
    {
        XMoveResizeWindow(m_display, static_cast<Window>(window), place.x, place.y, place.width, place.height);
        XFlush(m_display);
    }

private:
    Display* m_display;
    Window m_window { 0 };
};

// A window of another program that counts the mouse presses it gets, on its
// own connection, raised over the others as it maps.
class ClickRecorder {
public:
    ClickRecorder(int x, int y, unsigned width, unsigned height)
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int const screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), x, y, width, height, 0, BlackPixel(m_display, screen),
            WhitePixel(m_display, screen));
        XStoreName(m_display, m_window, "Click recorder");
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = static_cast<int>(width);
        hints.height = static_cast<int>(height);
        XSetWMNormalHints(m_display, m_window, &hints);
        XSelectInput(m_display, m_window, ButtonPressMask);
        XMapRaised(m_display, m_window);
        XFlush(m_display);
    }
    ~ClickRecorder()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ClickRecorder(ClickRecorder const&) = delete;
    ClickRecorder& operator=(ClickRecorder const&) = delete;

    bool open() const { return m_display != nullptr; }
    std::string id() const { return std::to_string(m_window); }

    // The presses so far, every one the server has sent counted.
    int presses()
    {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ButtonPress)
                ++m_presses;
        }
        return m_presses;
    }

private:
    Display* m_display;
    Window m_window { 0 };
    int m_presses { 0 };
};

}
