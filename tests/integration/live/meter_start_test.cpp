/*
 * Starts the real meter program on a virtual display with a temporary home, and judges it from
 * outside: by its exit code, its output and the files it leaves. Most tests plant files in the
 * data folder first, start the meter, wait for its main page and then end it. The home lives as
 * long as the test, so a second start within one test finds what the first one saved. Tests that
 * need the running program, to list its threads or to run script in its page, hold the process
 * themselves instead of using the fixture's shorthand.
 */
#include "support/log_recorder.h"
#include "support/meter_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/virtual_display.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace ky {
namespace {

using test::read_file;
using test::TempDir;

// The program started as a user who may capture, with its own data folder, on a
// desktop of the test's own; each start ends the way a desktop session ends it
// (SIGTERM), which saves and exits 0.
class MeterStart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.ready()) << m_display.error(); }

    // Both fields stay empty when the program could not be started, so a comparison of exit_code
    // with 0 fails then too.
    struct Outcome {
        std::optional<int> exit_code;
        std::string output;
    };

    // Starts the meter, waits until its page has loaded, then ends it.
    Outcome start_and_end(std::map<std::string, std::string> environment = {}, std::filesystem::path working_folder = {})
    {
        auto meter = test::MeterProcess::start({ .home = m_home.path(), .working_folder = std::move(working_folder), .environment = std::move(environment) });
        EXPECT_TRUE(meter);
        if (!meter)
            return {};
        // A page that does not load is noted as a failure but does not stop here: the meter still
        // has to be ended, and its output helps to explain the failure.
        EXPECT_TRUE(meter->wait_for_page("main")) << meter->output();
        // Ended before the output is read, so that the text returned also holds what the meter
        // writes on its way out.
        auto code = meter->terminate();
        return { code, meter->output() };
    }
    std::filesystem::path data_home() const { return m_home / "share"; }
    std::filesystem::path app_folder() const { return data_home() / "com.solvey.dpsmeter"; }

    test::VirtualDisplay m_display;
    TempDir m_home;
};

TEST_F(MeterStart, creates_a_private_data_folder_and_settings)
{
    auto result = start_and_end();
    ASSERT_EQ(result.exit_code, 0) << result.output;
    struct stat status { };
    ASSERT_EQ(::stat(app_folder().c_str(), &status), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits, so 0700 means owner access and nothing else.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // The file is made at start; the meter page may already have written its one-time looks.
    EXPECT_TRUE(nlohmann::json::parse(read_file(app_folder() / "settings.json"), nullptr, false).is_object());
    EXPECT_NE(result.output.find("Kyrdane DPS Meter 1.0.0 started"), std::string::npos);
    // Neither the environment switch nor the setting asks for a debug log here, so none may
    // appear.
    EXPECT_FALSE(std::filesystem::exists(app_folder() / "debug.log"));
}

// The HTTP client's thread runs from setup on, and the orderly end stops it.
TEST_F(MeterStart, runs_the_http_client_thread_until_it_ends)
{
    auto meter = test::MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    std::vector<std::string> threads;
    // Linux lists each thread of a process as a folder under /proc/<pid>/task, and the file comm
    // in it holds the thread's name.
    for (auto const& task : std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(meter->pid()) / "task")) {
        auto name = read_file(task.path() / "comm");
        // comm ends in a newline, which has to go before the name can equal "http".
        threads.push_back(name.substr(0, name.find('\n')));
    }
    EXPECT_EQ(std::count(threads.begin(), threads.end(), "http"), 1);
    auto const code = meter->terminate();
    EXPECT_EQ(code, 0) << meter->output();
    EXPECT_EQ(meter->output().find("The HTTP client is not built yet"), std::string::npos);
}

