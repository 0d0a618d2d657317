/*
 * Starts an X server that picks its own display number, points this process's environment at it,
 * then brings up a window manager and waits until it answers. The order matters: the window
 * manager, xprop and the xcb check all find the server through DISPLAY, so use_display comes
 * before start_window_manager. Programs are started by fork and exec, and stopping one sets its
 * pid to -1, so stopping it again does nothing.
 */
#include "virtual_display.h"

#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace ky::test {

namespace {

// Returns the child's pid, or -1 when the fork fails. A program that cannot be executed still
// yields a pid: its child ends with code 127, which the caller sees only by waiting for it.
pid_t spawn(const std::vector<std::string>& argv, int keep_fd, int stdout_fd)
{
    // Everything the child needs is made before the fork: it may not allocate.
    std::vector<char*> args;
    // These pointers lead into the strings of `argv`, which stay alive through the call; the cast
    // is there because execvp takes non-const pointers.
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child ends with the test process, whatever way that goes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    // fork copies the descriptor table, so clearing close-on-exec here affects this child alone.
    // In the parent the flag stays set, and programs started later do not inherit the descriptor.
    if (keep_fd >= 0) {
        int flags = ::fcntl(keep_fd, F_GETFD);
        ::fcntl(keep_fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // 100 rounds of 20 ms make up the 2 s of grace. A successful waitpid also reaps the child, so
    // no zombie is left.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// True once the window manager's event loop answers a request: it sets
// _NET_FRAME_EXTENTS on an unmapped window that asks for them. Its check window
// appears early in its start, while windows mapped before the loop runs may
// stay unmanaged and unfocused for a long time on a loaded machine.
bool window_manager_answers(std::chrono::steady_clock::time_point deadline)
{
    // A null name means the display in DISPLAY. xcb_connect returns an object even on failure, so
    // that path has to disconnect as well.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    auto intern = [&](char const* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    };
    xcb_atom_t const request = intern("_NET_REQUEST_FRAME_EXTENTS");
    xcb_atom_t const extents = intern("_NET_FRAME_EXTENTS");
    xcb_window_t window = xcb_generate_id(connection);
    // The answer arrives as a property on this window, and the server reports property changes
    // only to clients that asked for them.
    std::uint32_t const mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    // A request that comes while the window manager is still starting can go
    // unanswered, so it is sent again every 100 ms.
    bool answered = false;
    pollfd waiting { xcb_get_file_descriptor(connection), POLLIN, 0 };
    auto next_send = std::chrono::steady_clock::now();
    while (!answered && !xcb_connection_has_error(connection)) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        if (now >= next_send) {
            // The window manager is the client that listens for substructure redirection on the
            // root window, so an event sent there with these masks reaches it; message.window says
            // which window the question is about.
            xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&message));
            xcb_flush(connection);
            next_send = now + std::chrono::milliseconds(100);
        }
        // Sleeps until the next resend or the deadline, whichever is sooner. A rest of 0.4 ms is
        // cut to 0 here, so the poll below waits at least 1 ms and does not spin.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, next_send) - now).count();
        ::poll(&waiting, 1, static_cast<int>(std::max<long long>(wait, 1)));
        // One wake-up can bring several events, and xcb queues them on its own side where poll
        // cannot see them, so the queue is emptied each time.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client; masking it off leaves the plain
            // event type.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents)
                answered = true;
            std::free(event);
        }
    }
    xcb_destroy_window(connection, window);
    xcb_disconnect(connection);
    return answered;
}

}

pid_t spawn_program(const std::vector<std::string>& argv, int stdout_fd) { return spawn(argv, -1, stdout_fd); }

std::string read_display_number(int read_fd, int timeout_ms)
{
    std::string number;
    pollfd waiting { read_fd, POLLIN, 0 };
    // Reads a byte at a time up to the line break: "99\n" gives "99". End of file also ends the
    // loop, so a server that exits without writing gives an empty string at once.
    while (::poll(&waiting, 1, timeout_ms) > 0) {
        char c = 0;
        if (::read(read_fd, &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    return number;
}

void use_display(std::string const& display)
{
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // No session bus is started for the tests; an address that leads nowhere keeps
    // GLib from launching one that would outlive them.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ky-test-bus", 0);
    if (::geteuid() == 0)
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

bool start_window_manager(std::string const& display, pid_t& window_manager, std::string& error)
{
    // Up to 30 s: a loaded machine starts it slowly. A window manager that ends
    // before it is ready is started again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int starts = 0;
    CommandResult last_check;
    while (std::chrono::steady_clock::now() < deadline) {
        // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended, so
        // this both notices an early end and reaps it before the next start.
        if (window_manager <= 0 || ::waitpid(window_manager, nullptr, WNOHANG) == window_manager) {
            // After three starts that all ended, a fourth is not tried and the error is reported
            // before the 30 s are over.
            if (starts == 3)
                break;
            window_manager = spawn({ "openbox", "--sm-disable" }, -1, -1);
            ++starts;
        }
        last_check = run_command({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" });
        // xprop also exits with 0 when the property is not set, so its text has to be checked as
        // well.
        if (last_check.exit_code == 0 && last_check.output.find("window id") != std::string::npos) {
            // Capped at 5 s of the 30, so the loop gets back to noticing a window manager that has
            // ended meanwhile.
            if (window_manager_answers(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5))))
                return true;
            last_check.output += " (but it did not answer a request yet)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error = "the window manager did not start on " + display + " (is the openbox package installed?) after " + std::to_string(starts) + " start(s); xprop answered " + std::to_string(last_check.exit_code) + ": " + last_check.output;
    return false;
}

pid_t spawn_program_keeping(const std::vector<std::string>& argv, int keep_fd, int stdout_fd) { return spawn(argv, keep_fd, stdout_fd); }

void stop_program(pid_t& pid) { stop(pid); }

VirtualDisplay::VirtualDisplay(std::string const& screen)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    platform::UniqueFd read_end(pipe_fds[0]);
    platform::UniqueFd write_end(pipe_fds[1]);
    // Descriptor numbers survive fork and exec, so the number given to -displayfd is valid in Xvfb
    // as long as that same descriptor is kept open.
    m_server = spawn({ "Xvfb", "-displayfd", std::to_string(write_end.get()), "-screen", "0", screen, "-nolisten", "tcp", "+extension", "SHAPE" }, write_end.get(), -1);
    // With the parent's copy closed, Xvfb holds the last write end, and its early exit ends the
    // read below without the 15 s wait.
    write_end.reset();
    std::string number = read_display_number(read_end.get(), 15000);
    read_end.reset();
    if (number.empty()) {
        m_error = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    m_display = ":" + number;
    use_display(m_display);
    m_ready = start_window_manager(m_display, m_window_manager, m_error);
}

VirtualDisplay::~VirtualDisplay()
{
    // The window manager goes first, while its X server still runs. A pid still at -1 after a
    // failed start is skipped.
    stop(m_window_manager);
    stop(m_server);
}

}
