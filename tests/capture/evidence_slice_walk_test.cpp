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

std::uint16_t opcode_value(Opcode opcode) { return static_cast<std::uint16_t>(opcode[0] | (opcode[1] << 8)); }

BlindContext no_names() { return BlindContext::prepare({}, SliceSalt {}); }

Bytes slice_of(Bytes const& bytes, std::size_t start, std::size_t end)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// What a kept bundle holds, decoded.
Bytes decoded(Bytes const& bundle_frame)
{
    auto spans = framing::split_inner_frames(bundle_frame).frames;
    EXPECT_EQ(spans.size(), 1u);
    EXPECT_TRUE(spans.at(0).compressed);
    framing::reset_bundle_budget();
    auto inner = framing::decompress_bundle(std::span(bundle_frame).subspan(spans[0].header_len));
    EXPECT_TRUE(inner);
    return inner.value_or(Bytes {});
}

TEST(SliceWalk, each_kind_is_kept_by_the_allowlists_that_hold_it)
{
    for (SliceKind const& kind : SLICE_ALLOWLIST) {
        SCOPED_TRACE(std::string(kind.name));
        Bytes const frame = test::message(opcode_value(kind.opcode), Bytes { 0x05, 0x01, 0x02 });
        EXPECT_TRUE(evidence_slice::is_allowlisted(frame, Allowlist::Full));
        EXPECT_EQ(evidence_slice::is_allowlisted(frame, Allowlist::Context), kind.in_context);
    }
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
            EXPECT_EQ(walked.kept[1][1], 0xC4);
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
    Bytes const stream = test::join({ test::bundle(test::join({ other, other })), test::bundle(test::join({ buff, other, zone })), incomplete });
    BlindContext context = no_names();
    SliceStats stats;
    auto const walked = evidence_slice::walk_frames(stream, Allowlist::Full, context, stats);
    EXPECT_EQ(walked.consumed, stream.size() - incomplete.size());
    ASSERT_EQ(walked.kept.size(), 1u);
    EXPECT_EQ(decoded(walked.kept[0]), test::join({ buff, zone }));
    EXPECT_EQ(walked.kept[0], evidence_slice::rebundle(test::join({ buff, zone })));
    EXPECT_EQ(stats.bundles_seen, 2u);
    EXPECT_EQ(stats.packets_seen, 5u);
    EXPECT_EQ(stats.packets_kept, 2u);
}

TEST(SliceWalk, bundles_are_walked_down_to_the_fourth_level)
{
    Bytes const buff = test::message(0x382A, Bytes { 0x11, 0x22 });
    Bytes nested = buff;
    for (int levels = 1; levels <= 5; ++levels) {
        SCOPED_TRACE(levels);
        nested = test::bundle(nested);
        BlindContext context = no_names();
        SliceStats stats;
        auto const walked = evidence_slice::walk_frames(nested, Allowlist::Full, context, stats);
        EXPECT_EQ(walked.kept.size(), levels <= 4 ? 1u : 0u);
        EXPECT_EQ(stats.bundles_seen, static_cast<std::uint64_t>(levels));
        EXPECT_EQ(evidence_slice::plain_frames(nested).size(), levels <= 4 ? 1u : 0u);
    }
}

TEST(SliceWalk, embedded_records_are_carried_with_their_reach)
{
    // A spawn record (41 36, entity 10,000) at `at` behind the byte `before`.
    auto with_spawn = [](std::uint8_t before, std::size_t length, std::size_t damage_at = 0) {
        Bytes message(length, 0x01);
        message[0] = 0x00;
        message[1] = 0x00;
        std::size_t const at = 20;
        message[at - 2] = 0x00;
        message[at - 1] = before;
        message[at] = 0x41;
        message[at + 1] = 0x36;
        message[at + 2] = 0x90;
        message[at + 3] = 0x4E;
        if (damage_at != 0) {
            message[damage_at] = 0x04;
            message[damage_at + 1] = 0x38;
        }
        return message;
    };
    struct Case {
        char const* what;
        Bytes message;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
    };
    Case const cases[] = {
        { "a record length of 48", with_spawn(0x30, 600), { { 20, 64 } } },
        { "a record length of 48 cut by damage", with_spawn(0x30, 600, 40), { { 20, 40 }, { 40, 200 } } },
        { "a record length of 16, too short", with_spawn(0x10, 600), { { 20, 532 } } },
        { "no length and a short message", with_spawn(0x10, 100), { { 20, 100 } } },
        { "a byte 00 before the kind", with_spawn(0x00, 100), {} },
        { "damage at 10, a record to 200 at 100", {}, { { 10, 200 } } },
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (c.message.empty()) {
            c.message = Bytes(250, 0x01);
            c.message[10] = 0x04;
            c.message[11] = 0x38;
            c.message[98] = 0x00;
            c.message[99] = 104; // 100 + 104 - 4 = 200
            c.message[100] = 0x45;
            c.message[101] = 0x36;
            c.message[102] = 0x90;
            c.message[103] = 0x4E;
        }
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
    Bytes const message = test::message(0x3803, test::join({ Bytes { 0x01 }, record }));
    BlindContext context = no_names();
    SliceStats stats;
    auto const walked = evidence_slice::walk_frames(test::bundle(message), Allowlist::Full, context, stats);
    ASSERT_EQ(walked.kept.size(), 1u);
    EXPECT_EQ(decoded(walked.kept[0]), evidence_slice::carrier_frame(carried));

    // Outside bundles, and in context, the search is not made.
    BlindContext again = no_names();
    EXPECT_TRUE(evidence_slice::walk_frames(message, Allowlist::Full, again, stats).kept.empty());
    EXPECT_TRUE(evidence_slice::walk_frames(test::bundle(message), Allowlist::Context, again, stats).kept.empty());
}

TEST(SliceWalk, frames_are_encoded_with_the_wire_length_rule)
{
    Bytes const body(130, 0x42);
    EXPECT_EQ(evidence_slice::encode_frame(body), test::frame(body));
    EXPECT_EQ(evidence_slice::carrier_frame(Bytes { 0x01, 0x02 }), test::frame(Bytes { 0xC4, 0xB7, 0x01, 0x02 }));
    Bytes const inner = test::join({ test::message(0x382A, Bytes { 1 }), test::message(0x382C, Bytes { 2 }) });
    EXPECT_EQ(evidence_slice::rebundle(inner), test::bundle(inner));
    EXPECT_EQ(evidence_slice::flatten(evidence_slice::rebundle(inner)), inner);
    EXPECT_EQ(evidence_slice::flatten(inner), inner);
}

TEST(SliceWalk, the_entity_after_an_opcode)
{
    Opcode const damage[] = { { 0x04, 0x38 }, { 0x05, 0x38 } };
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3805, Bytes { 0x88, 0x27, 0x01 }), damage), 5'000u);
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3641, Bytes { 0x88, 0x27 }), damage), std::nullopt);
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3804, Bytes { 0x88 }), damage), std::nullopt);
    // Bits above 32 of a fifth byte fall away.
    EXPECT_EQ(evidence_slice::entity_after_opcode(test::message(0x3804, Bytes { 0x81, 0x80, 0x80, 0x80, 0x70 }), damage), 1u);
}

}
}
