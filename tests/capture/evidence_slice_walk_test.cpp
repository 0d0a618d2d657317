/*
 * Checks how a stream of length-prefixed frames is cut down to what one of two allowlists keeps.
 * Bytes built with the wire helpers go through walk_frames, which keeps single frames, repacks the
 * kept part of a bundle into a new bundle, and wraps records found inside other messages in
 * carrier frames. Some expected values come from the slice's own encoders, which the encoding test
 * compares with the helpers, so look at that test first when several fail. The caller makes the
 * blinding context and the SliceStats for a walk and reads the counts afterwards.
 */
#include "capture/evidence_slice_walk.h"

#include "capture/stream/framing.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// The first wire byte is the low one: { 0x04, 0x38 } gives 0x3804, the form test::message takes.
std::uint16_t opcode_value(Opcode opcode) { return static_cast<std::uint16_t>(opcode[0] | (opcode[1] << 8)); }

BlindContext no_names() { return BlindContext::prepare({}, SliceSalt {}); }

// The range is half open and unchecked, so end must not pass bytes.size(): 20 and 64 give the 44
// bytes from 20 to 63.
Bytes slice_of(Bytes const& bytes, std::size_t start, std::size_t end)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// What a kept bundle holds, decoded.
Bytes decoded(Bytes const& bundle_frame)
{
    auto spans = framing::split_inner_frames(bundle_frame).frames;
    EXPECT_EQ(spans.size(), 1u);
    // A failed EXPECT does not stop the function; with no span, at(0) throws here before spans[0]
    // is read below.
    EXPECT_TRUE(spans.at(0).compressed);
    framing::reset_bundle_budget();
    auto inner = framing::decompress_bundle(std::span(bundle_frame).subspan(spans[0].header_len));
    EXPECT_TRUE(inner);
    // A failed decompression becomes empty bytes, which no caller expects, so the caller's
    // comparison fails as well.
    return inner.value_or(Bytes {});
}

TEST(SliceWalk, each_kind_is_kept_by_the_allowlists_that_hold_it)
{
    for (SliceKind const& kind : SLICE_ALLOWLIST) {
        SCOPED_TRACE(std::string(kind.name));
        // The body must also suit the own-stats change, which is kept only by its content: 05 is a
        // one-byte varint and 01 a first value byte that is not 00.
        Bytes const frame = test::message(opcode_value(kind.opcode), Bytes { 0x05, 0x01, 0x02 });
        EXPECT_TRUE(evidence_slice::is_allowlisted(frame, Allowlist::Full));
        EXPECT_EQ(evidence_slice::is_allowlisted(frame, Allowlist::Context), kind.in_context);
    }
    // Written out apart from the table, so a kind that gains or loses in_context fails here until
    // this set is changed too.
    std::set<Opcode> const outside_context { { 0x04, 0x38 }, { 0x05, 0x38 }, { 0x1B, 0x92 }, { 0x2B, 0x38 } };
    for (SliceKind const& kind : SLICE_ALLOWLIST)
        EXPECT_EQ(outside_context.contains(kind.opcode), !kind.in_context);
}

