#pragma once

#include "shell/types.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace ky::test {

// An X server with two monitors side by side and a window manager (openbox),
// for the tests that need more than one monitor. Xvfb's extra monitors have no
// output behind them and GTK does not list them, so this is Xorg with the dummy
// video driver, whose outputs DUMMY0 and DUMMY1 get a mode and a place from
// xrandr. Starting it sets DISPLAY for this process like VirtualDisplay; the
// destructor ends both programs, and they also end with the test process.
// Xorg runs as a plain process with no input devices; as root it shares the
// current virtual terminal instead of switching to one of its own.
class DummyDisplay {
public:
    // The primary monitor (listed first by X) and the one right of it, in
    // physical pixels.
    static constexpr char const* FIRST_OUTPUT = "DUMMY0";
    static constexpr char const* SECOND_OUTPUT = "DUMMY1";
    static constexpr shell::Rect FIRST { 0, 0, 1920, 1080 };
    static constexpr shell::Rect SECOND { 1920, 0, 1280, 1024 };

    DummyDisplay();
    ~DummyDisplay();
    DummyDisplay(const DummyDisplay&) = delete;
    DummyDisplay& operator=(const DummyDisplay&) = delete;

    // False with `error()` filled (with the server's error lines) when the
    // server, its monitors or the window manager did not come up.
    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }
    const std::string& display() const { return m_display; }

    // Turns the second monitor off, or on again at its place, and waits until
    // the server lists one or two monitors. The program's own view (GDK) follows
    // when its main loop reads the server's notice. False with `error()` filled
    // when the server did not follow within 10 s.
    bool remove_second_monitor();
    bool restore_second_monitor();

private:
    bool wait_for_monitors(int count);

    TempDir m_folder;
    pid_t m_server { -1 };
    pid_t m_window_manager { -1 };
    std::string m_display;
    std::string m_error;
    bool m_ready { false };
};

}