TEST_F(MeterStart, migrates_older_settings_once)
{
    std::filesystem::create_directories(data_home() / "Pelmora");
    // One line has blanks around its equals sign and the other has none; the count of 2 below
    // shows that both forms are read.
    test::write_file(data_home() / "Pelmora" / "settings.properties", "dpsMeter.theme=dark\ndpsMeter.language = de\n");
    auto first = start_and_end();
    ASSERT_EQ(first.exit_code, 0) << first.output;
    EXPECT_NE(first.output.find("Migrated 2 settings from Pelmora"), std::string::npos);
    auto settings = read_file(app_folder() / "settings.json");
    EXPECT_NE(settings.find("\"dpsMeter.theme\": \"dark\""), std::string::npos);

    // Same home, so the settings file of the first start is there now, and the output must not
    // speak of migrating again.
    auto second = start_and_end();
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
        // The cases share one home. Without this, the log left by an earlier case would make the
        // cases that expect none fail.
        std::filesystem::remove(app_folder() / "debug.log");
        auto result = start_and_end({ { "KYRDANE_DEBUG_LOG", c.value } });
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
    // The setting is the string "true", not a JSON boolean. No environment switch is given, so the
    // log can come from the setting alone.
    test::write_file(app_folder() / "settings.json", R"({"dpsMeter.debugLoggingEnabled": "true"})");
    auto result = start_and_end();
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(std::filesystem::exists(app_folder() / "debug.log"));
}

