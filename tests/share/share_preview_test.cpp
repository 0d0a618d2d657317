/*
 * Follows a fight's packets from log lines to the files a preview leaves in share-preview.
 * parse_packet_line reads a single line, list_packet_logs finds the logs in the data folder, and
 * slice_from_packet_logs picks those that reach the fight's window and cuts a slice from them.
 * preview_fight does all this and writes the slice, a zstd frame of it and the envelope, then
 * reports paths, sizes and counts. The tests build their logs with the program's own line format,
 * so writer and reader are checked against each other.
 */
#include "share/share_preview.h"

#include "logging/packet_log.h"
#include "share/packet_logs.h"
#include "share/slice_saving.h"
#include "support/identity_records.h"
#include "support/temp_dir.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ky::share {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::int64_t START = 1'760'000'000'000;
constexpr char const* STREAM = "Client:50000:7777";
// Planted in the spawn message of the traffic, and later searched for in the slice, where it must
// not appear.
constexpr char const* PLANTED_NAME = "Quillmarrow";

TEST(PacketLogLine, reads_time_key_and_payload_and_passes_over_the_rest)
{
    struct Case {
        char const* line;
        // Null where the line is not a packet; key and payload are then not compared.
        std::optional<std::int64_t> ms;
        std::string key;
        Bytes payload;
    };
    // The zone is taken off to reach UTC: 03:04:05.678 at +09:00 is 18:04:05.678 the day before,
    // and 03:04:05 at -01:30 is 04:34:05. Digits beyond the milliseconds are cut, not rounded, so
    // .6789 gives 678. An empty key is allowed, but an empty payload, an odd number of hex digits,
    // a missing zone, 29 February outside a leap year and hour 24 are not.
    Case const cases[] = {
        { "2025-01-02T03:04:05.678+09:00|Client:1:2|0A0b", 1'735'754'645'678, "Client:1:2", { 0x0A, 0x0B } },
        { "  2025-01-02t03:04:05.6789Z|Client:1 :2|ff  ", 1'735'787'045'678, "Client:1 :2", { 0xFF } },
        { "2025-01-02 03:04:05-01:30|a|00", 1'735'792'445'000, "a", { 0x00 } },
        { "2025-01-02 03:04:05-01:30|a|b|00", std::nullopt, "", {} }, // the payload is all after the second bar
        { "2024-02-29T00:00:00Z||10", 1'709'164'800'000, "", { 0x10 } },
        { "2025-01-02T03:04:05.678+09:00|Client:1:2|0A0", std::nullopt, "", {} },
        { "2025-01-02T03:04:05.678+09:00|Client:1:2|", std::nullopt, "", {} },
        { "2025-01-02 03:04:05|Client:1:2|0A0B", std::nullopt, "", {} },
        { "2025-01-02T03:04:05Z|0A0B", std::nullopt, "", {} },
        { "2023-02-29T00:00:00Z|k|00", std::nullopt, "", {} },
        { "2025-01-02T24:00:00Z|k|00", std::nullopt, "", {} },
        { "# 2025-01-02T03:04:05Z|k|00", std::nullopt, "", {} },
        { "   ", std::nullopt, "", {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        auto const packet = parse_packet_line(c.line);
        ASSERT_EQ(packet.has_value(), c.ms.has_value());
        if (!packet)
            continue;
        EXPECT_EQ(packet->at_ms, *c.ms);
        EXPECT_EQ(packet->key, c.key);
        EXPECT_EQ(packet->bytes, c.payload);
    }
}

// A packet log as the meter writes it, with its header.
void write_log(fs::path const& path, std::vector<capture::RingPacket> const& packets)
{
    // The header's # lines and its blank line are not packets, so a log written here also makes
    // the reader pass over them.
    std::string text = "# Packet capture started at 2025-10-09T10:00:00+00:00\n# Format: TIMESTAMP|STREAMKEY|HEX_DATA\n\n";
    for (auto const& packet : packets)
        text += logging::format_packet_line(packet.at_ms, packet.key, packet.bytes);
    test::write_file(path, text);
}

capture::RingPacket packet(std::int64_t at, Bytes bytes) { return { STREAM, std::move(bytes), at }; }

// The mark goes into the payload, so two buffs with different marks are different packets.
Bytes buff(std::uint8_t mark) { return test::message(0x382A, Bytes { mark, 0x01 }); }

// The fight's traffic: a player's spawn naming it just before the fight, then buffs.
std::vector<capture::RingPacket> fight_traffic()
{
    // The 1002 given to the spawn is also the actor id in fight(), so traffic and record speak of
    // the same player.
    return { packet(START - 1'000, test::player_spawn_message(1002, PLANTED_NAME)), packet(START, buff(1)), packet(START + 500, buff(2)) };
}

// The id becomes the stem of the files a preview writes. The fight runs from START to START +
// 1,000, and the window cases count from these two ends.
combat::FightRecord fight(std::string id)
{
    combat::FightRecord record;
    record.id = std::move(id);
    record.start_time_ms = START;
    record.duration_ms = 1'000;
    combat::DetailsActorSummary someone;
    someone.actor_id = 1002;
    record.actors = { someone };
    return record;
}

Bytes file_bytes(fs::path const& path)
{
    std::string const text = test::read_file(path);
    return Bytes(text.begin(), text.end());
}

TEST(PacketLogs, are_listed_newest_name_first)
{
    test::TempDir data;
    // The files are empty and the order expected is that of the names, from last to first. "_"
    // sorts after ".", so the log with _1 counts as newer than the one without. The last three
    // names lack the packets_ prefix or the .txt ending.
    for (char const* name : { "packets_20251009_100000.txt", "packets_20251010_090000.txt", "packets_20251009_100000_1.txt", "packets_.tx", "other.txt", "packets.txt" })
        test::write_file(data / name, "");
    std::vector<std::string> names;
    for (auto const& path : list_packet_logs(data.path()))
        names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string> { "packets_20251010_090000.txt", "packets_20251009_100000_1.txt", "packets_20251009_100000.txt" }));
    EXPECT_TRUE(list_packet_logs(data / "missing").empty());
}

TEST(PacketLogs, a_log_is_used_when_its_records_reach_the_widened_window)
{
    struct Case {
        char const* what;
        std::int64_t first;
        std::int64_t last;
        bool used;
    };
    // The window reaches from 60 s before the start to 15 s after the end, both included. With the
    // end at START + 1,000, a log is used if its last record is at START - 60,000 or later and its
    // first at START + 16,000 or earlier.
    Case const cases[] = {
        { "ends 60 s before the start", START - 70'000, START - 60'000, true },
        { "ends a millisecond earlier", START - 70'000, START - 60'001, false },
        { "begins 59 s before the start", START - 59'000, START + 20'000, true },
        { "begins 15 s after the end", START + 16'000, START + 17'000, true },
        { "begins a millisecond later", START + 16'001, START + 17'000, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir data;
        fs::path const log = data / "packets_1.txt";
        write_log(log, { packet(c.first, buff(1)), packet(c.last, buff(2)) });
        std::vector<fs::path> const logs { log };
        auto const rebuilt = slice_from_packet_logs(fight("f1"), logs);
        // Two different errors tell the outcomes apart: a log that was chosen may still yield no
        // packets worth keeping, whereas a log outside the window ends in NO_CAPTURE_COVERS.
        if (c.used) {
            // Used, though what it holds may lie outside what the slice keeps.
            EXPECT_TRUE(rebuilt || rebuilt.error().message() == "no allowlisted packets in the fight window");
            if (rebuilt)
                EXPECT_EQ(rebuilt->sources, std::vector<std::string> { log.string() });
        } else {
            ASSERT_FALSE(rebuilt);
            EXPECT_EQ(rebuilt.error().message(), std::string(NO_CAPTURE_COVERS));
        }
    }
}

TEST(SharePreview, without_logs_says_how_to_get_one)
{
    test::TempDir data;
    auto const preview = preview_fight(data.path(), fight("f1"));
    ASSERT_FALSE(preview);
    std::string const text = preview.error().message();
    EXPECT_EQ(text,
        "No packet capture covers this fight. Packet logging is off by default \xE2\x80\x94              turn it on in Settings \xE2\x86\x92 Diagnostics and fight again, "
        "then preview.");
    // The size is in bytes of UTF-8, where the dash and the arrow take three each.
    EXPECT_EQ(text.size(), 156u);
    // A preview that fails for want of a log leaves no folder behind.
    EXPECT_TRUE(fs::is_directory(data / "share-preview") == false);
}

TEST(SharePreview, a_log_that_is_not_text_fails_the_preview_with_its_path)
{
    test::TempDir data;
    // This log alone would be enough for the fight. The other one fails the preview nevertheless,
    // although its first line is a proper packet and lies months before the fight, so an
    // unreadable log is reported and not skipped.
    write_log(data / "packets_2.txt", fight_traffic());
    test::write_file(data / "packets_1.txt", "2025-01-02T03:04:05Z|k|00\n\xFF\xFE\n");
    auto const preview = preview_fight(data.path(), fight("f1"));
    ASSERT_FALSE(preview);
    EXPECT_TRUE(preview.error().message().starts_with((data / "packets_1.txt").string() + ": ")) << preview.error().message();
}

TEST(SharePreview, writes_the_slice_its_frame_and_its_envelope_and_reports_them)
{
    test::TempDir data;
    write_log(data / "packets_20251009_100000.txt", fight_traffic());
    // Must be gone afterwards: a preview replaces what the folder held, and the set of names below
    // has no room for an older file.
    test::write_file(data / "share-preview" / "stale.txt", "from an earlier preview");

    auto const preview = preview_fight(data.path(), fight("f1"));
    ASSERT_TRUE(preview) << preview.error().message();
    fs::path const folder = data / "share-preview";
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "f1.kyes", "f1.kyes.gz", "f1.upload.json" }));

    Bytes const slice = file_bytes(folder / "f1.kyes");
    Bytes const frame = file_bytes(folder / "f1.kyes.gz");
    // Despite the .gz in its name the file is a zstd frame, and it has to state its content size.
    // If it did not, this call would return a huge marker value and the buffer could not be made.
    Bytes unpacked(ZSTD_getFrameContentSize(frame.data(), frame.size()));
    ASSERT_EQ(ZSTD_decompress(unpacked.data(), unpacked.size(), frame.data(), frame.size()), slice.size());
    EXPECT_EQ(unpacked, slice);
    // A search that ends at slice.end() found nothing. It looks for the name's bytes without the
    // closing zero, so the name would also be found inside a longer string.
    EXPECT_EQ(std::search(slice.begin(), slice.end(), PLANTED_NAME, PLANTED_NAME + std::strlen(PLANTED_NAME)), slice.end()) << "the name is blinded";

    auto const envelope = nlohmann::json::parse(test::read_file(folder / "f1.upload.json"));
    // Digest and byte count describe the slice before compression, so they are checked against the
    // .kyes file and not against the frame.
    EXPECT_EQ(envelope["evidence"]["sha256"], sha256_hex(slice));
    EXPECT_EQ(envelope["evidence"]["bytes"], slice.size());
    EXPECT_EQ(envelope["participants"].size(), 1u);

    EXPECT_EQ(preview->out_dir, folder.string());
    EXPECT_EQ(preview->slice_path, (folder / "f1.kyes").string());
    EXPECT_EQ(preview->envelope_path, (folder / "f1.upload.json").string());
    EXPECT_EQ(preview->slice_bytes, slice.size());
    EXPECT_EQ(preview->slice_compressed_bytes, frame.size());
    EXPECT_EQ(preview->envelope_bytes, fs::file_size(folder / "f1.upload.json"));
    EXPECT_GE(preview->names_blinded, 1u);
    EXPECT_GE(preview->packets_kept, 2u);
    EXPECT_EQ(preview->participants, 1u);
    EXPECT_EQ(preview->sources, std::vector<std::string> { (data / "packets_20251009_100000.txt").string() });

    // A fresh salt each time: another slice, the same participants and anchors.
    std::string const first_envelope = test::read_file(folder / "f1.upload.json");
    // The second run writes over the same paths, so the comparisons below rely on the slice and
    // the envelope already read into memory.
    auto const again = preview_fight(data.path(), fight("f1"));
    ASSERT_TRUE(again);
    EXPECT_NE(file_bytes(folder / "f1.kyes"), slice);
    auto const second = nlohmann::json::parse(test::read_file(folder / "f1.upload.json"));
    EXPECT_EQ(second["participants"], envelope["participants"]);
    EXPECT_EQ(second["anchors"], envelope["anchors"]);
    EXPECT_NE(second["evidence"]["sha256"], envelope["evidence"]["sha256"]);
}

