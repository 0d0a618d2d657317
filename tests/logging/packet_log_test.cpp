/*
 * Checks the packet log from a single formatted line up to whole files: naming, permissions,
 * clearing out old captures, rolling over at a size limit and failing to create a file. The
 * fixture fixes both the time zone and the clock, so names and time stamps can be compared as
 * exact text. A PacketLog is switched on with a folder, given packets through write and switched
 * off, while a log capture records the messages it gives on the way. Files are read back while the
 * log is still on, so a line must have reached its file when write returns.
 */
#include "logging/packet_log.h"

#include "base/clock.h"
#include "logging/log_format.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace ky::logging {
namespace {

using test::read_file;
using test::TempDir;

// 2026-01-05 21:07:03 UTC: every test runs on this clock, in UTC.
constexpr std::uint64_t NOW_MS = 1'767'647'223'000;
constexpr char const NOW_STAMP[] = "20260105_210703";
constexpr char const NOW_TEXT[] = "2026-01-05T21:07:03+00:00";
// Ends in an empty line, and a capture file without packets consists of exactly this text.
constexpr char const HEADER[] = "# Packet capture started at 2026-01-05T21:07:03+00:00\n# Format: TIMESTAMP|STREAMKEY|HEX_DATA\n\n";
constexpr char const KEY[] = "Client:50000:7777";

class PacketLogTest : public ::testing::Test {
protected:
    // Collects every entry of the folder in a set, so the order in which the directory lists them
    // does not matter.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (auto const& entry : std::filesystem::directory_iterator(m_dir.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    // Members are built in this order, so the zone and the clock are fixed before a test body
    // creates or formats anything.
    test::ScopedTimeZone m_zone { "UTC" };
    ScopedReplayTime m_clock { NOW_MS };
    TempDir m_dir;
};

// Each byte becomes two hex digits in the file, so a count of 30 adds 60 characters to a line.
std::vector<std::uint8_t> bytes(std::size_t count, std::uint8_t value = 0x5A) { return std::vector<std::uint8_t>(count, value); }

TEST_F(PacketLogTest, a_line_is_the_time_the_stream_key_and_the_payload_in_upper_case_hex)
{
    std::vector<std::uint8_t> const sample { 0x01, 0xAB };
    // A capture time is kept from PACKET_TIME_LOWEST_MS up to but not including
    // PACKET_TIME_HIGHEST_MS; anything else is replaced by the clock. For example, 61,250 ms
    // before 21:07:03 gives 21:06:01.750, with the fraction left out when it is zero.
    struct Case {
        char const* name;
        std::int64_t time_ms;
        std::vector<std::uint8_t> payload;
        std::string expected;
    } const cases[] = {
        { "capture time kept", static_cast<std::int64_t>(NOW_MS) - 61'250, sample, "2026-01-05T21:06:01.750+00:00|Client:50000:7777|01AB\n" },
        { "whole second has no fraction", static_cast<std::int64_t>(NOW_MS) - 2'000, sample, "2026-01-05T21:07:01+00:00|Client:50000:7777|01AB\n" },
        { "time 0 takes the clock", 0, sample, std::string(NOW_TEXT) + "|Client:50000:7777|01AB\n" },
        { "just below the plausible range", PACKET_TIME_LOWEST_MS - 1, sample, std::string(NOW_TEXT) + "|Client:50000:7777|01AB\n" },
        { "lowest plausible time kept", PACKET_TIME_LOWEST_MS, sample, "2001-09-09T01:46:40+00:00|Client:50000:7777|01AB\n" },
        { "highest bound takes the clock", PACKET_TIME_HIGHEST_MS, sample, std::string(NOW_TEXT) + "|Client:50000:7777|01AB\n" },
        { "negative time takes the clock", -5, sample, std::string(NOW_TEXT) + "|Client:50000:7777|01AB\n" },
        { "empty payload gives an empty field", static_cast<std::int64_t>(NOW_MS), {}, std::string(NOW_TEXT) + "|Client:50000:7777|\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_packet_line(c.time_ms, KEY, c.payload), c.expected);
    }
}

TEST_F(PacketLogTest, a_changed_time_zone_shows_in_the_next_line_of_the_same_second)
{
    // All steps format the same instant, so an offset remembered from the previous line of that
    // second would show up as a wrong result. St. John's is 3 h 30 min behind UTC, which turns
    // 21:07 into 17:37, and Seoul is 9 h ahead, which moves the date on to the 6th.
    struct Step {
        char const* zone;
        std::string expected;
    } const steps[] = {
        { "UTC", "2026-01-05T21:07:03.100+00:00|Client:50000:7777|01\n" },
        { "Asia/Seoul", "2026-01-06T06:07:03.100+09:00|Client:50000:7777|01\n" },
        { "America/St_Johns", "2026-01-05T17:37:03.100-03:30|Client:50000:7777|01\n" },
        { "UTC", "2026-01-05T21:07:03.100+00:00|Client:50000:7777|01\n" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.zone);
        // Replaces the fixture's zone for the length of one step.
        test::ScopedTimeZone zone(step.zone);
        EXPECT_EQ(format_packet_line(static_cast<std::int64_t>(NOW_MS) + 100, KEY, std::vector<std::uint8_t> { 0x01 }), step.expected);
    }
}

TEST_F(PacketLogTest, switching_on_off_and_on_in_one_second_starts_a_numbered_second_file)
{
    PacketLog log;
    test::LogCapture captured;
    // The name is precise to the second, so with the clock standing still the second start meets
    // its own first file and has to add "_1".
    auto const first = m_dir / (std::string("packets_") + NOW_STAMP + ".txt");
    auto const second = m_dir / (std::string("packets_") + NOW_STAMP + "_1.txt");

    ASSERT_TRUE(log.set_enabled(true, m_dir.path()));
    log.write(static_cast<std::int64_t>(NOW_MS), KEY, std::vector<std::uint8_t> { 0x01, 0xAB });
    ASSERT_TRUE(log.set_enabled(false, m_dir.path()));
    log.write(static_cast<std::int64_t>(NOW_MS), KEY, std::vector<std::uint8_t> { 0xFF }); // off: not written
    ASSERT_TRUE(log.set_enabled(true, m_dir.path()));

    EXPECT_EQ(read_file(first), std::string(HEADER) + NOW_TEXT + "|Client:50000:7777|01AB\n");
    // Nothing was written after the second start, so the header stands alone.
    EXPECT_EQ(read_file(second), HEADER);
    EXPECT_EQ(log.current_path(), second);
    for (auto const& path : { first, second }) {
        // The word struct is required here, because stat is also the name of the function called
        // below.
        struct stat status { };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
    }
    EXPECT_EQ(captured.messages(Level::Info),
        (std::vector<std::string> { "Raw packet logging started: " + first.string(), "Raw packet logging stopped: " + first.string(),
            "Raw packet logging started: " + second.string() }));
    // Comes after the message check, so the second stop message is not part of the expected list.
    ASSERT_TRUE(log.set_enabled(false, m_dir.path()));
}

TEST_F(PacketLogTest, when_every_numbered_name_is_taken_the_last_is_made_again)
{
    // Together with the loop below this takes all 100 names: the plain one and the suffixes 1 to
    // 99.
    test::write_file(m_dir / (std::string("packets_") + NOW_STAMP + ".txt"), "kept");
    for (int counter = 1; counter <= 99; ++counter)
        test::write_file(m_dir / fmt::format("packets_{}_{}.txt", NOW_STAMP, counter), "old");
    ::chmod((m_dir / fmt::format("packets_{}_99.txt", NOW_STAMP)).c_str(), 0644);

    auto created = create_packet_file(m_dir.path());
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->path, m_dir / fmt::format("packets_{}_99.txt", NOW_STAMP));
    // The old content is gone, so the file was started afresh and not appended to.
    EXPECT_EQ(read_file(created->path), HEADER);
    EXPECT_EQ(read_file(m_dir / (std::string("packets_") + NOW_STAMP + ".txt")), "kept");
    struct stat status { };
    ASSERT_EQ(::stat(created->path.c_str(), &status), 0);
    // The file had mode 0644 before, so the permissions of the one it replaces are not carried
    // over.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(PacketLogTest, switching_on_keeps_the_four_newest_by_modification_time)
{
    // The names' order is not the files' age: a clock set back made the newest name the oldest file.
    struct Old {
        char const* name;
        std::int64_t modified_s;
        // Each size is different, so the byte count in a removal message also tells which file was
        // meant.
        std::size_t size;
    } const old_files[] = {
        { "packets_20991231_000000.txt", 1'000, 11 },
        { "packets_20200101_000000.txt", 2'000, 22 },
        { "packets_20200101_000001.txt", 3'000, 33 },
        { "packets_20200101_000002.txt", 4'000, 44 },
        { "packets_20200101_000003.txt", 5'000, 55 },
        { "packets_20200101_000004.txt", 6'000, 66 },
    };
    for (auto const& file : old_files) {
        auto const path = m_dir / file.name;
        test::write_file(path, std::string(file.size, 'x'));
        // Holds the access time and then the modification time. Both are set by hand, since files
        // written moments apart would be too close in age to rank.
        timespec const times[2] = { { file.modified_s, 0 }, { file.modified_s, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // This name has the prefix but not the .txt ending, and debug.log has neither; both must be
    // left alone and not counted among the four.
    test::write_file(m_dir / "packets_notes.log", "not a packet log");
    test::write_file(m_dir / "debug.log", "");

    PacketLog log;
    test::LogCapture captured;
    ASSERT_TRUE(log.set_enabled(true, m_dir.path()));

    // Of six old captures the two with the lowest modification times, 1,000 s and 2,000 s, go.
    // They are removed oldest first and before the new file is announced.
    EXPECT_EQ(captured.messages(Level::Info),
        (std::vector<std::string> { fmt::format("Removed old packet capture {} (11 bytes)", (m_dir / old_files[0].name).string()),
            fmt::format("Removed old packet capture {} (22 bytes)", (m_dir / old_files[1].name).string()),
            "Raw packet logging started: " + (m_dir / (std::string("packets_") + NOW_STAMP + ".txt")).string() }));
    // The new file comes on top of the four that are kept, so five captures are left.
    EXPECT_EQ(names(),
        (std::set<std::string> { "debug.log", "packets_notes.log", "packets_20200101_000001.txt", "packets_20200101_000002.txt",
            "packets_20200101_000003.txt", "packets_20200101_000004.txt", std::string("packets_") + NOW_STAMP + ".txt" }));
    ASSERT_TRUE(log.set_enabled(false, m_dir.path()));
}

TEST_F(PacketLogTest, the_line_that_reaches_the_limit_ends_the_file_and_the_next_starts_another)
{
    // A line is 45 bytes around its hex. The limit is made small here; the program's
    // is PACKET_LOG_ROLL_OVER_BYTES.
    constexpr std::uint64_t LIMIT = 1'000;
    // The count leaves out the header. 454 bytes give 2 * 454 + 45 = 953, and the one-byte second
    // line adds 47 to make exactly 1,000. 477 bytes give 999, still below the limit, and the
    // second line takes the file to 1,046.
    struct Case {
        char const* name;
        std::size_t first_payload;
        std::uint64_t bytes_after_second;
    } const cases[] = {
        { "second line reaches the limit exactly", 454, 1'000 }, // 953 + 47
        { "first line one byte short, second goes past", 477, 1'046 }, // 999 + 47
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so both begin with the name that has no suffix.
        TempDir dir;
        PacketLog log(LIMIT);
        ASSERT_TRUE(log.set_enabled(true, dir.path()));
        auto const first = *log.current_path();
        // Created after switching on, so the start message is not captured and the roll-over
        // message stands alone.
        test::LogCapture captured;

        log.write(static_cast<std::int64_t>(NOW_MS), KEY, bytes(c.first_payload));
        EXPECT_EQ(log.current_path(), first) << "below the limit the file goes on";
        log.write(static_cast<std::int64_t>(NOW_MS), KEY, std::vector<std::uint8_t> { 0x01 });
        // The path has already changed before a third packet arrives: the write that reaches the
        // limit also opens the next file.
        auto const second = log.current_path();
        ASSERT_TRUE(second);
        EXPECT_NE(*second, first);
        log.write(static_cast<std::int64_t>(NOW_MS), KEY, std::vector<std::uint8_t> { 0x02 });

        auto const old_text = read_file(first);
        // The header is added here because it is part of the file but not of the counted bytes.
        EXPECT_EQ(old_text.size(), std::string(HEADER).size() + c.bytes_after_second);
        EXPECT_TRUE(old_text.ends_with(std::string("\n") + NOW_TEXT + "|Client:50000:7777|01\n"));
        EXPECT_EQ(read_file(*second), std::string(HEADER) + NOW_TEXT + "|Client:50000:7777|02\n");
        EXPECT_EQ(captured.messages(Level::Info),
            (std::vector<std::string> { fmt::format("Packet capture rolled over: {} -> {}", first.string(), second->string()) }));
        ASSERT_TRUE(log.set_enabled(false, dir.path()));
    }
}

TEST_F(PacketLogTest, a_folder_where_no_file_can_be_made_warns_and_returns_the_error)
{
    // A path that leads through a plain file fails whatever rights the test runs with, which
    // removing permissions from a folder would not ensure.
    test::write_file(m_dir / "plain", "");
    auto const folder = m_dir / "plain" / "logs";
    PacketLog log;
    test::LogCapture captured;

    auto const switched = log.set_enabled(true, folder);
    ASSERT_FALSE(switched);
    auto const expected = fmt::format("Could not create {}: Not a directory", (folder / (std::string("packets_") + NOW_STAMP + ".txt")).string());
    EXPECT_EQ(switched.error().message(), expected);
    EXPECT_EQ(captured.messages(Level::Warn), (std::vector<std::string> { "Raw packet logging could not start: " + expected }));
    EXPECT_TRUE(captured.messages(Level::Info).empty());
    // The switch reads on; switching off and on again is what retries.
    EXPECT_TRUE(log.enabled());
    // An enabled log can therefore be without a file, so a caller must check the path before using
    // it.
    EXPECT_FALSE(log.current_path());
    ASSERT_TRUE(log.set_enabled(false, folder));
    // The retry takes the folder passed with this call, not the one that failed.
    EXPECT_TRUE(log.set_enabled(true, m_dir.path()));
    EXPECT_TRUE(log.current_path());
    ASSERT_TRUE(log.set_enabled(false, m_dir.path()));
}

TEST_F(PacketLogTest, a_roll_over_that_cannot_make_its_file_warns_and_stops_logging)
{
    auto const folder = m_dir / "logs";
    std::filesystem::create_directory(folder);
    // The limit is low enough for one packet to reach it: 30 bytes make a line of 45 + 60 = 105.
    PacketLog log(100);
    ASSERT_TRUE(log.set_enabled(true, folder));
    // The folder goes away under the open file, and a plain file takes its name.
    std::filesystem::rename(folder, m_dir / "moved");
    test::write_file(folder, "");
    // The open file follows its folder through the rename, so what is still written ends up here.
    auto const moved = m_dir / "moved" / (std::string("packets_") + NOW_STAMP + ".txt");

    test::LogCapture captured;
    log.write(static_cast<std::int64_t>(NOW_MS), KEY, bytes(30));
    EXPECT_EQ(captured.messages(Level::Warn), (std::vector<std::string> { "Could not roll over packet capture; stopping capture" }));
    // Unlike a failed start, a failed roll-over turns the switch itself off.
    EXPECT_FALSE(log.enabled());
    EXPECT_FALSE(log.current_path());
    auto const written = read_file(moved);
    // The line is written in full before the next file is tried, so the packet that sets off the
    // failure is not lost.
    EXPECT_EQ(written, std::string(HEADER) + format_packet_line(static_cast<std::int64_t>(NOW_MS), KEY, bytes(30)));
    log.write(static_cast<std::int64_t>(NOW_MS), KEY, bytes(1));
    EXPECT_EQ(read_file(moved), written) << "nothing is written after the stop";
}

}
}
