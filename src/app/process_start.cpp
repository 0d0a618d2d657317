/*
 * Decides at program start whether this process goes on or exits. start_process runs the checks in
 * a fixed order: drop inherited capabilities, refuse root, log warnings, then either wait for an
 * earlier process or try to start again elevated. It reaches the system only through StartSystem,
 * which SystemStart implements over the elevation functions and a launcher. The argument readers
 * work on plain spans and hold no state.
 */
#include "app/process_start.h"

#include "app/app_config.h"
#include "base/parse_integer.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "platform/update_helper.h"

#include <cstdio>
#include <fmt/format.h>

namespace ky::app {

namespace {

class SystemStart final : public StartSystem {
public:
    // Keeps only a reference, so the launcher must outlive this object.
    explicit SystemStart(elevation::Launcher& launcher)
        : m_launcher(launcher)
    {
    }

    Result<void> clear_inherited_capabilities() override { return elevation::clear_inherited_capabilities(); }
    bool effective_user_is_root() override { return elevation::effective_user_is_root(); }
    Result<void> wait_for_process(std::uint32_t pid, std::chrono::milliseconds limit) override { return elevation::wait_for_process(pid, limit); }
    bool read_run_as_admin() override { return elevation::read_run_as_admin(app_config::IDENTIFIER, settings_keys::RUN_AS_ADMIN); }
    bool is_elevated() override { return m_launcher.is_elevated(); }
    Result<elevation::RestartOutcome> restart_elevated() override { return elevation::restart_elevated({}, m_launcher); }
    std::optional<std::string> session_bus_warning() override { return elevation::session_bus_warning(); }
    std::string program_path() override
    {
        // The path only fills in the command shown to the user, so a plain name will do when the
        // lookup fails.
        auto path = m_launcher.own_executable();
        return path ? path->string() : std::string("solvey-dps");
    }
    void print_error(std::string_view line) override
    {
        // Written by length, since a string_view need not end in a null byte.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    elevation::Launcher& m_launcher;
};

// Changes `decision` only when an elevated copy has started; after a failure or a refused prompt
// the caller's value stands and this process carries on. The is_elevated() test keeps an elevated
// process from starting yet another copy of itself.
void run_as_administrator(StartSystem& system, StartDecision& decision)
{
    if (!system.read_run_as_admin() || system.is_elevated())
        return;
    auto outcome = system.restart_elevated();
    if (!outcome) {
        KY_INFO("Set to run as administrator, but could not start elevated: {}", outcome.error().message());
        return;
    }
    switch (*outcome) {
    case elevation::RestartOutcome::Started:
        KY_INFO("Set to run as administrator: started again elevated");
        decision = { StartNext::Exit, 0 };
        return;
    case elevation::RestartOutcome::Refused:
        KY_INFO("Set to run as administrator, but the prompt was refused: running as is");
        return;
    }
}

}

StartSystem& system_start()
{
    // Built on the first call and shared by later ones.
    static SystemStart system { elevation::system_launcher() };
    return system;
}

std::unique_ptr<StartSystem> system_start(elevation::Launcher& launcher) { return std::make_unique<SystemStart>(launcher); }

std::optional<std::uint32_t> parse_process_id(std::string_view text)
{
    return parse_integer<std::uint32_t>(text, 10, LeadingPlus::Allowed);
}

// The first "--after" decides: { "meter", "--after", "4242" } gives 4242. When it is the last
// argument or its value is not a number the answer is empty, and the start goes on as if the
// option were not there.
std::optional<std::uint32_t> after_process_id(std::span<std::string const> arguments)
{
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] != "--after")
            continue;
        if (index + 1 == arguments.size())
            return std::nullopt;
        return parse_process_id(arguments[index + 1]);
    }
    return std::nullopt;
}

std::optional<std::string> update_failure_reason(std::span<std::string const> arguments)
{
    // The bound leaves room for a value, so an option in last place is ignored.
    for (std::size_t index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments[index] != update_helper::UPDATE_FAILED_OPTION)
            continue;
        // Only what a log line can carry plainly; the helper sends short texts.
        std::string reason;
        for (char c : arguments[index + 1].substr(0, UPDATE_FAILURE_REASON_LIMIT))
            reason += (c >= 0x20 && c < 0x7f) ? c : '?';
        return reason;
    }
    return std::nullopt;
}

std::string root_refusal_text(std::string_view program)
{
    return fmt::format("The meter does not run as root: the plugin pages it shows would run with root rights. "
                       "Start it as your own user and give it the capture right instead: start it with "
                       "scripts/run-meter.sh, or run once: sudo setcap {} {}",
        elevation::CAPTURE_CAPABILITIES, program);
}

StartDecision start_process(std::span<std::string const> arguments, StartSystem& system)
{
    // Before any thread or child exists, so that no child inherits the capture right.
    if (auto cleared = system.clear_inherited_capabilities(); !cleared)
        KY_WARN("{}", cleared.error().message());

    // Comes before the arguments are read, so root is refused whatever options were passed. The
    // text goes to stderr as well as the log, and the exit code is 1.
    if (system.effective_user_is_root()) {
        auto text = root_refusal_text(system.program_path());
        system.print_error(text);
        KY_ERROR("{}", text);
        return { StartNext::Exit, 1 };
    }
    if (auto warning = system.session_bus_warning())
        KY_WARN("{}", *warning);
    if (auto reason = update_failure_reason(arguments))
        KY_WARN("The update was not installed: {}", *reason);

    StartDecision decision;
    // A process given a valid id returns from this branch and never reaches run_as_administrator,
    // so it does not prompt a second time, even if it is not elevated.
    if (auto pid = after_process_id(arguments)) {
        KY_INFO("Started as administrator: waiting for the meter before to close");
        // An ended process returns at once, one still running after the limit is no
        // longer waited for: either way the start goes on.
        (void)system.wait_for_process(*pid, AFTER_WAIT_LIMIT);
        return decision;
    }
    run_as_administrator(system, decision);
    return decision;
}

StartDecision start_process(int argc, char** argv, StartSystem& system)
{
    std::vector<std::string> arguments;
    // A null entry becomes an empty string, so the arguments after it keep their positions.
    for (int index = 0; index < argc; ++index)
        arguments.emplace_back(argv[index] ? argv[index] : "");
    return start_process(arguments, system);
}

}
