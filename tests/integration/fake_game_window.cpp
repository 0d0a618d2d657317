// A stand-in for the game's window: one top-level X11 window with the title
// given as the first argument, announcing its process id as a real client
// does. Started by tests under the game's program name; ends on SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

}

int main(int argc, char** argv)
{
    char const* title = argc > 1 ? argv[1] : "AION2";
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "fake_game_window: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 320, 200, 0, BlackPixel(display, screen), WhitePixel(display, screen));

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

    while (!g_stop) {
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
