#pragma once

#include "base/result.h"
#include "platform/elevation.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The steps of the update helper, the small program the meter starts before it
// exits to take an update: wait for the meter to end, have the install step run
// as root through the password prompt, then start the meter again as the user.
namespace ky::update_helper {

// The meter's argument that tells it why an update was not installed.
inline constexpr char const UPDATE_FAILED_OPTION[] = "--update-failed";
// How long the helper waits for the meter to end before it goes on anyway.
inline constexpr std::chrono::milliseconds METER_EXIT_LIMIT { 60'000 };

// What the meter asks the helper to install.
struct Request {
    std::filesystem::path package;
    std::string digest;
    std::uint32_t meter_pid { 0 };
};

// Reads the helper's arguments (its own path first): exactly the package's full
// path, its digest as 64 lower-case hex digits and the meter's process id.
// Anything else is refused with the reason.
Result<Request> parse_arguments(std::span<std::string const> argv);

// The programs the helper runs, by their full paths.
struct Programs {
    std::filesystem::path prompt { elevation::PKEXEC_PROGRAM };
    std::filesystem::path install_step;
    std::filesystem::path meter;
};

enum class Outcome : std::uint8_t {
    Installed,
    // The user dismissed the password prompt or was not authorised.
    Refused,
    Failed,
};

struct Report {
    Outcome outcome { Outcome::Failed };
    // Why nothing was installed; empty when it was.
    std::string reason;
};

// The argv the password prompt runs the install step with.
std::vector<std::string> install_arguments(Programs const& programs, Request const& request);

// The argv the meter is started with afterwards: the meter alone, or with the
// reason after UPDATE_FAILED_OPTION when nothing was installed.
std::vector<std::string> meter_arguments(Programs const& programs, Report const& report);

// The whole helper: waits (through `wait`) for the meter's process to end, runs the
// install step through the prompt and waits for it, then starts the meter (new or
// old) and tells what happened. Blocks while the prompt and the install run.
Report run(Request const& request, Programs const& programs, elevation::Launcher& launcher,
    std::function<Result<void>(std::uint32_t, std::chrono::milliseconds)> const& wait);

}
