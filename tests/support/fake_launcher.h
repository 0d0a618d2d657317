/*
 * Stands in for the system behind elevation::Launcher: a test sets the public fields, runs the
 * code under test, then reads back which commands it asked for. The answers are independent of
 * each other, so a test can combine, say, a zero pkexec status with a failing capture right.
 */
#pragma once

#include "platform/elevation.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ky::test {

// A system for restarts with the capture right that records what it was asked
// and answers as told; nothing runs and no prompt opens. Test thread only.
class FakeLauncher final : public elevation::Launcher {
public:
    bool elevated { false };
    Result<std::filesystem::path> executable { std::filesystem::path("/opt/meter/solvey-dps") };
    bool pkexec_installed { true };
    bool setcap_installed { true };
    Result<void> capabilities_apply {};
    Result<int> pkexec_status { 0 };
    Result<void> capture_right {};
    Result<void> start_result {};

    // Each argv is recorded in call order before the set answer is returned, so commands that were
    // told to fail appear here too.
    std::vector<std::vector<std::string>> ran;
    std::vector<std::vector<std::string>> started;

    bool is_elevated() override { return elevated; }
    std::filesystem::path prompt_program() override { return elevation::PKEXEC_PROGRAM; }
    Result<std::filesystem::path> own_executable() override { return executable; }
    std::uint32_t own_process_id() override { return 4321; }
    bool is_executable(std::filesystem::path const& program) override
    {
        // A program at a path other than these two constants counts as not executable, whatever
        // the flags say.
        return (program == elevation::SETCAP_PROGRAM && setcap_installed) || (program == elevation::PKEXEC_PROGRAM && pkexec_installed);
    }
    Result<void> check_capabilities_apply(std::filesystem::path const&) override { return capabilities_apply; }
    Result<int> run_to_end(std::vector<std::string> const& argv) override
    {
        ran.push_back(argv);
        return pkexec_status;
    }
    Result<void> check_capture_right(std::filesystem::path const&) override { return capture_right; }
    Result<void> start(std::vector<std::string> const& argv) override
    {
        started.push_back(argv);
        return start_result;
    }
};

}
