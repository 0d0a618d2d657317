/*
 * Switches the debug file log on and off in a temporary folder, logs through the macros and reads
 * back debug.log and debug.old.log to see what arrived. The tests cover the level filter, the line
 * format, the time stamp, rotation by size and a file that cannot be opened. Lines are written by
 * the time the macro returns, so each test reads the file straight after logging. The last test
 * needs no file and looks at the records a capture sink receives.
 */
#include "logging/logger.h"

#include "base/clock.h"
#include "logging/log_format.h"
#include "logging/watchdog_stamps.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ky::logging {
namespace {

using test::read_file;
using test::TempDir;

// Debug logging is process-wide: each test switches it off again.
class DebugLog : public ::testing::Test {
protected:
    // Runs before m_dir is destroyed, so the log file is closed while its folder still exists.
    void TearDown() override { (void)set_debug_logging(false, m_dir.path()); }

    std::filesystem::path log_path() const { return m_dir / "debug.log"; }
    TempDir m_dir;
};

// Reads the system clock directly, so a ScopedReplayTime in force cannot shift the value it is
// compared with.
std::uint64_t wall_clock_ms()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return ky::unix_ms_from_timespec(now.tv_sec, now.tv_nsec);
}

// Counts newline characters, so a last line without its newline would not be counted.
std::size_t count_lines(std::string const& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(DebugLog, nothing_is_written_while_off)
{
    // Switching on first creates the file, which gives the later comparison some content that must
    // stay unchanged.
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    ASSERT_TRUE(set_debug_logging(false, m_dir.path()));
    auto before = read_file(log_path());
    KY_ERROR("an error while the debug log is off");
    EXPECT_EQ(read_file(log_path()), before);
    EXPECT_NE(before.find("INFO logger - Debug file logging started: "), std::string::npos);
    // The stop line is logged after the file is closed, so it reaches only the console.
    EXPECT_EQ(before.find("Debug file logging stopped"), std::string::npos);
}

TEST_F(DebugLog, writes_debug_and_above_in_the_line_format)
{
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    KY_TRACE("not written");
    KY_DEBUG("value {}", 42);
    // The target is given in full here, and the file shows just the part after the last "::".
    KY_LOG_TO(Level::Warn, "kyrdane_dps_meter_lib::capture::stream_processor", "gap of {} bytes", 7);
    // A long message is cut to 240 characters: of the 300 letters 237 remain, followed by three
    // dots.
    KY_ERROR("{}", std::string(300, 'e'));
    auto text = read_file(log_path());
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_NE(text.find(" DEBUG logger_test - value 42\n"), std::string::npos);
    EXPECT_NE(text.find(" WARN stream_processor - gap of 7 bytes\n"), std::string::npos);
    EXPECT_NE(text.find(" ERROR logger_test - " + std::string(237, 'e') + "...\n"), std::string::npos);
    EXPECT_EQ(count_lines(text), 4u); // the start line and three records
}

TEST_F(DebugLog, a_line_logged_during_a_replay_carries_the_wall_clock)
{
    // A share preview replays packets on their own times; its log lines must still
    // read against the player's clock.
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    auto const before = wall_clock_ms();
    {
        // The offset of 3 h 17 min 0.123 s puts the replay time well outside the span between the
        // two wall clock readings, so a stamp taken from the replay cannot match by chance.
        ky::ScopedReplayTime replay(before - 3 * 3'600'000 - 17 * 60'000 - 123);
        KY_DEBUG("logged while replaying");
    }
    auto const after = wall_clock_ms();
    auto text = read_file(log_path());
    auto end = text.find(" DEBUG logger_test - logged while replaying\n");
    ASSERT_NE(end, std::string::npos);
    // The search goes back from the end of the stamp to the newline of the line before it, so the
    // text between the two is the stamp alone.
    auto start = text.rfind('\n', end);
    auto stamp = text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
    bool wall = false;
    // The exact millisecond of the log call is unknown, so each one from before to after is tried
    // until one formats to the same text.
    for (auto ms = before; ms <= after && !wall; ++ms)
        wall = stamp == format_local_time(ms);
    EXPECT_TRUE(wall) << stamp;
}

TEST_F(DebugLog, oversized_log_is_rotated_when_switched_on)
{
    std::string const old_content(6'000'000, 'o');
    test::write_file(log_path(), old_content);
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    // The old content is moved as a whole, and the new file holds nothing but its start line.
    EXPECT_EQ(read_file(m_dir / "debug.old.log").size(), old_content.size());
    auto text = read_file(log_path());
    EXPECT_EQ(count_lines(text), 1u);
    EXPECT_NE(text.find("Debug file logging started: " + log_path().string()), std::string::npos);
}

TEST_F(DebugLog, log_at_the_limit_rotates_on_a_later_line)
{
    // A file of exactly the limit is kept when opened; the start line takes it past
    // the limit, so the next line goes to a fresh file.
    test::write_file(log_path(), std::string(ROTATE_AFTER_BYTES, 'p'));
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "debug.old.log"));
    KY_DEBUG("this line starts the new file");
    ASSERT_TRUE(std::filesystem::exists(m_dir / "debug.old.log"));
    auto old_text = read_file(m_dir / "debug.old.log");
    // The old file holds the filler plus the start line, which is what took it past the limit.
    EXPECT_GT(old_text.size(), ROTATE_AFTER_BYTES);
    EXPECT_NE(old_text.find("Debug file logging started"), std::string::npos);
    auto text = read_file(log_path());
    EXPECT_EQ(count_lines(text), 1u);
    EXPECT_NE(text.find("this line starts the new file"), std::string::npos);
}

TEST_F(DebugLog, a_file_that_cannot_be_opened_is_reported_and_retried)
{
    std::filesystem::create_directory(log_path()); // a folder where the file should be
    test::LogCapture log;
    auto result = set_debug_logging(true, m_dir.path());
    ASSERT_FALSE(result);
    // The switch reads on although no file is open, so this flag does not tell whether lines reach
    // the disk.
    EXPECT_TRUE(debug_logging_enabled());
    EXPECT_TRUE(log.contains(Level::Warn, "Debug file logging could not start"));

    ASSERT_TRUE(set_debug_logging(false, m_dir.path()));
    std::filesystem::remove(log_path());
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    EXPECT_NE(read_file(log_path()).find("Debug file logging started"), std::string::npos);
}

TEST_F(DebugLog, the_write_stamp_is_closed_after_each_line)
{
    ASSERT_TRUE(set_debug_logging(true, m_dir.path()));
    KY_DEBUG("stamped");
    // A start of 0 means no write is in progress; a value left behind would look to the watchdog
    // like a write that has not returned.
    EXPECT_EQ(WatchdogStamps::the().debug_log_write.start.load(), 0u);
}

TEST(Logger, sinks_receive_records_with_their_module_target)
{
    test::LogCapture log;
    KY_INFO("hello {}", "world");
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Info);
    // The target matches this source file's name without folder or extension.
    EXPECT_EQ(records[0].target, "logger_test");
    EXPECT_EQ(records[0].message, "hello world");
}

}
}
