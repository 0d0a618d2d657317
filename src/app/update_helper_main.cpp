// The update helper: the meter starts it (package, digest, the meter's process id)
// just before it exits; it waits for the meter to end, has the install step
// install the package as root through the password prompt, and starts the meter
// again as the user, telling an old meter why nothing was installed.
#include "platform/elevation.h"
#include "platform/update_helper.h"
#include "platform/updater.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifdef KY_TEST_CONTROL
// Test builds: the tests name a stand-in prompt, install step and meter.
void take_test_program(std::filesystem::path& program, char const* variable)
{
    if (char const* value = std::getenv(variable); value && value[0] == '/')
        program = value;
}
#endif

}

int main(int argc, char** argv)
{
    std::vector<std::string> const arguments(argv, argv + argc);
    auto request = ky::update_helper::parse_arguments(arguments);
    if (!request) {
        std::fprintf(stderr, "%s\n", request.error().message().c_str());
        return 2;
    }
    ky::update_helper::Programs programs { .install_step = ky::updater::INSTALL_STEP_PROGRAM, .meter = ky::updater::METER_PROGRAM };
#ifdef KY_TEST_CONTROL
    take_test_program(programs.prompt, "KY_TEST_PROMPT_PROGRAM");
    take_test_program(programs.install_step, "KY_TEST_INSTALL_STEP");
    take_test_program(programs.meter, "KY_TEST_METER_PROGRAM");
#endif
    auto report = ky::update_helper::run(*request, programs, ky::elevation::system_launcher(), ky::elevation::wait_for_process);
    if (report.outcome == ky::update_helper::Outcome::Installed)
        return 0;
    std::fprintf(stderr, "The update was not installed: %s\n", report.reason.c_str());
    return 1;
}
