/*
 * Checks the helper's command line, builds the argument lists for the programs it runs, and drives
 * one update from waiting to restart. `run` goes through fixed steps: the wait, the install step
 * through the launcher, then the meter's start, whose arguments depend on the report made from the
 * install's exit code. The launcher and the wait function come from the caller, and no state is
 * kept between calls.
 */
#include "platform/update_helper.h"

#include "base/parse_integer.h"

#include <fmt/format.h>

namespace ky::update_helper {

namespace {

bool is_lower_hex_digest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

}

Result<Request> parse_arguments(std::span<std::string const> argv)
{
    if (argv.size() != 4)
        return Error("usage: solvey-dps-update <package> <sha256> <meter pid>");
    Request request;
    request.package = argv[1];
    // Only the form is tested here; whether the package exists is not looked at.
    if (!request.package.is_absolute())
        return Error(fmt::format("The package must be named by its full path: {}", argv[1]));
    if (!is_lower_hex_digest(argv[2]))
        return Error("The package digest must be 64 lower-case hex digits");
    request.digest = argv[2];
    // Zero parses as a number but is refused as well, since it names no process to wait for.
    auto pid = parse_integer<std::uint32_t>(argv[3], 10, LeadingPlus::Refused);
    if (!pid || *pid == 0)
        return Error(fmt::format("Not a process id: {}", argv[3]));
    request.meter_pid = *pid;
    return request;
}

std::vector<std::string> install_arguments(Programs const& programs, Request const& request)
{
    return { programs.prompt.string(), programs.install_step.string(), request.package.string(), request.digest };
}

std::vector<std::string> meter_arguments(Programs const& programs, Report const& report)
{
    if (report.outcome == Outcome::Installed)
        return { programs.meter.string() };
    return { programs.meter.string(), UPDATE_FAILED_OPTION, report.reason };
}

Report run(Request const& request, Programs const& programs, elevation::Launcher& launcher,
    std::function<Result<void>(std::uint32_t, std::chrono::milliseconds)> const& wait)
{
    // A meter that is gone already cannot be watched; that is the state wanted.
    (void)wait(request.meter_pid, METER_EXIT_LIMIT);
    Report report;
    auto status = launcher.run_to_end(install_arguments(programs, request));
    if (!status)
        report = { Outcome::Failed, fmt::format("the install step could not run: {}", status.error().message()) };
    else if (*status == 0)
        report = { Outcome::Installed, {} };
    else if (*status == elevation::PKEXEC_DISMISSED || *status == elevation::PKEXEC_NOT_AUTHORISED)
        report = { Outcome::Refused, "the password prompt was refused" };
    else
        report = { Outcome::Failed, fmt::format("the install step failed (exit code {})", *status) };
    // The meter is started after a refusal or a failure too. When that start fails, the report
    // changes only if the install had succeeded; otherwise the earlier reason stays, as it tells
    // why nothing was installed.
    if (auto started = launcher.start(meter_arguments(programs, report)); !started && report.outcome == Outcome::Installed)
        report = { Outcome::Failed, fmt::format("the update was installed, but the meter could not be started: {}", started.error().message()) };
    return report;
}

}
