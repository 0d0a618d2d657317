#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ky {
namespace {

using test::read_file;
using test::run_command;
using test::TempDir;

// The program started as root, with its own data folder. (The starts of a user
// who may capture show windows: tests/integration/live/meter_start_test.cpp.)
class MeterStart : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const
    {
        std::map<std::string, std::string> environment { { "XDG_DATA_HOME", m_data.path().string() }, { "HOME", m_data.path().string() }, { "NO_COLOR", "1" } };
        environment.merge(extra);
        return environment;
    }
    std::filesystem::path app_folder() const { return m_data / "com.solvey.dpsmeter"; }

    TempDir m_data;
};

TEST_F(MeterStart, refuses_to_run_as_root)
{
    if (!test::tests_run_as_root())
        GTEST_SKIP() << "only root can start the program as root";
    auto result = run_command({ KY_METER_PATH }, { .environment = environment(), .with_errors = true });
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("The meter does not run as root: the plugin pages it shows would run with root rights."), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("setcap cap_net_raw,cap_net_admin+ep"), std::string::npos);
    // It stops before it touches anything of the user's.
    EXPECT_FALSE(std::filesystem::exists(app_folder()));
}

}
}
