// A stand-in for the game's window: one top-level X11 window with the title
// given as the first argument, announcing its process id as a real client
// does. Started by tests under the game's program name; ends on SIGTERM.
// SIGUSR1 shows the mouse cursor as the game does for a menu; SIGUSR2 hides it
// as the game does in play (an empty cursor image, held by a pointer grab so
// that no other window's cursor shows, and the pointer parked at the window's
// centre).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_cursor_request = 0; // 1 show, 2 hide

void on_signal(int) { g_stop = 1; }
void on_show_cursor(int) { g_cursor_request = 1; }
void on_hide_cursor(int) { g_cursor_request = 2; }

constexpr int WIDTH = 320;
constexpr int HEIGHT = 200;

// A cursor whose every pixel is transparent.
Cursor empty_cursor(Display* display, Window window)
{
    char const bits[1] = { 0 };
    Pixmap blank = XCreateBitmapFromData(display, window, bits, 1, 1);
    XColor black {};
    Cursor cursor = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
    XFreePixmap(display, blank);
    return cursor;
}

void show_cursor(Display* display, Window window, Cursor arrow)
{
    XUngrabPointer(display, CurrentTime);
    XDefineCursor(display, window, arrow);
    XWarpPointer(display, None, window, 0, 0, 0, 0, 20, 20);
}

void hide_cursor(Display* display, Window window, Cursor empty)
{
    XDefineCursor(display, window, empty);
    XWarpPointer(display, None, window, 0, 0, 0, 0, WIDTH / 2, HEIGHT / 2);
    XGrabPointer(display, window, False, 0, GrabModeAsync, GrabModeAsync, None, empty, CurrentTime);
}

}

int main(int argc, char** argv)
{
    char const* title = argc > 1 ? argv[1] : "AION2";
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGUSR1, on_show_cursor);
    std::signal(SIGUSR2, on_hide_cursor);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake_game_window: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, WIDTH, HEIGHT, 0, BlackPixel(display, screen), WhitePixel(display, screen));

    XStoreName(display, window, title);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
        reinterpret_cast<unsigned char const*>(title), static_cast<int>(std::strlen(title)));
    long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<unsigned char const*>(&pid), 1);
    XClassHint class_hint { const_cast<char*>("aion2.exe"), const_cast<char*>("aion2.exe") };
    XSetClassHint(display, window, &class_hint);

    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XFlush(display);
    Cursor const arrow = XCreateFontCursor(display, XC_left_ptr);
    Cursor const empty = empty_cursor(display, window);

    while (!g_stop) {
        int const request = g_cursor_request;
        g_cursor_request = 0;
        if (request == 1)
            show_cursor(display, window, arrow);
        if (request == 2)
            hide_cursor(display, window, empty);
        XFlush(display);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        usleep(20'000);
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
