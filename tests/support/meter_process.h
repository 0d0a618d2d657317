#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

// The meter program as a user runs it: its own HOME and XDG folders, a working
// folder, its console output in a file, and the test build's control socket to
// its pages. Started as the unprivileged user with the capture right where the
// tests run as root. Needs an X display (DISPLAY). Test thread only.
namespace ky::test {

struct MeterOptions {
    std::filesystem::path home; // HOME, XDG_DATA_HOME = home/share, XDG_CONFIG_HOME, …; handed to the child's user
    std::filesystem::path working_folder; // defaults to home
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment; // added to the child's environment
    bool capture_right { true }; // false: started without the capture capabilities
    std::filesystem::path program; // empty: the meter built with the tests
};

// The lines of the program's output where GTK, GDK or GLib report a fault of
// the program (a failed check or a misuse), in order.
std::vector<std::string> toolkit_fault_lines(std::string const& output);

class MeterProcess {
public:
    static std::optional<MeterProcess> start(MeterOptions options);
    MeterProcess(MeterProcess&& other) noexcept;
    MeterProcess& operator=(MeterProcess&&) = delete;
    ~MeterProcess();

    pid_t pid() const { return m_pid; }
    std::filesystem::path app_folder() const { return m_options.home / "share" / "com.solvey.dpsmeter"; }

    // The console output so far.
    std::string output() const;
    // Waits up to `milliseconds` for the output to hold `text`.
    bool wait_for_output(std::string const& text, int milliseconds) const;

    // Runs `script` as the body of an async function in the window's page and
    // answers what it returns, or the error. Waits for the control socket first.
    Result<nlohmann::json> evaluate(std::string const& label, std::string const& script, int timeout_ms = 20000) const;

    // A PNG image of the window's visible page.
    Result<std::vector<std::uint8_t>> snapshot_png(std::string const& label, int timeout_ms = 20000) const;

    // Waits until the window's page has loaded with the shell's page interface.
    bool wait_for_page(std::string const& label, int timeout_ms = 20000) const;

    // Fails the running test when the output so far holds toolkit faults
    // (toolkit_fault_lines). The destructor checks once more.
    void expect_no_toolkit_faults() const;

    // Sends SIGTERM and waits up to 15 s; the exit code, or nothing when the
    // program did not end (it is then killed) or died by a signal.
    std::optional<int> terminate();
    // Waits for the program to end on its own; its exit code.
    std::optional<int> wait_for_exit(int milliseconds);

private:
    MeterProcess(pid_t pid, MeterOptions options, std::filesystem::path log)
        : m_pid(pid)
        , m_options(std::move(options))
        , m_log(std::move(log))
    {
    }
    std::filesystem::path const& log_path() const { return m_log; }
    std::filesystem::path socket_path() const { return m_options.home / "control.sock"; }

    pid_t m_pid { -1 };
    MeterOptions m_options;
    std::filesystem::path m_log; // the console output, one file per start
};

}
