/*
 * Tests how a list of captured packets becomes an evidence slice. Packets are replayed stream by
 * stream into frames, frames are chosen by kind and by time around the fight, names are blinded,
 * and what remains is listed with offsets from the start. The tests cover the window's edges, the
 * older context added for what the window needs, dungeon times, split and tunnelled frames,
 * counters and both failures. Frames are built by small helpers whose marks let equal kinds be
 * told apart in the result.
 */
#include "capture/evidence_slice.h"

#include "support/identity_records.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

constexpr std::int64_t START = 1'760'000'000'000;
constexpr std::int64_t END = START + 10'000;
// 31 minutes before the start: the last minute, where the full allowlist holds, and 30 minutes of
// context before it. Anything older is early context, taken only where the window calls for it.
constexpr std::int64_t CONTEXT_FROM = START - 1'860'000;
constexpr char const* STREAM = "Client:50000:7777";

// The time comes first here and the stream key last, so that most tests can leave the key to its
// default.
RingPacket packet(std::int64_t at_ms, Bytes bytes, std::string key = STREAM) { return { std::move(key), std::move(bytes), at_ms }; }

SliceSalt salt()
{
    SliceSalt salt {};
    salt.fill(0x3C);
    return salt;
}

// Window and salt are the same for every caller, so results differ through packets and names
// alone.
tl::expected<EvidenceSlice, SliceError> build(std::vector<RingPacket> const& packets, std::map<std::string, std::uint64_t> const& names = {})
{
    return evidence_slice::build(packets, START, END, names, salt());
}

// Kinds the tests plant, with an entity id after the opcode where it matters.
Bytes buff(std::uint8_t mark) { return test::message(0x382A, Bytes { mark, 0x01 }); }
// The entity id has to come first in the fields, as it is what links damage to an earlier spawn.
Bytes damage_to(std::uint32_t entity) { return test::message(0x3804, test::join({ test::varint(entity), Bytes { 0x10, 0x20 } })); }
Bytes spawn_of(std::uint32_t entity) { return test::message(0x3641, test::join({ test::varint(entity), Bytes { 0x00, 0x01 } })); }
Bytes map_load(std::uint8_t mark) { return test::message(0x3621, Bytes { mark, 0x00 }); }
Bytes party_roster() { return test::message(0x9702, Bytes { 0x00, 0x00 }); }
Bytes stats_sheet(std::uint8_t mark) { return test::message(0x3649, Bytes { mark, 0x00 }); }
// The mark is the second byte here. The first stays 05 in every such frame, so two of them differ
// in their last byte alone.
Bytes stats_change(std::uint8_t mark) { return test::message(0x364A, Bytes { 0x05, mark }); }

std::vector<Bytes> frames_of(EvidenceSlice const& slice)
{
    std::vector<Bytes> frames;
    for (SliceMessage const& message : slice.messages)
        frames.push_back(message.bytes);
    return frames;
}

std::vector<std::int32_t> offsets_of(EvidenceSlice const& slice)
{
    std::vector<std::int32_t> offsets;
    for (SliceMessage const& message : slice.messages)
        offsets.push_back(message.offset_ms);
    return offsets;
}

