#include "platform/front_window.h"

#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

// Xlib's macros (None, Bool, Status) would break the headers above: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace ky::front_window {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// A plain top-level window of this process, announcing its process id as GTK does.
class OwnWindow {
public:
    OwnWindow()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 40, 40, 200, 120, 0, BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        long pid = getpid();
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char const*>(&pid), 1);
        XStoreName(m_display, m_window, "Meter stand-in");
        XMapWindow(m_display, m_window);
        XFlush(m_display);
    }
    ~OwnWindow()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    OwnWindow(OwnWindow const&) = delete;
    OwnWindow& operator=(OwnWindow const&) = delete;

    std::uint64_t id() const { return m_window; }

private:
    Display* m_display;
    Window m_window { 0 };
};

bool front_is(Probe& probe, Holder holder, std::uint64_t window = 0)
{
    auto front = probe.front();
    return front.holder == holder && (window == 0 || front.window == window);
}

TEST(FrontWindowDesktop, tells_ours_the_games_and_another_programs_window_apart_and_hands_the_front_back)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto probe = open_probe();
    EXPECT_TRUE(front_is(*probe, Holder::Nobody)) << "the window manager's own window is nobody's front";

    auto notes = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Notes" }, std::string("/usr/bin/notes"));
    ASSERT_TRUE(notes);
    ASSERT_TRUE(eventually([&] { return front_is(*probe, Holder::Other); }, 10s));
    auto notes_window = probe->front().window;
    EXPECT_FALSE(ours_or_game(probe->front().holder));

    auto game = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    ASSERT_TRUE(game);
    ASSERT_TRUE(eventually([&] { return front_is(*probe, Holder::Game); }, 10s));

    OwnWindow own;
    ASSERT_TRUE(eventually([&] { return front_is(*probe, Holder::Us, own.id()); }, 10s));

    EXPECT_TRUE(probe->give_front_to(notes_window));
    EXPECT_TRUE(eventually([&] { return front_is(*probe, Holder::Other, notes_window); }, 10s));
    EXPECT_FALSE(probe->give_front_to(0x7fffff0)) << "no such window";
}

TEST(FrontWindowDesktop, sees_the_primary_button_held)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto probe = open_probe();

    EXPECT_FALSE(probe->primary_button_held());
    ASSERT_EQ(test::run_program({ "xdotool", "mousemove", "300", "300", "mousedown", "1" }).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return probe->primary_button_held(); }, 5s));
    ASSERT_EQ(test::run_program({ "xdotool", "mouseup", "1" }).exit_code, 0);
    EXPECT_TRUE(eventually([&] { return !probe->primary_button_held(); }, 5s));
}

}
}
