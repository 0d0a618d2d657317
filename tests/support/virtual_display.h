#pragma once

#include "support/process.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace ky::test {

// An X server (Xvfb) with a window manager (openbox) for the tests that show
// real windows. Starting it sets DISPLAY for this process; the destructor ends
// both programs, and they also end with the test process if it dies first.
// Running as root, it turns WebKitGTK's sandbox off for this process, since the
// sandbox refuses to run as root (WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1).
class VirtualDisplay {
public:
    // `screen` is Xvfb's screen: width x height x depth.
    explicit VirtualDisplay(std::string const& screen = "1280x800x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False with `error()` filled when the server or the window manager did not start.
    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }
    const std::string& display() const { return m_display; }

private:
    pid_t m_server { -1 };
    pid_t m_window_manager { -1 };
    std::string m_display;
    std::string m_error;
    bool m_ready { false };
};

// Starts a program (no shell) in the background with its standard output on
// `stdout_fd` (or /dev/null for -1); it ends with the test process.
pid_t spawn_program(const std::vector<std::string>& argv, int stdout_fd);

// The pieces the test displays share.
// spawn_program that also leaves `keep_fd` open in the program (for -displayfd).
pid_t spawn_program_keeping(const std::vector<std::string>& argv, int keep_fd, int stdout_fd);
// Ends a started program (SIGTERM, then SIGKILL after 2 s) and sets `pid` to -1.
void stop_program(pid_t& pid);
// The display number an X server writes to its -displayfd, empty when it wrote
// none within `timeout_ms`.
std::string read_display_number(int read_fd, int timeout_ms);
// Makes `display` this process's X display for GTK and WebKit (no Wayland, no
// session bus, no accessibility bus; WebKit's sandbox off when running as root).
void use_display(std::string const& display);
// Starts openbox on `display` (already in use_display) and waits until it
// manages the screen; false with `error` filled when it did not.
bool start_window_manager(std::string const& display, pid_t& window_manager, std::string& error);

}
