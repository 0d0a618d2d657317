// The replay's raw packet log: the same lines the meter writes with packet
// logging on, stamped with the capture's own times in the local time zone.

#include "logging/log_format.h"
#include "support/child_process.h"
#include "support/server_capture.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It points to "NAME=value" strings
// and ends with a null pointer, which stops the loop below.
extern char** environ;

namespace ky::replay {
namespace {

constexpr std::int64_t PACKET_LOG_START_MS = 1'767'647'223'000; // 2026-01-05 21:07:03 UTC

// Starts from the test's own environment and changes only TZ, so the runs differ in nothing but
// their zone.
std::map<std::string, std::string> environment_with_zone(std::string const& zone)
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view const text = *entry;
        // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives "A"
        // and "b=c". An entry without one is left out.
        auto const equals = text.find('=');
        if (equals != std::string_view::npos)
            environment[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    // Set after the loop so that it replaces a TZ inherited from the machine.
    environment["TZ"] = zone;
    return environment;
}

std::string upper_hex(test::Bytes const& bytes)
{
    std::string text;
    // Two digits for each byte, zero-padded: 01 AB 00 becomes "01AB00".
    for (auto byte : bytes)
        text += fmt::format("{:02X}", byte);
    return text;
}

// Keeps empty lines inside the text but adds none for a final line end: "a\n\nb\n" gives "a", ""
// and "b". The blank third header line of the log depends on this.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // A last line without a line end runs to the end of the text; `start` then lands past the
        // size and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(ReplayPacketLog, writes_one_line_per_server_packet_in_rfc3339_local_time)
{
    // One time has a fraction of a second and the other falls on a whole second, so both forms of
    // the stamp appear: "06.300" and plain "07".
    std::vector<test::TimedMessage> const messages {
        { 3'300, test::message(0x7F01, test::Bytes { 0x01, 0xAB, 0x00 }) },
        { 4'000, test::message(0x7F02, test::Bytes { 0xFE }) },
    };
    // Every packet the capture holds: the marker run, then the messages.
    std::vector<test::TimedMessage> sent;
    // Must match what write_server_capture puts ahead of the messages: fourteen packets 250 ms
    // apart, from 0 to 3,250, all before the first message at 3,300. The two messages therefore
    // have indexes 14 and 15.
    for (int i = 0; i < 14; ++i)
        sent.push_back({ i * 250, test::message(0x3600, test::Bytes(8, static_cast<std::uint8_t>(i))) });
    sent.insert(sent.end(), messages.begin(), messages.end());

    struct Case {
        char const* zone;
        // Written out by hand, so these two lines are checked without relying on
        // format_rfc3339_local, which supplies the expected times in the loop below. In Seoul the
        // same instant already falls on the next day.
        std::string first_message_time;
        std::string second_message_time;
    } const cases[] = {
        { "UTC", "2026-01-05T21:07:06.300+00:00", "2026-01-05T21:07:07+00:00" },
        { "Asia/Seoul", "2026-01-06T06:07:06.300+09:00", "2026-01-06T06:07:07+09:00" },
    };
    test::TempDir dir;
    auto const capture = dir / "server.pcap";
    ASSERT_TRUE(test::write_server_capture(capture, PACKET_LOG_START_MS, messages));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.zone);
        auto const folder = dir / c.zone;
        // "Asia/Seoul" contains a slash and so names two nested folders; create_directories makes
        // both.
        std::filesystem::create_directories(folder);
        test::CommandOptions options;
        options.environment = environment_with_zone(c.zone);
        options.with_errors = true;
        auto const replayed = test::run_command({ KY_REPLAY_PROGRAM, "--packet-log", folder.string(), capture.string() }, options);
        ASSERT_EQ(replayed.exit_code, 0) << replayed.output;

        std::vector<std::filesystem::path> files;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files.front().filename().string().starts_with("packets_"));
        // The keyword `struct` is needed because the function stat hides the type of the same
        // name.
        struct stat status { };
        ASSERT_EQ(::stat(files.front().c_str(), &status), 0);
        // The mask drops the file type bits; what remains must be read and write for the owner and
        // nothing for anybody else.
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        auto const lines = lines_of(test::read_file(files.front()));
        // Three header lines and sixteen packets make nineteen lines.
        ASSERT_EQ(lines.size(), 3 + sent.size());
        EXPECT_TRUE(lines[0].starts_with("# Packet capture started at "));
        EXPECT_EQ(lines[1], "# Format: TIMESTAMP|STREAMKEY|HEX_DATA");
        EXPECT_EQ(lines[2], "");
        // The expected stamps are formatted in this process, so it has to be in the same zone as
        // the program it ran. The scope ends with the round, before the next zone is set.
        test::ScopedTimeZone zone(c.zone);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE(i);
            auto const time = logging::format_rfc3339_local(static_cast<std::uint64_t>(PACKET_LOG_START_MS + sent[i].first));
            EXPECT_EQ(lines[3 + i], time + "|Client:50000:7777|" + upper_hex(sent[i].second));
        }
        EXPECT_TRUE(lines[3 + 14].starts_with(c.first_message_time + "|Client:50000:7777|"));
        EXPECT_TRUE(lines[3 + 15].starts_with(c.second_message_time + "|Client:50000:7777|"));
    }
}

TEST(ReplayPacketLog, a_folder_where_no_file_can_be_made_fails_the_replay)
{
    test::TempDir dir;
    auto const capture = dir / "server.pcap";
    ASSERT_TRUE(test::write_server_capture(capture, PACKET_LOG_START_MS, {}));
    // A plain file stands where the folder should be. No file can be created beneath it whatever
    // rights the user has, which a test built on permissions could not promise.
    test::write_file(dir / "plain", "");
    test::CommandOptions options;
    options.with_errors = true;
    auto const replayed = test::run_command({ KY_REPLAY_PROGRAM, "--packet-log", (dir / "plain").string(), capture.string() }, options);
    // 1 is a replay that failed; refused arguments give 2 in the other replay tests.
    EXPECT_EQ(replayed.exit_code, 1);
    // The text is compared only up to "packets_", as the rest of the file name is not fixed here.
    EXPECT_NE(replayed.output.find("Could not create " + (dir / "plain").string() + "/packets_"), std::string::npos) << replayed.output;
}

}
}
