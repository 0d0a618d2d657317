#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The capture right of the meter. The meter never runs as root (it hosts pages of
// third-party plugins); it captures with CAP_NET_RAW and CAP_NET_ADMIN, given to
// its executable as file capabilities or handed to it as ambient capabilities.
namespace ky::elevation {

// "Elevated" means here: the process may capture packets, being root or holding
// CAP_NET_RAW in its effective set. Any thread.
bool is_elevated();

// The same question about another process; nothing when its status cannot be read.
std::optional<bool> process_elevated(std::uint32_t pid);

// The answer for the text of /proc/<pid>/status: effective user 0, or the
// CAP_NET_RAW bit in CapEff. Nothing when neither line can be read.
std::optional<bool> elevated_from_status(std::string_view status);

// Whether the effective user is root. Any thread.
bool effective_user_is_root();

// Clears the ambient and inheritable capability sets of the process, keeping the
// permitted and effective ones, so that no program it starts (the web engine's
// helpers, a link opener, an update helper) inherits the capture right. Call at
// start, before any thread or child exists.
Result<void> clear_inherited_capabilities();

// In glibc's secure mode (a program that gained capabilities from its file) GLib
// ignores DBUS_SESSION_BUS_ADDRESS and finds the session bus only at
// $XDG_RUNTIME_DIR/bus. The warning for a process in secure mode whose runtime
// folder is unknown or holds no bus; nothing otherwise.
std::optional<std::string> session_bus_warning(bool secure_mode, std::optional<std::filesystem::path> const& runtime_folder, bool bus_present);

// The same for this process (AT_SECURE, XDG_RUNTIME_DIR, a socket there). Any thread.
std::optional<std::string> session_bus_warning();

// The settings.json text holds at its top level the member `key` (the program's
// setting to run with the capture right) with the JSON string "true" exactly (not
// a boolean, no other case, no blanks). Anything else, malformed JSON included,
// answers false. Never fails.
bool run_as_admin_in(std::string_view settings_text, std::string_view key);

// Reads <user data folder>/<bundle_folder>/settings.json ($XDG_DATA_HOME, else
// ~/.local/share) without the settings store and answers run_as_admin_in for it
// and `key`; a missing folder or an unreadable file answers false, silently. Any
// thread.
bool read_run_as_admin(std::string_view bundle_folder, std::string_view key);

// Waits until the process `pid` has ended, at most `limit` (0xFFFFFFFF ms or more:
// no limit; zero or less: no wait). A process that cannot be watched (already
// gone, not ours to see) answers its error at once. Whether the process ended or
// the limit passed is not told. Blocks the calling thread.
Result<void> wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit);

// The value of a file's "security.capability" attribute makes the capture right
// effective: the effective flag is set and CAP_NET_RAW and CAP_NET_ADMIN are both
// permitted. False for a value of an unknown revision or of the wrong size.
bool file_grants_capture(std::span<std::uint8_t const> attribute);

// The capability arguments setcap gets; never inheritable.
inline constexpr char const CAPTURE_CAPABILITIES[] = "cap_net_raw,cap_net_admin+ep";
// Where Debian puts setcap (package libcap2-bin). pkexec runs programs by their
// full path: the user's PATH usually lacks /usr/sbin.
inline constexpr char const SETCAP_PROGRAM[] = "/usr/sbin/setcap";
// The program that asks for the password and runs setcap as root, by its full
// path: a PATH the user's environment chose never decides what runs as root.
inline constexpr char const PKEXEC_PROGRAM[] = "/usr/bin/pkexec";
// pkexec's exit code when the user dismissed the authentication dialog.
inline constexpr int PKEXEC_DISMISSED = 126;
// pkexec's exit code when the user is not authorised (no agent could ask, or the
// password was not given).
inline constexpr int PKEXEC_NOT_AUTHORISED = 127;

// What a restart asks of the system. The tests answer it with a fake, so that no
// test ever prompts for a password. Calls come from the thread that restarts.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Whether this process holds the capture right already (is_elevated).
    virtual bool is_elevated() = 0;
    // The program that asks for the password and runs setcap as root.
    virtual std::filesystem::path prompt_program() = 0;
    // The path of the running program.
    virtual Result<std::filesystem::path> own_executable() = 0;
    virtual std::uint32_t own_process_id() = 0;
    // Whether `program` exists as an executable file.
    virtual bool is_executable(std::filesystem::path const& program) = 0;
    // Fails when file capabilities of `program` would be ignored where it lies
    // (a file system mounted nosuid).
    virtual Result<void> check_capabilities_apply(std::filesystem::path const& program) = 0;
    // Runs argv (argv[0] a full path, never looked up on the PATH) without a shell
    // and waits for its end; its exit code, or an error when it could not start or
    // was killed.
    virtual Result<int> run_to_end(std::vector<std::string> const& argv) = 0;
    // Fails unless the file capabilities of `program` now give the capture right.
    virtual Result<void> check_capture_right(std::filesystem::path const& program) = 0;
    // Starts argv (argv[0] a full path) without a shell and without waiting.
    virtual Result<void> start(std::vector<std::string> const& argv) = 0;
};

// The launcher of the real system, asking through pkexec.
Launcher& system_launcher();

// The real system asking through `prompt_program` instead: only test builds of the
// program use it, with a stand-in that answers as a user at the prompt would.
std::unique_ptr<Launcher> system_launcher_with_prompt(std::filesystem::path prompt_program);

enum class RestartOutcome : std::uint8_t {
    // The program runs again with the capture right; this process should end.
    Started,
    // The user dismissed the authentication prompt, or was not authorised.
    Refused,
};

// The arguments a restart starts the program with: "--after" and `own_pid` first,
// so the new process waits for this one and never asks again, then `extra`. An
// `extra` that already begins with "--after" and `own_pid` is used as it is.
std::vector<std::string> restart_arguments(std::span<std::string const> extra, std::uint32_t own_pid);

// Gives the own executable the capture right through the launcher's prompt
// program and setcap, checks that it took, then starts the program again with
// restart_arguments. Neither the prompt program nor setcap missing prompts at
// all. Refused when the prompt was dismissed or the user was not
// authorised (pkexec's 126 and 127); an error with the reason for anything else,
// in which case nothing was started. Blocks while the prompt is open; never on
// the UI thread.
Result<RestartOutcome> restart_elevated(std::span<std::string const> extra, Launcher& launcher = system_launcher());

}
