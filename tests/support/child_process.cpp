/*
 * Forks and execs a program, then polls, signals and reaps it through the one pid the object
 * holds. A positive pid is a child still to be reaped; -1 means nothing is owned, and wait_for,
 * stop and the moves all keep to that. The destructor and move assignment go through stop, so they
 * can block for about two seconds when the program ignores SIGTERM.
 */
#include "support/child_process.h"

#include "platform/unique_fd.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ky::test {

namespace {

// The result borrows the strings' buffers, so `strings` must outlive it unchanged; execvp needs
// the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}

std::optional<ChildProcess> ChildProcess::start(std::string const& program, std::vector<std::string> const& arguments, std::optional<std::string> const& argv0, int keep_fd)
{
    std::vector<std::string> argv { argv0.value_or(program) };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto argv_pointers = pointers(argv);
    std::string path = program;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, no death signal would ever come, so a changed
        // parent pid ends the child here.
        if (getppid() != parent)
            _exit(127);
        if (keep_fd >= 0) {
            if (keep_fd != 3)
                dup2(keep_fd, 3);
            // dup2 leaves close-on-exec off, but a `keep_fd` that is already 3 skips dup2 and may
            // still carry the flag.
            fcntl(3, F_SETFD, 0);
        }
        setpgid(0, 0);
        execvp(path.c_str(), argv_pointers.data());
        _exit(127);
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid)
{
    other.m_pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait_for(int milliseconds)
{
    if (m_pid <= 0)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Once reaped, the pid may be reused by the system, so it is forgotten before a later
            // stop could signal a stranger.
            m_pid = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ChildProcess::stop()
{
    if (m_pid <= 0)
        return 0;
    kill(m_pid, SIGTERM);
    if (auto status = wait_for(2000))
        return *status;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

bool program_exists(std::string const& name)
{
    return run_command({ "sh", "-c", "command -v " + name }).exit_code == 0;
}

}
