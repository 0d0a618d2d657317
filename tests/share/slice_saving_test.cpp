/*
 * Checks how a fight's packets are cut from memory, built into an evidence slice and saved as one
 * zstd frame with a JSON state file beside it. The smaller steps (finding the uploader, choosing
 * records, working out the fight's end, compressing) are tested as free functions on made-up
 * input. The SliceSaving tests then run them together against a temporary data folder and read the
 * files back. One-byte payloads are enough where only order and selection matter, but tests that
 * build a real slice need wire messages that the slice keeps. read_frame unpacks compressed output
 * for both the saving and the compression tests.
 */
#include "share/slice_saving.h"

#include "capture/evidence_slice_format.h"
#include "share/fight_evidence.h"
#include "share/share_state.h"
#include "support/temp_dir.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace ky::share {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Milliseconds. Tests write times as offsets from this value, so START - 30 is 30 ms before the
// fight begins.
constexpr std::int64_t START = 1'760'000'000'000;
// The key of live packets. Context messages come out under "Client:0:0" instead, so a test can
// tell the two sources apart.
constexpr char const* STREAM = "Client:50000:7777";

combat::DetailsActorSummary actor(std::int32_t id, std::string nickname)
{
    combat::DetailsActorSummary summary;
    summary.actor_id = id;
    summary.nickname = std::move(nickname);
    return summary;
}

TEST(FindUploader, the_local_actor_when_present_else_the_trimmed_name)
{
    // Actor 7 has blanks around its name and stands before the exact "Lumen" of actor 8. A search
    // for Lumen that gives 7 therefore shows that actor names are trimmed too, and that the first
    // match wins.
    std::vector<combat::DetailsActorSummary> const actors { actor(5, "Other"), actor(7, " Lumen "), actor(8, "Lumen") };
    struct Case {
        char const* what;
        std::optional<std::int32_t> local;
        std::optional<std::string> name;
        std::optional<std::int32_t> uploader;
    };
    // In the first case the name alone would give 5, so the result 8 shows that a known id
    // outranks the name. Id 99 belongs to no actor, so the search goes on to "Other" and gives 5.
    // The ideographic space U+3000 counts as a blank, and a name that is blank after trimming
    // counts as no name.
    Case const cases[] = {
        { "the known id", 8, "Other", 8 },
        { "an id no actor has: the name decides", 99, "Other", 5 },
        { "a name with blanks finds the first actor so named", std::nullopt, "\tLumen\u3000", 7 },
        { "names compare exactly", std::nullopt, "lumen", std::nullopt },
        { "a blank name", std::nullopt, "   ", std::nullopt },
        { "neither known", std::nullopt, std::nullopt, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find_uploader(actors, c.local, c.name), c.uploader);
    }
    // An id is not taken on trust: with no actor to carry 8, the result is empty.
    EXPECT_EQ(find_uploader({}, 8, "Lumen"), std::nullopt);
}

// Takes its arguments in the reverse of the order the braces need, so that the key can default to
// STREAM.
capture::RingPacket packet(std::int64_t at, Bytes bytes, std::string key = STREAM) { return { std::move(key), std::move(bytes), at }; }

// A payload that serves only as a tag. slice_records hands the bytes on unread, so they need not
// form a wire message.
Bytes marked(std::uint8_t mark) { return { mark }; }