// Both previews replace the same folder. If their steps could interleave, files of f1 and f2 would
// lie side by side or one would clear away the other's, so one has to finish before the other
// begins to write.
TEST(SharePreview, two_at_once_both_succeed_and_the_folder_holds_the_later_one_whole)
{
    test::TempDir data;
    write_log(data / "packets_1.txt", fight_traffic());
    // Starts as an error, so a thread that stored no result would fail the test. Each thread
    // writes its own variable, and both are read after the joins.
    Result<SharePreview> first = Error("not run");
    Result<SharePreview> second = Error("not run");
    std::thread one([&] { first = preview_fight(data.path(), fight("f1")); });
    std::thread two([&] { second = preview_fight(data.path(), fight("f2")); });
    one.join();
    two.join();
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_TRUE(second) << second.error().message();

    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(data / "share-preview"))
        names.insert(entry.path().filename().string());
    ASSERT_EQ(names.size(), 3u);
    // Either thread may come last, so the id is taken from the folder itself. Both ids have two
    // characters, which makes the first two of any name the id; the sizes are then compared with
    // that thread's own report.
    std::string const id = names.begin()->substr(0, 2);
    EXPECT_EQ(names, (std::set<std::string> { id + ".kyes", id + ".kyes.gz", id + ".upload.json" }));
    SharePreview const& last = id == "f1" ? *first : *second;
    EXPECT_EQ(file_bytes(data / "share-preview" / (id + ".kyes")).size(), last.slice_bytes);
    EXPECT_EQ(file_bytes(data / "share-preview" / (id + ".kyes.gz")).size(), last.slice_compressed_bytes);
    EXPECT_EQ(file_bytes(data / "share-preview" / (id + ".upload.json")).size(), last.envelope_bytes);
}

}
}
