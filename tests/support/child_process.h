#pragma once

#include "support/process.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ky::test {

// A program a test starts and owns. It dies with the test process (a parent
// death signal), and it is stopped (SIGTERM, then SIGKILL) and reaped when the
// object goes away, whatever the test's outcome. Test thread only.
class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[1] on); argv[0] is `argv0` when
    // given, else the program. `keep_fd` stays open in the child as fd 3.
    static std::optional<ChildProcess> start(std::string const& program, std::vector<std::string> const& arguments, std::optional<std::string> const& argv0 = {}, int keep_fd = -1);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // Stops the program and returns its wait status.
    int stop();
    // Waits for the program to end on its own; nothing on time-out.
    std::optional<int> wait_for(int milliseconds);

private:
    explicit ChildProcess(pid_t pid)
        : m_pid(pid)
    {
    }
    pid_t m_pid { -1 };
};

// True when a program of that name is on the PATH.
bool program_exists(std::string const& name);

}