TEST(SliceRecords, the_entry_context_before_the_first_held_packet_leads_in_time_order)
{
    combat::SaveContext context;
    // The first held packet is at START, so marks 3 (at START) and 6 (START + 10) are dropped:
    // context must be strictly earlier. The rest sort to 5 (-90), 2 (-50), then 1 and 4, which tie
    // at -30.
    context.stat_messages = { { START - 30, marked(1) }, { START - 50, marked(2) }, { START, marked(3) } };
    context.entry_messages = { { START - 30, marked(4) }, { START - 90, marked(5) }, { START + 10, marked(6) } };
    // Deliberately out of time order, to show that slice_records sorts the context but leaves the
    // held packets as given.
    std::vector<capture::RingPacket> const held { packet(START, marked(7)), packet(START + 600, marked(8)), packet(START + 300, marked(9)) };

    auto const records = slice_records(held, context, START, START + 1'000);
    std::vector<Bytes> order;
    std::vector<std::string> keys;
    for (auto const& record : records) {
        order.push_back(record.bytes);
        keys.push_back(record.key);
    }
    // Equal times keep the stat messages first; held packets follow unsorted.
    EXPECT_EQ(order, (std::vector<Bytes> { marked(5), marked(2), marked(1), marked(4), marked(7), marked(8), marked(9) }));
    EXPECT_EQ(keys, (std::vector<std::string> { "Client:0:0", "Client:0:0", "Client:0:0", "Client:0:0", STREAM, STREAM, STREAM }));
}

TEST(SliceRecords, the_previous_entry_serves_a_fight_that_began_before_the_switch)
{
    combat::SaveContext context;
    context.entry_messages = { { START - 90, marked(1) } };
    // START + 500 is the moment of the switch to the current entry; the messages after it belong
    // to the entry before.
    context.previous_entry = combat::PreviousEntry { START + 500, { { START - 80, marked(2) } } };
    // Lies inside both windows below and after both context messages, so each case gives one
    // context record and this packet.
    std::vector<capture::RingPacket> const held { packet(START + 1'000, marked(9)) };
    struct Case {
        std::int64_t start;
        Bytes context;
    };
    // The two sides of the switch: a fight begun at START + 499 gets the previous entry's message
    // (mark 2), one begun at START + 500 already gets the current one (mark 1).
    for (Case const& c : { Case { START + 499, marked(2) }, Case { START + 500, marked(1) } }) {
        SCOPED_TRACE(c.start);
        auto const records = slice_records(held, context, c.start, c.start + 1'000);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records.front().bytes, c.context);
    }
}

TEST(SliceRecords, held_packets_that_miss_the_window_give_none)
{
    std::vector<capture::RingPacket> const held { packet(START, marked(1)), packet(START + 100, marked(2)) };
    struct Case {
        std::int64_t start;
        std::int64_t end;
        bool some;
    };
    // Both ends of the window are inclusive: a window ending at START still takes the packet at
    // START, and one starting at START + 100 takes the packet there. One millisecond further out
    // on either side leaves nothing.
    Case const cases[] = { { START - 50, START - 1, false }, { START - 50, START, true }, { START + 100, START + 200, true }, { START + 101, START + 200, false } };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.start - START);
        EXPECT_EQ(!slice_records(held, {}, c.start, c.end).empty(), c.some);
    }
    EXPECT_TRUE(slice_records({}, {}, START, START + 10).empty());
}

// A message of a type the slice keeps, unlike the 0x7777 one used for a failing save. The mark in
// its body tells one message from another.
Bytes buff(std::uint8_t mark) { return test::message(0x382A, Bytes { mark, 0x01 }); }

// The file's one frame: what its header says, and its content.
struct Frame {
    // Starts as true so that a file too short to have a header also fails the tests that expect no
    // checksum.
    bool checksum { true };
    unsigned long long content_size { 0 };
    // Length of the first frame as stored. When it equals the file size, nothing follows that
    // frame.
    std::size_t compressed_size { 0 };
    Bytes content;
};

Frame read_frame(std::string const& file)
{
    Frame frame;
    // The frame header descriptor follows the 4-byte magic; bit 2 is the checksum flag.
    EXPECT_GT(file.size(), 5u);
    // EXPECT_GT records a failure but carries on, and gtest's ASSERT macros cannot be used in a
    // function that returns a value, so the read of byte 4 needs its own guard.
    if (file.size() > 5)
        frame.checksum = (static_cast<std::uint8_t>(file[4]) & 0x04) != 0;
    frame.content_size = ZSTD_getFrameContentSize(file.data(), file.size());
    frame.compressed_size = ZSTD_findFrameCompressedSize(file.data(), file.size());
    // Both markers are huge unsigned numbers, so they must be caught before the resize below. The
    // frame is then returned with empty content.
    if (frame.content_size == ZSTD_CONTENTSIZE_UNKNOWN || frame.content_size == ZSTD_CONTENTSIZE_ERROR) {
        ADD_FAILURE() << "the frame does not give its content size";
        return frame;
    }
    frame.content.resize(frame.content_size);
    // On failure ZSTD_decompress returns an error code in the same size_t, which is no valid size,
    // so this one comparison catches both errors and short output.
    EXPECT_EQ(ZSTD_decompress(frame.content.data(), frame.content.size(), file.data(), file.size()), frame.content.size());
    return frame;
}

class SliceSaving : public ::testing::Test {
protected:
    // The fight covers START to START + 1'000 and has one actor, id 3, named "Lumen". The tests
    // choose packet times and local ids to fit or miss these values.
    combat::FightRecord fight(std::string id) const
    {
        combat::FightRecord record;
        record.id = std::move(id);
        record.start_time_ms = START;
        record.duration_ms = 1'000;
        record.actors = { actor(3, "Lumen") };
        return record;
    }

    // gtest builds a new fixture for each test, and with it a new TempDir. The failure test
    // depends on this, as it expects no slices folder at all.
    test::TempDir m_data;
};

TEST_F(SliceSaving, writes_one_zstd_frame_with_its_size_and_no_checksum_and_records_the_uploader)
{
    combat::SaveContext context;
    context.local_entity = 3;
    // Earlier than the first held packet, so it leads the slice as context and makes three
    // messages out of two held packets.
    context.stat_messages = { { START - 20, buff(1) } };
    std::vector<capture::RingPacket> const held { packet(START, buff(2)), packet(START + 400, buff(3)) };

    auto saved = save_fight_slice(m_data.path(), fight("f1"), context, held);
    ASSERT_TRUE(saved) << saved.error().message();
    std::string const file = test::read_file(m_data / "slices" / "f1.kyes.gz");
    // The value returned is the compressed size on disk, not the size of the slice's content.
    EXPECT_EQ(*saved, file.size());

    Frame const frame = read_frame(file);
    EXPECT_EQ(frame.compressed_size, file.size()) << "one frame, nothing after it";
    EXPECT_FALSE(frame.checksum);
    // No names in the traffic: the slice does not depend on the salt.
    auto const built = capture::evidence_slice::build(slice_records(held, context, START, START + 1'000), START, START + 1'000, {}, capture::SliceSalt {});
    ASSERT_TRUE(built);
    // The expected content is built here from the same records and window, so the test follows
    // changes in the slice format without a stored sample.
    EXPECT_EQ(frame.content, capture::evidence_slice::serialize(*built));
    EXPECT_EQ(built->messages.size(), 3u);
    EXPECT_EQ(read_state(m_data.path(), "f1").uploader_actor_id, 3);
}

TEST_F(SliceSaving, saving_again_replaces_the_slice_and_the_uploader_and_keeps_the_rest)
{
    fs::create_directories(m_data / "slices");
    test::write_file(m_data / "slices" / "f1.json", R"({"uploaderActorId":1,"url":"https://share/1","gaveUp":true})");
    combat::SaveContext context;
    context.local_name = "Nobody";
    ASSERT_TRUE(save_fight_slice(m_data.path(), fight("f1"), context, { packet(START, buff(2)) }));
    // No local id is set and "Nobody" matches no actor, so the old uploader 1 becomes null instead
    // of staying. The url and gaveUp survive, and fields the old file lacked are written with
    // their defaults. Comparing the text also fixes the order of the keys.
    EXPECT_EQ(test::read_file(m_data / "slices" / "f1.json"),
        R"({"uploaderActorId":null,"url":"https://share/1","visibility":null,"autoAttempts":0,"retryAtMs":0,"gaveUp":true})");
}

TEST_F(SliceSaving, a_failed_slice_writes_nothing)
{
    struct Case {
        char const* what;
        std::vector<capture::RingPacket> held;
        std::string error;
    };
    // The fight's window ends at START + 1'000 inclusive, so START + 1'001 is the first time past
    // it. The last case has a packet inside the window but of a type the slice does not keep,
    // which gives a different error.
    Case const cases[] = {
        { "nothing held", {}, "no packets in memory for this fight" },
        { "held packets end before the fight", { packet(START - 10, buff(1)) }, "no packets in memory for this fight" },
        { "held packets begin after it", { packet(START + 1'001, buff(1)) }, "no packets in memory for this fight" },
        { "nothing the slice keeps", { packet(START, test::message(0x7777, Bytes { 1, 2 })) }, "no allowlisted packets in the fight window" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto saved = save_fight_slice(m_data.path(), fight("f1"), {}, c.held);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), c.error);
        // Not even the folder may exist, so a save has to build its slice before it touches the
        // disk.
        EXPECT_FALSE(fs::exists(m_data / "slices"));
    }
}

TEST_F(SliceSaving, the_ring_evidence_cuts_from_the_ring_it_was_given)
{
    auto ring = std::make_shared<capture::PacketRing>();
    ring->push(START + 10, STREAM, buff(4));
    auto evidence = ring_evidence(ring);
    // No held packets are passed here: the evidence object takes them from the ring, where the one
    // at START + 10 falls inside the fight.
    ASSERT_TRUE(evidence->save_fight_slice(m_data.path(), fight("f2"), {}));
    EXPECT_TRUE(fs::is_regular_file(m_data / "slices" / "f2.kyes.gz"));
    EXPECT_EQ(ky::json::to_text(collect_status(m_data.path())), R"({"f2":{"hasSlice":true,"url":null}})");
    evidence->delete_fight_files(m_data.path(), "f2");
    // After the delete the fight is gone from the status altogether, rather than listed with
    // hasSlice false.
    EXPECT_EQ(ky::json::to_text(collect_status(m_data.path())), "{}");
}

TEST(FightWindow, ends_where_start_and_duration_say_held_inside_the_range)
{
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t start;
        std::int64_t duration;
        std::int64_t end;
    };
    // MAX - 5 plus 1'000 would overflow, which is undefined for signed integers, so the end stops
    // at MAX, and likewise at MIN going down. A negative duration is otherwise used as it is: 10
    // and -20 give -10, an end before the start.
    Case const cases[] = { { START, 1'000, START + 1'000 }, { MAX - 5, 1'000, MAX }, { MIN + 5, -1'000, MIN }, { 10, -20, -10 } };
    for (Case const& c : cases) {
        combat::FightRecord record;
        record.start_time_ms = c.start;
        record.duration_ms = c.duration;
        EXPECT_EQ(fight_end_ms(record), c.end);
    }
}

TEST(CompressSlice, empty_and_large_inputs_round_trip)
{
    // Both sides of the size where the level changes.
    for (std::size_t size : { std::size_t { 0 }, SMALL_SLICE_BYTES, std::size_t { 300'000 } }) {
        SCOPED_TRACE(size);
        Bytes input(size);
        // The i * 7 part repeats every 256 bytes; i >> 9 changes the pattern every 512, so
        // misplaced blocks would not compare equal. Byte 0 is 0, for example, while byte 512 is 1.
        for (std::size_t i = 0; i < size; ++i)
            input[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
        auto compressed = compress_slice(input);
        ASSERT_TRUE(compressed);
        // Empty input must still give a real frame: read_frame wants more than 5 bytes and a
        // stated content size, here 0.
        Frame const frame = read_frame(std::string(compressed->begin(), compressed->end()));
        EXPECT_EQ(frame.content, input);
        EXPECT_FALSE(frame.checksum);
    }
}

}
}
