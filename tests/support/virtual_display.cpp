#include "virtual_display.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ky::test {

namespace {

pid_t spawn(const std::vector<std::string>& argv, int keep_fd, int stdout_fd)
{
    // Everything the child needs is made before the fork: it may not allocate.
    std::vector<char*> args;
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

}

pid_t spawn_program(const std::vector<std::string>& argv, int stdout_fd) { return spawn(argv, -1, stdout_fd); }

std::string read_display_number(int read_fd, int timeout_ms)
{
    std::string number;
    pollfd waiting { read_fd, POLLIN, 0 };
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
        if (window_manager <= 0 || ::waitpid(window_manager, nullptr, WNOHANG) == window_manager) {
            if (starts == 3)
                break;
            window_manager = spawn({ "openbox", "--sm-disable" }, -1, -1);
            ++starts;
        }
        last_check = run_command({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" });
        if (last_check.exit_code == 0 && last_check.output.find("window id") != std::string::npos)
            return true;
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
    m_server = spawn({ "Xvfb", "-displayfd", std::to_string(write_end.get()), "-screen", "0", screen, "-nolisten", "tcp", "+extension", "SHAPE" }, write_end.get(), -1);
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
    stop(m_window_manager);
    stop(m_server);
}

}
