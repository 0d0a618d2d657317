// Checks the reorder buffer against an outside reader: tshark's "follow tcp raw"
// reassembly of the same capture file.
#include "capture/stream/tcp_order.h"

#include "base/parse_integer.h"
#include "platform/unique_fd.h"
#include "support/pcap_segments.h"
#include "support/pcap_writer.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ky::capture {
namespace {

constexpr std::uint16_t SERVER_PORT = 7777;
constexpr std::uint16_t CLIENT_PORT = 50123;
constexpr std::uint32_t SERVER_ISN = 0xFFFF'F000; // wraps past 2^32 within the stream
constexpr std::uint32_t CLIENT_ISN = 1000;
constexpr std::int64_t START_US = 1'700'000'000'000'000;

// A piece of the server's stream by its offset from the first data byte.
struct Piece {
    std::size_t offset;
    std::size_t size;
    std::int64_t time_ms; // after the handshake
};

struct Scenario {
    const char* name;
    std::vector<Piece> pieces; // in capture order
    // Pieces that never reach the capture. tshark's follow stops at a hole, so the
    // stream after it is checked against a second capture that does hold them.
    std::vector<Piece> lost = {};
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

std::vector<std::uint8_t> stream_bytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
    return bytes;
}

void write_capture(const std::filesystem::path& path, std::span<const Piece> pieces, std::span<const std::uint8_t> stream)
{
    test::PcapWriter writer(path);
    ASSERT_TRUE(writer.is_open()) << writer.error();
    test::TcpSegment to_server;
    to_server.src_port = CLIENT_PORT;
    to_server.dst_port = SERVER_PORT;
    to_server.src_ip = { 10, 0, 0, 2 };
    to_server.dst_ip = { 10, 0, 0, 1 };
    test::TcpSegment to_client;
    to_client.src_port = SERVER_PORT;
    to_client.dst_port = CLIENT_PORT;

    to_server.seq = CLIENT_ISN;
    to_server.flags = test::TCP_SYN;
    writer.write_tcp(to_server, START_US);
    to_client.seq = SERVER_ISN;
    to_client.ack = CLIENT_ISN + 1;
    to_client.flags = test::TCP_SYN | test::TCP_ACK;
    writer.write_tcp(to_client, START_US + 1000);
    to_server.seq = CLIENT_ISN + 1;
    to_server.ack = SERVER_ISN + 1;
    to_server.flags = test::TCP_ACK;
    writer.write_tcp(to_server, START_US + 2000);

    for (const Piece& piece : pieces) {
        to_client.seq = SERVER_ISN + 1 + static_cast<std::uint32_t>(piece.offset);
        to_client.flags = 0x18;
        auto bytes = stream.subspan(piece.offset, piece.size);
        to_client.payload.assign(bytes.begin(), bytes.end());
        writer.write_tcp(to_client, START_US + 10'000 + piece.time_ms * 1000);
    }
}

std::optional<std::string> run_and_capture(const std::vector<std::string>& arguments)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return std::nullopt;
    platform::UniqueFd read_end(pipe_ends[0]);
    platform::UniqueFd write_end(pipe_ends[1]);
    pid_t child = fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Only standard output is read: tshark's warnings go to standard error.
        dup2(write_end.get(), STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data()); // the pipe ends close on exec's success or at _exit
        _exit(127);
    }
    write_end.reset();
    std::string output;
    std::array<char, 4096> buffer;
    ssize_t got;
    while ((got = read(read_end.get(), buffer.data(), buffer.size())) > 0)
        output.append(buffer.data(), static_cast<std::size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// tshark from PATH, else from the usual places.
std::optional<std::filesystem::path> find_tshark()
{
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            folders.emplace_back(std::string(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view {} : rest.substr(colon + 1);
        }
    }
    folders.emplace_back("/usr/bin");
    folders.emplace_back("/usr/local/bin");
    for (const auto& folder : folders) {
        auto candidate = folder / "tshark";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(parse_integer<std::uint8_t>(hex.substr(i, 2), 16).value_or(0));
    return bytes;
}

// The bytes tshark shows for the server's side: in "follow,tcp,raw" output the lines of
// node 0 (the side that sent first, the client here) stand flush left and those of
// node 1 are indented with a tab.
std::vector<std::uint8_t> server_bytes_from_follow(const std::string& output)
{
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    while (position < output.size()) {
        std::size_t end = output.find('\n', position);
        if (end == std::string::npos)
            end = output.size();
        std::string_view line(output.data() + position, end - position);
        position = end + 1;
        if (line.starts_with('\t')) {
            auto chunk = from_hex(line.substr(1));
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
    }
    return bytes;
}

class TcpOrderAgainstTshark : public testing::TestWithParam<Scenario> { };

TEST_P(TcpOrderAgainstTshark, ordered_stream_matches_tshark_follow)
{
    auto tshark = find_tshark();
    if (!tshark)
        GTEST_SKIP() << "tshark is not installed";

    const Scenario& scenario = GetParam();
    std::vector<Piece> all_pieces = scenario.pieces;
    all_pieces.insert(all_pieces.end(), scenario.lost.begin(), scenario.lost.end());
    std::size_t stream_size = 0;
    for (const Piece& piece : all_pieces)
        stream_size = std::max(stream_size, piece.offset + piece.size);
    auto stream = stream_bytes(stream_size);

    test::TempDir dir;
    auto capture = dir / "stream.pcap";
    write_capture(capture, scenario.pieces, stream);
    auto complete_capture = dir / "complete.pcap";
    write_capture(complete_capture, all_pieces, stream);

    std::string error;
    auto segments = test::read_tcp_segments(capture, &error);
    ASSERT_TRUE(error.empty()) << error;

    TcpReorderBuffer buffer;
    std::vector<std::uint8_t> ordered;
    std::vector<std::uint32_t> gaps;
    for (const auto& segment : segments) {
        if (segment.source_port != SERVER_PORT)
            continue;
        for (auto& chunk : buffer.push(segment.seq, segment.payload, segment.time_ms)) {
            if (auto* bytes = std::get_if<ReorderChunk::Bytes>(&chunk.item))
                ordered.insert(ordered.end(), bytes->bytes.begin(), bytes->bytes.end());
            else
                gaps.push_back(std::get<ReorderChunk::Gap>(chunk.item).size);
        }
    }

    auto follow = run_and_capture({ tshark->string(), "-n", "-r", capture.string(), "-q", "-z", "follow,tcp,raw,0" });
    ASSERT_TRUE(follow.has_value()) << "tshark failed";
    auto followed = server_bytes_from_follow(*follow);
    ASSERT_FALSE(followed.empty()) << *follow;

    if (scenario.lost.empty()) {
        EXPECT_EQ(ordered, followed) << *follow;
        EXPECT_TRUE(gaps.empty());
        return;
    }

    // Up to the first hole the stream is what tshark follows in the same file; after it,
    // it is tshark's stream of the complete capture with the lost bytes cut out, and
    // every hole is reported with its size.
    auto complete_follow = run_and_capture({ tshark->string(), "-n", "-r", complete_capture.string(), "-q", "-z", "follow,tcp,raw,0" });
    ASSERT_TRUE(complete_follow.has_value()) << "tshark failed";
    auto complete = server_bytes_from_follow(*complete_follow);
    ASSERT_EQ(complete.size(), stream_size) << *complete_follow;

    std::vector<bool> lost_byte(complete.size(), false);
    std::vector<std::uint32_t> expected_gaps;
    for (const Piece& piece : scenario.lost) {
        expected_gaps.push_back(static_cast<std::uint32_t>(piece.size));
        std::fill_n(lost_byte.begin() + static_cast<std::ptrdiff_t>(piece.offset), piece.size, true);
    }
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < complete.size(); ++i) {
        if (!lost_byte[i])
            expected.push_back(complete[i]);
    }
    ASSERT_GE(ordered.size(), followed.size());
    EXPECT_TRUE(std::equal(followed.begin(), followed.end(), ordered.begin())) << *follow;
    EXPECT_EQ(ordered, expected);
    EXPECT_EQ(gaps, expected_gaps);
}

INSTANTIATE_TEST_SUITE_P(Captures, TcpOrderAgainstTshark,
    testing::Values(
        Scenario { "in_order", { { 0, 100, 0 }, { 100, 200, 1 }, { 300, 50, 2 } } },
        Scenario { "reordered", { { 0, 100, 0 }, { 300, 100, 1 }, { 100, 100, 2 }, { 400, 100, 3 }, { 200, 100, 4 } } },
        Scenario { "three_last_first", { { 0, 10, 0 }, { 30, 10, 1 }, { 20, 10, 2 }, { 10, 10, 3 } } },
        Scenario { "duplicated", { { 0, 100, 0 }, { 100, 100, 1 }, { 100, 100, 2 }, { 300, 100, 3 }, { 300, 100, 4 }, { 200, 100, 5 }, { 0, 100, 6 } } },
        Scenario { "overlapping", { { 0, 100, 0 }, { 50, 100, 1 }, { 120, 80, 2 }, { 260, 40, 3 }, { 200, 80, 4 } } },
        // The hole waits 250 ms (capture time) before it is given up.
        Scenario { "missing", { { 0, 100, 0 }, { 100, 100, 10 }, { 300, 100, 20 }, { 400, 100, 30 }, { 500, 100, 400 }, { 600, 100, 410 } }, { { 200, 100, 15 } } },
        // Two holes, each given up once a later segment arrives 250 ms after the first held one.
        Scenario { "missing_twice", { { 0, 50, 0 }, { 80, 40, 1 }, { 120, 40, 2 }, { 160, 40, 300 }, { 260, 40, 301 }, { 300, 40, 302 }, { 340, 40, 700 } }, { { 50, 30, 1 }, { 200, 60, 301 } } },
        // Reordering across the 2^32 wrap of the sequence numbers together with a duplicate.
        Scenario { "wrapping_reordered", { { 0, 3000, 0 }, { 4500, 1500, 1 }, { 3000, 1500, 2 }, { 3000, 1500, 3 }, { 6000, 500, 4 } } }),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}
}
