#pragma once

#include "base/result.h"
#include "platform/elevation.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The first steps of the process, before any window or service exists: clearing
// the capabilities children could inherit, refusing to run as root, waiting for
// the meter that restarted this one, and restarting with the capture right when
// the user asked to run as administrator.
namespace ky::app {

// How long a start with "--after" waits for the process before it.
inline constexpr std::chrono::milliseconds AFTER_WAIT_LIMIT { 20'000 };

// A process id as "--after" takes it: decimal digits only, after at most one "+",
// with a value that fits 32 bits. Nothing for anything else ("", "+", "-1", " 1").
std::optional<std::uint32_t> parse_process_id(std::string_view text);

// The process id of the first "--after" among `arguments` (the program path
// first, never itself an option). Nothing when there is no "--after", when it
// is the last argument, or when the next one is no valid id; a later "--after"
// is not looked at.
std::optional<std::uint32_t> after_process_id(std::span<std::string const> arguments);

// The longest reason of a failed update that the start logs.
inline constexpr std::size_t UPDATE_FAILURE_REASON_LIMIT = 200;

// Why the update helper started this meter after installing nothing: the
// argument after the first "--update-failed", cut to UPDATE_FAILURE_REASON_LIMIT
// characters with anything but printable ASCII as "?". Nothing without one.
std::optional<std::string> update_failure_reason(std::span<std::string const> arguments);

// The text printed and logged when the program at `program` is started as root.
std::string root_refusal_text(std::string_view program);

// What the first steps ask of the system; the tests answer it with a fake.
// Main thread only, before any other thread exists.
class StartSystem {
public:
    virtual ~StartSystem() = default;
    virtual Result<void> clear_inherited_capabilities() = 0;
    virtual bool effective_user_is_root() = 0;
    virtual Result<void> wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit) = 0;
    virtual bool read_run_as_admin() = 0;
    virtual bool is_elevated() = 0;
    virtual Result<elevation::RestartOutcome> restart_elevated() = 0;
    // elevation::session_bus_warning for this process.
    virtual std::optional<std::string> session_bus_warning() = 0;
    // The full path of the running program, for the texts that name it.
    virtual std::string program_path() = 0;
    // Writes one line to the standard error stream.
    virtual void print_error(std::string_view line) = 0;
};

// The real system: the elevation operations of platform/elevation.h.
StartSystem& system_start();

// The same, restarting through `launcher` (test builds name a stand-in prompt);
// the launcher must outlive the answer.
std::unique_ptr<StartSystem> system_start(elevation::Launcher& launcher);

enum class StartNext : std::uint8_t {
    // Go on building the application.
    GoOn,
    // End the process now with `exit_code`; nothing else may run.
    Exit,
};

struct StartDecision {
    StartNext next { StartNext::GoOn };
    int exit_code { 0 };
    bool operator==(StartDecision const&) const = default;
};

// The first steps, in order; call right after the logging is installed and
// before anything else (no thread, no GTK):
// 1. the ambient and inheritable capabilities are cleared (a failure is a WARN);
// 2. effective user root: the reason goes to the standard error stream and the
//    log (ERROR), and the answer is Exit with code 1; a process holding the
//    capture right from its file that will find no session bus is warned of; a
//    start by the update helper after a failed update logs WARN "The update was
//    not installed: {}" with update_failure_reason;
// 3. with a valid "--after": the INFO line, then a wait of at most 20 s for that
//    process (its result ignored), and step 4 is skipped;
// 4. run as administrator on and not elevated: a restart with the capture right.
//    Started: INFO, Exit with code 0; refused or failed: INFO, go on as is.
// `arguments` is the whole command line, the program path first.
StartDecision start_process(std::span<std::string const> arguments, StartSystem& system = system_start());

// The same for main's arguments.
StartDecision start_process(int argc, char** argv, StartSystem& system = system_start());

}
