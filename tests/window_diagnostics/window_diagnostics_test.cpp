/*
 * Checks the window snapshot written for diagnosis and the switch that controls it. snapshot_lines
 * turns a Snapshot into text lines, and dump sends those lines to the log when debug logging is
 * on. The first tests compare the lines and the reading of the environment value directly. The
 * Dump fixture then drives the process-wide logging switch and looks at both the captured records
 * and the log file.
 */
#include "window_diagnostics/window_diagnostics.h"

#include "logging/logger.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::window_diagnostics {
namespace {

using Lines = std::vector<std::string>;

// The state text is expected unchanged after the semicolon of its window's line.
constexpr char const* PLAIN_STATE = "shown true, click-through false, topmost true, layered true, never activates true";

TEST(SnapshotLines, write_the_environment_the_monitors_and_the_windows_sorted_by_label)
{
    struct Case {
        char const* name;
        Snapshot snapshot;
        Lines lines;
    };
    // Position and size are left unset, and each prints as a single "?" of its own.
    WindowFacts const settings { .label = "settings", .title = "Settings", .minimized = true, .scale = 1, .state = "no window handle" };
    WindowFacts const meter {
        .label = "main",
        .title = "Kyrdane DPS Meter",
        .visible = true,
        .focused = true,
        .position = Position { 100, -20 },
        .size = Extent { 400, 300 },
        .scale = 1.25,
        .state = PLAIN_STATE,
    };
    // No title, size or scale is given: the line then shows an empty pair of quotes, "?" and scale
    // 0.
    WindowFacts const details { .label = "details", .visible = true, .position = Position { 5, 6 }, .state = "no window handle" };
    // The windows go in as settings, main, details and must come out as details, main, settings,
    // while monitors keep their order and are numbered from 0. No snapshot here sets an
    // environment, yet each case expects Linux.
    Case const cases[] = {
        { "nothing listed: the heading and the environment only", {}, { "== window snapshot (test)", "environment: Linux" } },
        { "monitors in their order, the scale in its shortest form, a nameless one as ?",
            { .monitors = {
                  { .name = "DP-1", .position = { 0, 0 }, .size = { 2560, 1440 }, .scale = 1 },
                  { .name = "HDMI-1", .position = { 2560, -200 }, .size = { 1920, 1080 }, .scale = 1.25 },
                  { .name = "", .position = { -1600, 0 }, .size = { 1600, 900 }, .scale = 1.5 },
              } },
            {
                "== window snapshot (test)",
                "environment: Linux",
                "monitor 0: DP-1 at 0,0 2560x1440 scale 1",
                "monitor 1: HDMI-1 at 2560,-200 1920x1080 scale 1.25",
                "monitor 2: ? at -1600,0 1600x900 scale 1.5",
            } },
        { "windows sorted by label; a minimized one without a place shows ?", { .windows = {
                                                                                    settings,
                                                                                    meter,
                                                                                    details,
                                                                                } },
            {
                "== window snapshot (test)",
                "environment: Linux",
                "window details \"\": visible true, minimized false, focused false, at 5,6, ?, scale 0; no window handle",
                std::string("window main \"Kyrdane DPS Meter\": visible true, minimized false, focused true, at 100,-20, 400x300, scale 1.25; ") + PLAIN_STATE,
                "window settings \"Settings\": visible false, minimized true, focused false, at ?, ?, scale 1; no window handle",
            } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshot_lines("test", c.snapshot), c.lines);
    }
}

TEST(DebugLogEnvSet, only_a_trimmed_1_switches_debug_logging_on)
{
    struct Case {
        char const* value;
        bool set;
    };
    // nullptr stands for a variable that is not set. The last value is written as two literals
    // because a hex escape takes in every hex digit that follows, so "\xff1" would be read as one
    // oversized escape.
    Case const cases[] = {
        { nullptr, false },
        { "1", true },
        { " 1 ", true },
        { "\t1\n", true },
        { "", false },
        { "0", false },
        { "true", false },
        { "yes", false },
        { "11", false },
        { "1 1", false },
        { "\xff"
          "1",
            false },
    };
    for (auto const& c : cases) {
        // A null pointer cannot be shown as text, so the unset case gets a name of its own.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(debug_log_env_set(c.value), c.set);
    }
}

// Debug logging is one switch for the whole process: every test leaves it off.
class Dump : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test early, and before m_folder is destroyed, so
    // logging is off by the time its folder goes away.
    void TearDown() override { (void)logging::set_debug_logging(false, m_folder.path()); }

    static std::size_t windows_lines(test::LogCapture const& log)
    {
        std::size_t count = 0;
        // Counts by level and target, so records that other code logs during the test do not
        // change the result.
        for (auto const& record : log.records())
            count += record.level == logging::Level::Debug && record.target == "windows" ? 1 : 0;
        return count;
    }

    test::TempDir m_folder;
    // Makes four lines: the heading, the environment, one monitor and one window.
    Snapshot m_snapshot { .monitors = { { .name = "DP-1", .size = { 1920, 1080 } } }, .windows = { { .label = "main", .state = "no window handle" } } };
};

TEST_F(Dump, writes_nothing_while_debug_logging_is_off)
{
    test::LogCapture log;
    EXPECT_FALSE(snapshot_wanted());
    // Called although snapshot_wanted answered false: dump must hold back by itself and not rely
    // on its caller asking first.
    dump("test", m_snapshot);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(Dump, writes_every_line_to_debug_log_under_the_windows_target)
{
    ASSERT_TRUE(logging::set_debug_logging(true, m_folder.path()));
    test::LogCapture log;
    EXPECT_TRUE(snapshot_wanted());
    dump("test", m_snapshot);
    EXPECT_EQ(windows_lines(log), 4u);
    // Read while logging is still on, so the lines must have reached the file by the time dump
    // returns.
    auto const file = test::read_file(m_folder / "debug.log");
    // The expected text comes from snapshot_lines itself, so this checks the level, the target and
    // the line ends; the wording is pinned by the first test.
    for (auto const& line : snapshot_lines("test", m_snapshot))
        EXPECT_NE(file.find(" DEBUG windows - " + line + "\n"), std::string::npos) << line << "\n"
                                                                                   << file;

    // Switched off again, the next snapshot is silent.
    ASSERT_TRUE(logging::set_debug_logging(false, m_folder.path()));
    // The same capture is still listening, so a count that stays at 4 proves nothing was added.
    dump("later", m_snapshot);
    EXPECT_EQ(windows_lines(log), 4u);
}

}
}
