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
        if (getppid() != parent)
            _exit(127);
        if (keep_fd >= 0) {
            if (keep_fd != 3)
                dup2(keep_fd, 3);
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

CommandResult run_command(std::vector<std::string> const& command)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return {};
    platform::UniqueFd read_end(pipe_fds[0]);
    platform::UniqueFd write_end(pipe_fds[1]);
    std::vector<std::string> argv = command;
    auto argv_pointers = pointers(argv);
    pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(write_end.get(), 1);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0)
            dup2(null_fd, 2);
        execvp(argv[0].c_str(), argv_pointers.data());
        _exit(127);
    }
    write_end.reset();
    CommandResult result;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(read_end.get(), buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(count));
    read_end.reset();
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool program_exists(std::string const& name)
{
    return run_command({ "sh", "-c", "command -v " + name }).exit_code == 0;
}

}