TEST(EvidenceSliceBuild, the_window_edges_decide_what_is_kept)
{
    struct Case {
        char const* what;
        std::int64_t at;
        Bytes frame;
        bool kept;
    };
    // Every edge belongs to the window: exactly 60,000 ms before the start and exactly 15,000 ms
    // after the end are still in, and one millisecond further is out. Damage and buffs part ways
    // before the start, as the context allowlist has buffs but no damage.
    Case const cases[] = {
        { "damage a minute before the start, the full allowlist", START - 60'000, damage_to(500), true },
        { "damage a millisecond earlier, the context allowlist", START - 60'001, damage_to(501), false },
        { "a buff at the context's edge", CONTEXT_FROM, buff(1), true },
        { "a buff a millisecond earlier, early context only", CONTEXT_FROM - 1, buff(2), false },
        { "a buff 15 s after the end", END + 15'000, buff(3), true },
        { "a buff a millisecond later, replayed and dropped", END + 15'001, buff(4), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RingPacket> packets { packet(c.at, c.frame) };
        // The buff at START keeps the build from failing in the cases where the tested frame is
        // dropped. It goes in on the side that leaves the packets in time order.
        packets.insert(c.at < START ? packets.end() : packets.begin(), packet(START, buff(9)));
        auto const slice = build(packets);
        ASSERT_TRUE(slice);
        auto const frames = frames_of(*slice);
        auto const found = std::find(frames.begin(), frames.end(), c.frame);
        ASSERT_EQ(found != frames.end(), c.kept);
        if (c.kept)
            EXPECT_EQ(slice->messages[static_cast<std::size_t>(found - frames.begin())].offset_ms, c.at - START);
    }
}

TEST(EvidenceSliceBuild, early_context_adds_what_the_window_calls_for)
{
    // All of these are older than the context. There are two map loads, two stats sheets and two
    // stats changes, so the results show that the later one is taken, and the buff at the end
    // shows that no buff is fetched from this far back.
    std::vector<RingPacket> const early {
        packet(CONTEXT_FROM - 900, stats_sheet(1)),
        packet(CONTEXT_FROM - 500, map_load(1)),
        packet(CONTEXT_FROM - 400, spawn_of(5'000)),
        packet(CONTEXT_FROM - 300, map_load(2)),
        packet(CONTEXT_FROM - 250, stats_sheet(2)),
        packet(CONTEXT_FROM - 200, spawn_of(6'000)),
        packet(CONTEXT_FROM - 150, spawn_of(7'000)),
        packet(CONTEXT_FROM - 120, stats_change(0)),
        packet(CONTEXT_FROM - 100, stats_change(1)),
        packet(CONTEXT_FROM - 50, party_roster()),
        packet(CONTEXT_FROM - 10, buff(1)),
    };
    struct Case {
        char const* what;
        std::vector<Bytes> window;
        std::vector<Bytes> context;
        std::int32_t first_offset;
    };
    // The first case adds the spawn of 6,000 but not of 7,000, which the window spawns itself. In
    // the second, entity 5,000 appeared at -400, before the map load at -300, and so belongs to a
    // map already left. In the third the window loads a map of its own, so even the damaged entity
    // 6,000 has no earlier spawn worth adding. The first offset is that of the oldest frame added:
    // -1,860,000 - 300, or - 250 when the stats sheet comes first.
    Case const cases[] = {
        { "damage to two entities, one spawned in the window", { damage_to(6'000), damage_to(7'000), spawn_of(7'000) },
            { map_load(2), stats_sheet(2), spawn_of(6'000), stats_change(1), party_roster() }, -1'860'300 },
        { "an entity spawned before the later map load is not added", { damage_to(5'000) },
            { map_load(2), stats_sheet(2), stats_change(1), party_roster() }, -1'860'300 },
        { "a map load and a roster in the window drop theirs and the spawns before it", { map_load(3), party_roster(), damage_to(6'000) },
            { stats_sheet(2), stats_change(1) }, -1'860'250 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RingPacket> packets = early;
        for (Bytes const& frame : c.window)
            packets.push_back(packet(START + 100, frame));
        auto const slice = build(packets);
        ASSERT_TRUE(slice);
        // Added frames come first and in time order, whatever rule brought them in; the window's
        // frames follow as they were replayed.
        std::vector<Bytes> expected = c.context;
        expected.insert(expected.end(), c.window.begin(), c.window.end());
        EXPECT_EQ(frames_of(*slice), expected);
        EXPECT_EQ(slice->messages.front().offset_ms, c.first_offset);
    }
}

TEST(EvidenceSliceBuild, dungeon_times_become_offsets_from_the_start)
{
    // Builds a dungeon state whose body length includes the two opcode bytes. Two little-endian
    // times stand at fields 5 and 13, so a body of 23 holds both exactly; in a body of 22 the
    // second loses its last byte, which the bounds check leaves out.
    auto state = [](std::size_t body, std::uint64_t first, std::uint64_t second) {
        Bytes fields(body - 2, 0x00);
        for (std::size_t i = 0; i < 8; ++i) {
            fields[5 + i] = static_cast<std::uint8_t>(first >> (8 * i));
            if (13 + i < fields.size())
                fields[13 + i] = static_cast<std::uint8_t>(second >> (8 * i));
        }
        return test::message(0x6100, fields);
    };
    auto const rebased_time = static_cast<std::uint64_t>(START + 5'000);
    Bytes const rewritten = state(23, 0, rebased_time);
    Bytes const other_length = state(22, rebased_time, rebased_time);
    auto const slice = build({ packet(START, rewritten), packet(START, other_length) });
    ASSERT_TRUE(slice);
    // A time of 0 stays 0 and does not turn into a large negative offset, while START + 5,000
    // becomes 5,000. The shorter state holds the same times but is kept byte for byte, because the
    // rewrite goes by the exact length.
    EXPECT_EQ(frames_of(*slice), (std::vector<Bytes> { state(23, 0, 5'000), other_length }));
}

TEST(EvidenceSliceBuild, fails_when_nothing_is_kept_in_the_window)
{
    Bytes const unkept = test::message(0x3803, Bytes { 0x01, 0x02 });
    // The map load is of a kind that early context may add, yet context alone does not make a
    // slice: some frame in the window has to be kept.
    auto const slice = build({ packet(CONTEXT_FROM - 10, map_load(1)), packet(CONTEXT_FROM - 5, buff(1)), packet(START, unkept) });
    ASSERT_FALSE(slice);
    EXPECT_EQ(slice.error(), (SliceError { SliceFailure::NoAllowlisted }));
    EXPECT_EQ(slice.error().to_error().message(), "no allowlisted packets in the fight window");
}

TEST(EvidenceSliceBuild, a_name_across_two_inner_frames_of_a_rebuilt_bundle_survives)
{
    // Each inner frame is blinded alone: neither holds the name, their joint does.
    Bytes const first = test::message(0x382A, test::join({ Bytes { 0x00 }, test::text("Zora") }));
    Bytes const second = test::message(0x382A, Bytes { 0x00, 0x00, 0x00 });
    // The name is made to span the joint: four letters that end the first frame, then the length
    // byte and opcode that begin the second.
    std::string const name = "Zora" + std::string(second.begin(), second.begin() + 3);
    auto const slice = build({ packet(START, test::bundle(test::join({ first, second }))) }, { { name, 0 }, { "Kaelen", 3 } });
    ASSERT_FALSE(slice);
    // The error carries the name's length and not the name, so reporting it gives nothing away.
    // Seven also tells which name it was, as "Kaelen" has six bytes.
    EXPECT_EQ(slice.error(), (SliceError { SliceFailure::NameSurvived, 7 }));
    EXPECT_EQ(slice.error().to_error().message(), "a character name (7 bytes) survived blinding; slice discarded");

    // Bundled apart, the same frames make a slice.
    auto const apart = build({ packet(START, test::bundle(first)), packet(START, test::bundle(second)) }, { { name, 0 } });
    EXPECT_TRUE(apart);
}

TEST(EvidenceSliceBuild, names_are_blinded_and_listed_by_pseudonym)
{
    Bytes const spawn = test::player_spawn_message(4'321, "Kaelen");
    // 0x3803 is not a kept kind, but the player record inside it is kept as a frame of its own.
    // That is why two messages are expected below.
    Bytes const roster_holder = test::message(0x3803, test::join({ Bytes { 0x01, 0x02 }, test::player_record(4'322, "Lunara", 0x44) }));
    auto const slice = build({ packet(START, test::join({ spawn, roster_holder })) }, { { "Kaelen", 91 }, { "Lunara", 0 }, { "x", 0 } });
    ASSERT_TRUE(slice);
    std::string all;
    for (SliceMessage const& message : slice->messages) {
        // Bundles are compressed, so a name in one would not show in the raw bytes; flattening
        // first makes the search cover them too.
        Bytes const flat = evidence_slice::flatten(message.bytes);
        all.append(flat.begin(), flat.end());
    }
    EXPECT_EQ(all.find("Kaelen"), std::string::npos);
    EXPECT_EQ(all.find("Lunara"), std::string::npos);
    EXPECT_EQ(slice->messages.size(), 2u); // the spawn, and the carried player record
    // Every input name's pseudonym with its dbid.
    ASSERT_EQ(slice->names.size(), 3u);
    std::vector<std::uint64_t> values;
    for (auto const& [pseudonym, value] : slice->names) {
        // Only Kaelen can be recognised by value. Lunara and "x" both carry 0, and "x" is listed
        // though the test planted no such name in the traffic.
        if (value == 91)
            EXPECT_NE(all.find(pseudonym), std::string::npos);
        values.push_back(value);
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::uint64_t> { 0, 0, 91 }));
}

TEST(EvidenceSliceBuild, a_name_found_in_the_traffic_joins_the_names_with_value_0)
{
    auto const slice = build({ packet(START, test::player_spawn_message(4'321, "Fenn")) });
    ASSERT_TRUE(slice);
    ASSERT_EQ(slice->names.size(), 1u);
    EXPECT_EQ(slice->names.begin()->second, 0u);
    // The name was not handed in and has no dbid to record, hence the 0 above; its pseudonym is as
    // long as "Fenn".
    EXPECT_EQ(slice->names.begin()->first.size(), 4u);
    std::string const kept(slice->messages[0].bytes.begin(), slice->messages[0].bytes.end());
    EXPECT_EQ(kept.find("Fenn"), std::string::npos);
    EXPECT_NE(kept.find(slice->names.begin()->first), std::string::npos);
}

TEST(EvidenceSliceBuild, each_stream_is_replayed_on_its_own)
{
    Bytes const frame = buff(7);
    // The cut falls after the length byte and the opcode, so neither part is a whole frame by
    // itself.
    Bytes const head(frame.begin(), frame.begin() + 3);
    Bytes const tail(frame.begin() + 3, frame.end());
    struct Case {
        char const* what;
        std::string second_key;
        bool kept;
    };
    Case const cases[] = {
        { "one stream completes the frame", STREAM, true },
        { "bytes of another stream do not", "Client:50001:7777", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const slice = build({ packet(START, head), packet(START + 1, tail, c.second_key) });
        // Without a completed frame nothing is kept, and the build as a whole fails instead of
        // giving an empty slice.
        ASSERT_EQ(slice.has_value(), c.kept);
        if (c.kept)
            EXPECT_EQ(frames_of(*slice), std::vector<Bytes> { frame });
    }
}

TEST(EvidenceSliceBuild, tunnelled_frames_are_read_from_the_records)
{
    // Two whole records in the first packet show the tunnel; a frame runs on into the third.
    Bytes const payload = test::join({ buff(1), buff(2) });
    auto record = [&](std::size_t from, std::size_t to) {
        return test::tunnel_record(test::tunnel_short_item(0x23, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(from), payload.begin() + static_cast<std::ptrdiff_t>(to))));
    };
    auto const slice = build({ packet(START, test::join({ record(0, 4), record(4, 7) })), packet(START + 20, record(7, payload.size())) });
    ASSERT_TRUE(slice);
    EXPECT_EQ(frames_of(*slice), (std::vector<Bytes> { buff(1), buff(2) }));
    // A frame takes the time of the packet that completes it. The first is whole with the second
    // record, at 0; the second began in that packet too but ends in the one 20 ms later.
    EXPECT_EQ(offsets_of(*slice), (std::vector<std::int32_t> { 0, 20 }));
}

TEST(EvidenceSliceBuild, the_replay_is_counted_whatever_the_time)
{
    Bytes const unkept = test::message(0x3803, Bytes { 0x01 });
    // One packet is older than the context and one is a minute past the end, so neither could
    // reach the slice by time.
    auto const slice = build({ packet(CONTEXT_FROM - 100'000, unkept), packet(START, test::bundle(test::join({ buff(1), unkept }))), packet(END + 60'000, buff(2)) });
    ASSERT_TRUE(slice);
    // Frames inside a bundle are counted one by one and the bundle itself separately, which makes
    // four. Kept here means of a kept kind: the buff a minute after the end counts although it is
    // outside the window.
    EXPECT_EQ(slice->stats.packets_seen, 4u);
    EXPECT_EQ(slice->stats.packets_kept, 2u);
    EXPECT_EQ(slice->stats.bundles_seen, 1u);
    // Two frames of four bytes and two of five give 18 bytes seen, and the two buffs give 10 kept.
    EXPECT_EQ(slice->stats.bytes_seen, 2 * unkept.size() + 2 * buff(1).size());
    EXPECT_EQ(slice->stats.bytes_kept, 2 * buff(1).size());
}

TEST(EvidenceSliceBuild, the_salt_alone_changes_what_a_slice_holds)
{
    // One frame with a name is plain and one is bundled, so repeatability covers compression as
    // well as blinding.
    std::vector<RingPacket> const packets { packet(START, test::join({ test::player_spawn_message(4'321, "Kaelen"), buff(1) })),
        packet(START + 10, test::bundle(test::player_spawn_message(4'322, "Fenn"))) };
    std::map<std::string, std::uint64_t> const names { { "Kaelen", 0 } };
    SliceSalt other = salt();
    // A single changed bit in the salt has to be enough.
    other[0] ^= 1;
    auto const first = evidence_slice::build(packets, START, END, names, salt());
    auto const again = evidence_slice::build(packets, START, END, names, salt());
    auto const salted = evidence_slice::build(packets, START, END, names, other);
    ASSERT_TRUE(first && again && salted);
    EXPECT_EQ(first->messages, again->messages);
    EXPECT_EQ(first->names, again->names);
    // Which frames are kept and when they happened must not depend on the salt; only the
    // pseudonyms in them may change, and so the names' count and the counters stay equal too.
    EXPECT_EQ(offsets_of(*first), offsets_of(*salted));
    EXPECT_NE(first->messages, salted->messages);
    EXPECT_EQ(first->names.size(), salted->names.size());
    EXPECT_NE(first->names, salted->names);
    EXPECT_EQ(first->stats, salted->stats);
}

}
}