// The ranking pools are read from the data folder after start: each file that
// reads says how many bosses it holds, each that does not says so, a missing one
// says nothing, and the meter runs on.
TEST_F(MeterStart, reads_the_ranking_pools_of_its_data_folder)
{
    std::filesystem::create_directories(app_folder());
    // Three keys but 2 bosses expected: the empty "x" does not count. The other two show both
    // shapes an entry may have, a bare list and an object with "n" and "q".
    test::write_file(app_folder() / "ranks-v1.json", R"({"v": 1, "pools": {"1:2": {"11": [1, 2]}, "3:4": {"12": {"n": 9, "q": [1]}}, "x": {}}})");
    test::write_file(app_folder() / "ranks-v2-kr.json", R"({"v": 2, "pools": {"1:2": {"11": {"t": [[1000, 100]], "r": [0]}}}})");
    // The JSON breaks off after "pools", so the file cannot be parsed.
    test::write_file(app_folder() / "ranks-v1-tw.json", R"({"v": 1, "pools": )");
    // This one is valid JSON, but its "v" is 1 where the file name says v2, and it has to be
    // reported as not readable as well.
    test::write_file(app_folder() / "ranks-v2.json", R"({"v": 1, "pools": {}})");
    auto meter = test::MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter->wait_for_page("main")) << meter->output();
    char const* const expected[] = {
        "Parse pools (Global, Overall): 2 bosses from the copy on disk\n",
        "Parse pools (Taiwan, Overall): the copy on disk isn't readable\n",
        "Parse pools (Global, ByCp): the copy on disk isn't readable\n",
        "Parse pools (Korea, ByCp): 1 bosses from the copy on disk\n",
    };
    for (char const* line : expected)
        EXPECT_TRUE(meter->wait_for_output(line, 20'000)) << line << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    auto output = meter->output();
    // No ranks-v1-kr.json was planted, and a missing file must leave no line.
    EXPECT_EQ(output.find("Parse pools (Korea, Overall)"), std::string::npos) << output;
    EXPECT_EQ(output.find("Loading the ranking pools is not built yet"), std::string::npos) << output;
}

// The meter reads the supporter roster override as it starts: the loop's first
// pass runs at once.
TEST_F(MeterStart, reads_the_supporter_roster_of_its_data_folder)
{
    // The roster file planted here ends in 16 equal bytes, two hashes of 8. Equal hashes collapse
    // into one, which is why the output is expected to say 1 entries. The s suffix on the literal
    // matters: it keeps the zero bytes, where a plain C string would end at the first.
    std::filesystem::create_directories(app_folder());
    using namespace std::string_literals;
    // Kind 0, no salt, two equal hashes.
    test::write_file(app_folder() / "patrons-local.bin", "KYPR\x01\x00\x00\x00\x02\x00\x00\x00"s + std::string(16, '\x05'));
    auto meter = test::MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter->wait_for_page("main")) << meter->output();
    EXPECT_TRUE(meter->wait_for_output("Supporter roster OVERRIDE in use: 1 entries from ", 20'000)) << meter->output();
    EXPECT_EQ(meter->terminate(), 0) << meter->output();
    EXPECT_EQ(meter->output().find("The supporter roster loop is not built yet"), std::string::npos) << meter->output();
}

// With the environment switch the debug log holds a window snapshot 5 s after
// start, and one more each time the settings page turns debug logging on.
TEST_F(MeterStart, debug_log_gets_window_snapshots)
{
    std::filesystem::create_directories(app_folder());
    test::write_file(app_folder() / "settings.json", R"({"dpsMeter.watchdogEnabled": "true"})");
    auto meter = test::MeterProcess::start({ .home = m_home.path(), .environment = { { "KYRDANE_DEBUG_LOG", " 1 " } } });
    ASSERT_TRUE(meter);
    ASSERT_TRUE(meter->wait_for_page("main")) << meter->output();
    // Reads the file anew on each call, because the meter goes on writing to it while the test
    // runs.
    auto const debug_log = [&] { return read_file(app_folder() / "debug.log"); };
    auto const count = [](std::string const& text, std::string const& part) {
        std::size_t found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };

    // Waits for the line about the main window, not just for the heading, so that the log read
    // next holds the snapshot's contents too.
    ASSERT_TRUE(test::eventually([&] { return debug_log().find(" DEBUG windows - window main \"") != std::string::npos; }, std::chrono::seconds(30)))
        << debug_log();
    auto log = debug_log();
    EXPECT_EQ(count(log, " DEBUG windows - == window snapshot (5 s after start)\n"), 1u) << log;
    EXPECT_NE(log.find(" DEBUG windows - environment: Linux\n"), std::string::npos) << log;

    auto switched = meter->evaluate("main", "return await kyShell.invoke('set_debug_logging', { enabled: true });");
    ASSERT_TRUE(switched) << switched.error().message();
    // The command answers with JSON null, which compares equal to nullptr.
    EXPECT_EQ(*switched, nullptr);
    // The command answers after its snapshot, so the lines are there already.
    log = debug_log();
    EXPECT_EQ(count(log, " DEBUG windows - == window snapshot (debug logging turned on)\n"), 1u) << log;

    // The stall watchdog runs from the start and follows its setting.
    EXPECT_TRUE(test::eventually([&] { return debug_log().find(" INFO watchdog - Watchdog: on (") != std::string::npos; }, std::chrono::seconds(10)))
        << debug_log();
    // Changes the setting through the page, as a string again. The three watchdog messages differ,
    // "on (", "off" and "on again", so the line from the start cannot satisfy the wait after
    // switching back on.
    auto const watchdog = [&](char const* value) {
        auto changed = meter->evaluate("main", std::string("return await kyShell.invoke('update_settings', { key: 'dpsMeter.watchdogEnabled', value: '") + value + "' });");
        EXPECT_TRUE(changed) << changed.error().message();
    };
    watchdog("false");
    EXPECT_TRUE(test::eventually([&] { return debug_log().find(" INFO watchdog - Watchdog: off\n") != std::string::npos; }, std::chrono::seconds(10)))
        << debug_log();
    watchdog("true");
    EXPECT_TRUE(test::eventually([&] { return debug_log().find(" INFO watchdog - Watchdog: on again\n") != std::string::npos; }, std::chrono::seconds(10)))
        << debug_log();
    EXPECT_EQ(debug_log().find("STALL"), std::string::npos) << debug_log();

    EXPECT_EQ(meter->terminate(), 0) << meter->output();
}

TEST_F(MeterStart, a_second_start_shows_the_first_meter_and_exits_0)
{
    auto first = test::MeterProcess::start({ .home = m_home.path() });
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->wait_for_page("main")) << first->output();
    TempDir other;
    // The same home as the first meter, which is still running.
    auto second = test::MeterProcess::start({ .home = m_home.path(), .environment = { { "KY_TEST_CONTROL_SOCKET", "" } } });
    ASSERT_TRUE(second);
    // The second process has to end by itself, so it is waited for and not terminated.
    EXPECT_EQ(second->wait_for_exit(15000), 0) << second->output();
    EXPECT_TRUE(first->wait_for_output("A second start: showing this meter instead", 5000)) << first->output();
    EXPECT_EQ(first->terminate(), 0) << first->output();
    // Read after the first meter has ended, since its orderly end saves the settings. With
    // exceptions turned off, text that does not parse gives a discarded value, which is_object
    // turns into a plain failure.
    auto settings = nlohmann::json::parse(read_file(app_folder() / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("dpsMeter.showMeter", ""), "true");
}

TEST_F(MeterStart, without_a_home_it_keeps_its_files_in_the_working_folder)
{
    TempDir work;
    // Differs from the 0700 the meter gives a data folder of its own, so the check at the end
    // would notice if it changed this one.
    std::filesystem::permissions(work.path(), std::filesystem::perms(0755));
    test::hand_over(work.path());
    auto result = start_and_end({ { "HOME", "" }, { "XDG_DATA_HOME", "" } }, work.path());
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(nlohmann::json::parse(read_file(work / "settings.json"), nullptr, false).is_object());
    // The working folder is the user's own: it keeps its permissions.
    struct stat status { };
    ASSERT_EQ(::stat(work.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(MeterStart, reads_the_character_sheets_back_and_keeps_aside_what_does_not_read)
{
    // A complete sheet. The second case puts it in a file that lacks its closing brace; the third
    // pairs it with a sheet for Bo that has no seenAt.
    std::string const ayla = R"({"name":"Ayla","serverId":2014,"seenAt":5})";
    struct Case {
        char const* name;
        std::optional<std::string> planted;
        std::vector<std::string> lines; // after the file's path
        bool kept_aside;
    } const cases[] = {
        { "no file: the normal first start", std::nullopt, {}, false },
        { "a file that is not JSON", "{\"2014:Ayla\":" + ayla, { " unreadable: " }, true },
        { "one bad sheet among good ones", "{\"2014:Ayla\":" + ayla + ",\"2014:Bo\":{\"name\":\"Bo\",\"serverId\":2014}}",
            { " unreadable: sheet 2014:Bo: missing field `seenAt`" }, true },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a data folder, so a .bad file from the case before cannot pass
        // for a new one.
        std::filesystem::remove_all(app_folder());
        auto const file = app_folder() / "character_sheets.json";
        if (c.planted) {
            std::filesystem::create_directories(app_folder());
            std::filesystem::permissions(app_folder(), std::filesystem::perms::owner_all);
            test::write_file(file, *c.planted);
        }
        auto result = start_and_end();
        ASSERT_EQ(result.exit_code, 0) << result.output;
        for (std::string const& line : c.lines)
            EXPECT_NE(result.output.find("character sheets: " + file.string() + line), std::string::npos) << result.output;
        if (!c.planted) {
            EXPECT_EQ(result.output.find("character sheets:"), std::string::npos) << result.output;
            EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed, nothing written";
            continue;
        }
        EXPECT_EQ(c.kept_aside, std::filesystem::exists(app_folder() / "character_sheets.json.bad"));
        if (c.kept_aside)
            EXPECT_EQ(read_file(app_folder() / "character_sheets.json.bad"), *c.planted);
        // The file set aside is a copy: the original stays in place with the same bytes, even when
        // just one of its sheets is bad.
        EXPECT_EQ(read_file(file), *c.planted) << "no sheet is lost before a change";
    }
}

TEST_F(MeterStart, without_display_it_says_so_and_exits_1)
{
    // There is no page to wait for: the program must give up on this display and exit on its own
    // within 15 s.
    auto meter = test::MeterProcess::start({ .home = m_home.path(), .environment = { { "DISPLAY", ":99999" } } });
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->wait_for_exit(15000), 1) << meter->output();
    EXPECT_NE(meter->output().find("Cannot open the X display \":99999\""), std::string::npos) << meter->output();
}

}
}