TEST(SliceWalk, frames_that_are_not_kept)
{
    struct Case {
        char const* what;
        Bytes frame;
        bool kept;
    };
    // The first three rows share one opcode and differ in the byte behind the leading varint. 87
    // 01 is a two-byte varint (7 + 128 = 135), so no value byte is left to look at. In the last
    // row both bytes have the continuation bit set, so the frame has no length.
    Case const cases[] = {
        { "an own-stats change whose first value byte is 00", test::message(0x364A, Bytes { 0x07, 0x00, 0x09 }), false },
        { "an own-stats change whose first value byte is 01", test::message(0x364A, Bytes { 0x07, 0x01, 0x09 }), true },
        { "an own-stats change that ends after its varint", test::message(0x364A, Bytes { 0x87, 0x01 }), false },
        { "a kind the slice does not keep", test::message(0x3803, Bytes { 0x01, 0x02 }), false },
        { "a body of one byte", test::frame(Bytes { 0x04 }), false },
        { "a length that does not end", Bytes { 0x80, 0x80 }, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(evidence_slice::is_allowlisted(c.frame, Allowlist::Full), c.kept);
    }
}

TEST(SliceWalk, the_context_allowlist_keeps_no_damage_nor_its_records)
{
    // 91 4E is the varint 17 + 78 x 128 = 10,001.
    Bytes const damage = test::message(0x3804, Bytes { 0x91, 0x4E, 0x10, 0x20 });
    // A message of a kind not kept that holds a damage record.
    Bytes const holder = test::message(0x3803, test::join({ Bytes { 0x01, 0x02, 0x03 }, damage }));
    Bytes const stream = test::join({ damage, holder });
    struct Case {
        Allowlist allowlist;
        std::size_t kept;
    };
    for (Case const c : { Case { Allowlist::Full, 2 }, Case { Allowlist::Context, 0 } }) {
        BlindContext context = no_names();
        SliceStats stats;
        auto const walked = evidence_slice::walk_frames(stream, c.allowlist, context, stats);
        EXPECT_EQ(walked.consumed, stream.size());
        ASSERT_EQ(walked.kept.size(), c.kept);
        EXPECT_EQ(stats.packets_seen, 2u);
        EXPECT_EQ(stats.bytes_seen, stream.size());
        if (c.kept == 2) {
            EXPECT_EQ(walked.kept[0], damage);
            // Byte 0 is the length, so byte 1 starts the carrier's opcode, C4 B7. The damage
            // record was taken out of its holder, although the stream has no bundle.
            EXPECT_EQ(walked.kept[1][1], 0xC4);
            // A carrier adds to bytes_kept but not to packets_kept: two frames are kept here and
            // one packet is counted.
            EXPECT_EQ(stats.packets_kept, 1u);
            EXPECT_EQ(stats.bytes_kept, damage.size() + walked.kept[1].size());
        }
    }
}

TEST(SliceWalk, a_bundle_keeps_only_its_kept_frames)
{
    Bytes const buff = test::message(0x382A, Bytes { 0x11, 0x22 });
    Bytes const other = test::message(0x3803, Bytes { 0x01 });
    Bytes const zone = test::message(0x3623, Bytes { 0x33 });
    Bytes const incomplete = Bytes { 0x09, 0x2A };
    // The first bundle holds nothing to keep and must leave no empty bundle behind. The last two
    // bytes begin a frame whose length promises more than is there.
    Bytes const stream = test::join({ test::bundle(test::join({ other, other })), test::bundle(test::join({ buff, other, zone })), incomplete });
    BlindContext context = no_names();
    SliceStats stats;
    auto const walked = evidence_slice::walk_frames(stream, Allowlist::Full, context, stats);
    // Consumption stops before the incomplete frame, so a caller can tell which bytes are still
    // unread.
    EXPECT_EQ(walked.consumed, stream.size() - incomplete.size());
    ASSERT_EQ(walked.kept.size(), 1u);
    EXPECT_EQ(decoded(walked.kept[0]), test::join({ buff, zone }));
    EXPECT_EQ(walked.kept[0], evidence_slice::rebundle(test::join({ buff, zone })));
    EXPECT_EQ(stats.bundles_seen, 2u);
    // Messages inside the bundles are counted, 2 + 3 = 5, but neither the bundles themselves nor
    // the incomplete frame.
    EXPECT_EQ(stats.packets_seen, 5u);
    EXPECT_EQ(stats.packets_kept, 2u);
}

TEST(SliceWalk, bundles_are_walked_down_to_the_fourth_level)
{
    Bytes const buff = test::message(0x382A, Bytes { 0x11, 0x22 });
    Bytes nested = buff;
    // Each pass wraps the result of the pass before, so `levels` is also the nesting depth.
    for (int levels = 1; levels <= 5; ++levels) {
        SCOPED_TRACE(levels);
        nested = test::bundle(nested);
        BlindContext context = no_names();
        SliceStats stats;
        auto const walked = evidence_slice::walk_frames(nested, Allowlist::Full, context, stats);
        EXPECT_EQ(walked.kept.size(), levels <= 4 ? 1u : 0u);
        // The fifth bundle is still counted as seen, although the message inside it is no longer
        // reached.
        EXPECT_EQ(stats.bundles_seen, static_cast<std::uint64_t>(levels));
        EXPECT_EQ(evidence_slice::plain_frames(nested).size(), levels <= 4 ? 1u : 0u);
    }
}

TEST(SliceWalk, embedded_records_are_carried_with_their_reach)
{
    // Bytes of a message that are no record, and a spawn record (41 36, entity
    // 10,000) behind the two bytes `before`, with `after` bytes following it.
    auto const filler = [](std::size_t count) { return Bytes(count, 0x01); };
    auto const spawn = [](Bytes before) { return test::join({ before, Bytes { 0x41, 0x36 }, test::varint(10'000) }); };
    Bytes const damage = { 0x04, 0x38 };
    struct Case {
        char const* what;
        Bytes message;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    };
    // Offsets count from the start of the message, and the kind stands at 20 in the spawn rows.
    // The byte before the kind is a length that counts from itself and is 3 too high: 19 + 48 - 3
    // = 64. Without a usable length the reach is 512 bytes, 20 to 532, or up to the end of the
    // message at 100. Damage reaches 160 bytes, 40 to 200, and cuts short a spawn before it. In
    // the last row damage from 10 overlaps the spawn, which ends at 99 + 104 - 3 = 200, so one
    // range comes out.
    Case const cases[] = {
        { "a record length of 48", test::join({ filler(18), spawn({ 0x00, 0x30 }), filler(576) }), { { 20, 64 } } },
        { "a record length of 48 cut by damage", test::join({ filler(18), spawn({ 0x00, 0x30 }), filler(16), damage, filler(558) }),
            { { 20, 40 }, { 40, 200 } } },
        { "a record length of 16, too short to be read", test::join({ filler(18), spawn({ 0x00, 0x10 }), filler(576) }), { { 20, 532 } } },
        { "no length and a short message", test::join({ filler(18), spawn({ 0x00, 0x10 }), filler(76) }), { { 20, 100 } } },
        { "a byte 00 before the kind", test::join({ filler(18), spawn({ 0x00, 0x00 }), filler(76) }), {} },
        { "damage at 10, a record to 200 at 100", test::join({ filler(10), damage, filler(86), spawn({ 0x00, 104 }), filler(146) }),
            { { 10, 200 } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> expected;
        for (auto const& [start, end] : c.ranges)
            expected.push_back(evidence_slice::carrier_frame(slice_of(c.message, start, end)));
        EXPECT_EQ(evidence_slice::find_embedded(c.message, Allowlist::Full), expected);
    }
}

TEST(SliceWalk, a_skill_record_inside_a_bundled_message_is_carried)
{
    Bytes const record = { 0x08, 0x3B, 0x38, 0x00, 0x00, 0x07, 0x07, 0x38, 0xE8, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07 };
    // The record runs to five bytes past the entity id (1,000, two bytes).
    Bytes const carried = slice_of(record, 0, 15);
    // The leading 01 moves the record off the start of the body, so it has to be searched for.
    Bytes const message = test::message(0x3803, test::join({ Bytes { 0x01 }, record }));
    BlindContext context = no_names();
    SliceStats stats;
    auto const walked = evidence_slice::walk_frames(test::bundle(message), Allowlist::Full, context, stats);
    ASSERT_EQ(walked.kept.size(), 1u);
    EXPECT_EQ(decoded(walked.kept[0]), evidence_slice::carrier_frame(carried));

    // Outside bundles, and in context, the search is not made.
    BlindContext again = no_names();
    // This holds for the skill record: the damage record of the context test is found in a plain
    // stream too.
    EXPECT_TRUE(evidence_slice::walk_frames(message, Allowlist::Full, again, stats).kept.empty());
    EXPECT_TRUE(evidence_slice::walk_frames(test::bundle(message), Allowlist::Context, again, stats).kept.empty());
}

TEST(SliceWalk, frames_are_encoded_with_the_wire_length_rule)
{
    // 130 is above 127, so the length prefix needs two bytes and its continuation bit is tested.
    Bytes const body(130, 0x42);
    EXPECT_EQ(evidence_slice::encode_frame(body), test::frame(body));
    EXPECT_EQ(evidence_slice::carrier_frame(Bytes { 0x01, 0x02 }), test::frame(Bytes { 0xC4, 0xB7, 0x01, 0x02 }));
    Bytes const inner = test::join({ test::message(0x382A, Bytes { 1 }), test::message(0x382C, Bytes { 2 }) });
    EXPECT_EQ(evidence_slice::rebundle(inner), test::bundle(inner));
    EXPECT_EQ(evidence_slice::flatten(evidence_slice::rebundle(inner)), inner);
    // Frames that are in no bundle pass through unchanged, so flatten can be given either form.
    EXPECT_EQ(evidence_slice::flatten(inner), inner);
}

TEST(SliceWalk, the_entity_after_an_opcode)
{
    Opcode const damage[] = { { 0x04, 0x38 }, { 0x05, 0x38 } };
    // 88 27 is 8 + 39 x 128 = 5,000. The next two calls return nothing for different reasons: an
    // opcode outside the list, though its varint is whole, and a listed opcode whose varint does
    // not end.
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3805, Bytes { 0x88, 0x27, 0x01 }), damage), 5'000u);
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3641, Bytes { 0x88, 0x27 }), damage), std::nullopt);
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3804, Bytes { 0x88 }), damage), std::nullopt);
    // Bits above 32 of a fifth byte fall away.
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3804, Bytes { 0x81, 0x80, 0x80, 0x80, 0x70 }), damage), 1u);
}

}
}
