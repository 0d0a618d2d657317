#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ky {
namespace {

using test::read_file;
using test::run_process;
using test::TempDir;

// The program started with its own data folder, as a user's first start, by a
// user that is not root but may capture.
class MeterStart : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const
    {
        std::map<std::string, std::string> environment { { "XDG_DATA_HOME", m_data.path().string() }, { "HOME", m_data.path().string() }, { "NO_COLOR", "1" } };
        environment.merge(extra);
        return environment;
    }
    test::ProcessResult start(std::map<std::string, std::string> extra = {})
    {
        return test::run_unprivileged(KY_METER_PATH, {}, environment(std::move(extra)));
    }
    std::filesystem::path app_folder() const { return m_data / "com.solvey.dpsmeter"; }

    TempDir m_data;
};

TEST_F(MeterStart, creates_a_private_data_folder_and_settings)
{
    auto result = start();
    ASSERT_EQ(result.exit_code, 0) << result.output;
    struct stat status { };
    ASSERT_EQ(::stat(app_folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(read_file(app_folder() / "settings.json"), "{}");
    EXPECT_NE(result.output.find("Kyrdane DPS Meter 1.0.0 started"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(app_folder() / "debug.log"));
}

TEST_F(MeterStart, refuses_to_run_as_root)
{
    if (!test::tests_run_as_root())
        GTEST_SKIP() << "only root can start the program as root";
    auto result = run_process(KY_METER_PATH, {}, environment());
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("The meter does not run as root: the plugin pages it shows would run with root rights."), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("setcap cap_net_raw,cap_net_admin+ep"), std::string::npos);
    // It stops before it touches anything of the user's.
    EXPECT_FALSE(std::filesystem::exists(app_folder()));
}

TEST_F(MeterStart, migrates_older_settings_once)
{
    std::filesystem::create_directories(m_data / "Pelmora");
    test::write_file(m_data / "Pelmora" / "settings.properties", "dpsMeter.theme=dark\ndpsMeter.language = de\n");
    auto first = start();
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_NE(first.output.find("Migrated 2 settings from Pelmora"), std::string::npos);
    auto settings = read_file(app_folder() / "settings.json");
    EXPECT_NE(settings.find("\"dpsMeter.theme\": \"dark\""), std::string::npos);

    auto second = start();
    ASSERT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.output.find("Migrated"), std::string::npos);
}

TEST_F(MeterStart, debug_log_follows_the_environment_switch)
{
    struct Case {
        char const* name;
        char const* value;
        bool logs;
    } const cases[] = {
        { "one", "1", true },
        { "one with spaces", " 1\t", true },
        { "true is not one", "true", false },
        { "zero", "0", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app_folder() / "debug.log");
        auto result = start({ { "KYRDANE_DEBUG_LOG", c.value } });
        ASSERT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(std::filesystem::exists(app_folder() / "debug.log"), c.logs);
        if (c.logs) {
            auto log = read_file(app_folder() / "debug.log");
            EXPECT_NE(log.find(" INFO logger - Debug file logging started: " + (app_folder() / "debug.log").string() + "\n"), std::string::npos) << log;
        }
    }
}

TEST_F(MeterStart, debug_log_follows_the_setting)
{
    std::filesystem::create_directories(app_folder());
    test::write_file(app_folder() / "settings.json", R"({"dpsMeter.debugLoggingEnabled": "true"})");
    auto result = start();
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(std::filesystem::exists(app_folder() / "debug.log"));
}

}
}
