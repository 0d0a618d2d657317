/*
 * Runs the three scanners that look for character names in raw message bytes: player records, name
 * lists and player lists. Each test builds small messages around one marker pattern, then moves a
 * single thing at a time, such as the gap, the marker or the entity id, to show where a scanner
 * stops accepting. The scanners only report entity, name and position, so no store or dispatcher
 * is needed.
 */
#include "capture/messages/name_scanners.h"

#include "support/identity_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// The name of each entry, by entity.
std::vector<std::pair<combat::EntityId, std::string>> names_of(std::vector<NameListEntry> const& entries)
{
    // A list of pairs and not a map, so that order and repeated entities stay visible to the
    // comparison.
    std::vector<std::pair<combat::EntityId, std::string>> out;
    for (NameListEntry const& entry : entries)
        out.emplace_back(entry.entity, entry.name);
    return out;
}

TEST(NameScanners, player_records_hang_on_the_last_entity_after_a_36)
{
    // The 07 ahead of the name field stands in every message, so the gap alone sets the distance
    // from the anchor.
    auto anchored = [](std::uint8_t before, std::uint32_t entity, std::size_t gap, std::string const& name) {
        return test::join({ { 0x10, before, 0x36 }, test::varint(entity), Bytes(gap, 0x10), { 0x07 }, test::name_field(name) });
    };
    struct Case {
        char const* what;
        Bytes message;
        std::vector<PlayerRecordCandidate> candidates;
    };
    // A candidate is entity, start and length of the name. With no gap the name starts at 7: three
    // bytes up to the 36, two for the varint 4,321, the 07 and the length byte. A gap of 64 moves
    // it to 71 and is the largest accepted.
    Case const cases[] = {
        { "a name right after the anchor", anchored(0x10, 4'321, 0, "Fenn"), { { 4'321, 7, 4 } } },
        { "64 bytes after the anchor", anchored(0x10, 4'321, 64, "Fenn"), { { 4'321, 71, 4 } } },
        { "65 bytes after the anchor", anchored(0x10, 4'321, 65, "Fenn"), {} },
        { "an opcode 44 36 anchors nothing", anchored(0x44, 4'321, 0, "Fenn"), {} },
        { "an id of 99 anchors nothing", anchored(0x10, 99, 0, "Fenn"), {} },
        { "a one-letter name does not clean", anchored(0x10, 4'321, 0, "F"), {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan_player_records(c.message), c.candidates);
    }
}

TEST(NameScanners, name_lists_end_their_entity_right_before_the_marker)
{
    auto entry = [](std::uint32_t entity, std::uint8_t second, std::string const& name) {
        return test::join({ test::varint(entity), { 0xF0, second }, test::name_field(name) });
    };
    struct Case {
        char const* what;
        Bytes message;
        std::vector<std::pair<combat::EntityId, std::string>> names;
    };
    // The name is cut at the first character that does not belong to it, so "Fenn Gale" gives
    // "Fenn".
    Case const cases[] = {
        { "an entry", test::join({ { 0x00 }, entry(4'321, 0xA3, "Fenn") }), { { 4'321, "Fenn" } } },
        { "03 after the marker", test::join({ { 0x00 }, entry(4'321, 0x03, "Fenn") }), { { 4'321, "Fenn" } } },
        { "two entries", test::join({ { 0x00 }, entry(4'321, 0xA3, "Fenn"), entry(4'322, 0xA3, "Gale") }), { { 4'321, "Fenn" }, { 4'322, "Gale" } } },
        { "the name is cleaned", test::join({ { 0x00 }, entry(4'321, 0xA3, "Fenn Gale") }), { { 4'321, "Fenn" } } },
        { "entity 99", test::join({ { 0x00 }, entry(99, 0xA3, "Fenn") }), {} },
        // A0 8D 06 is out of range; its last two bytes, 8D 06, read 781.
        { "the tail of a varint out of range", test::join({ { 0x00 }, entry(100'000, 0xA3, "Fenn") }), { { 781, "Fenn" } } },
        { "another second byte", test::join({ { 0x00 }, entry(4'321, 0xA4, "Fenn") }), {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names_of(scan_name_list(c.message)), c.names);
    }
    auto const entries = scan_name_list(test::join({ { 0x00 }, entry(4'321, 0xA3, "Fenn Gale") }));
    ASSERT_EQ(entries.size(), 1u);
    // Nine bytes are "Fenn Gale" before cleaning. The range keeps the length of the raw field, and
    // the name list step compares these ranges when an entity has several names.
    EXPECT_EQ(entries[0].end - entries[0].start, 9u) << "the entry covers the whole field";
}

TEST(NameScanners, player_lists_come_in_three_layouts)
{
    // Its meaning depends on the layout: after 0F 1D 37 it ends the search for a name, while after
    // 4C the name is looked for in front of it.
    Bytes const end_mark { 0x06, 0x00, 0x36 };
    struct Case {
        char const* what;
        Bytes message;
        std::vector<std::pair<combat::EntityId, std::string>> names;
    };
    // The 04 in front of 4C is not required, as the case with 00 4C is found too. In that case two
    // name fields stand before the end mark and the earlier one, directly after the entity, is
    // taken.
    Case const cases[] = {
        { "entity, E0 07 and the name", test::join({ { 0x00 }, test::varint(4'321), { 0xE0, 0x07 }, test::name_field("Fenn") }), { { 4'321, "Fenn" } } },
        { "a second name field is stepped over",
            test::join({ { 0x00 }, test::varint(4'321), { 0xE2, 0x07 }, test::name_field("Fenn"), test::name_field("Gale") }), { { 4'321, "Fenn" } } },
        { "0F 1D 37, the entity and the name after 00 00",
            test::join({ { 0x0F, 0x1D, 0x37 }, test::varint(4'321), { 0x10, 0x10, 0x00, 0x00 }, test::name_field("Fenn") }), { { 4'321, "Fenn" } } },
        { "0F 1D 37 and an end mark first",
            test::join({ { 0x0F, 0x1D, 0x37 }, test::varint(4'321), end_mark, { 0x00, 0x00 }, test::name_field("Fenn") }), {} },
        { "04 4C, the entity and the name before the end mark",
            test::join({ { 0x04, 0x4C }, test::varint(4'321), { 0x10 }, test::name_field("Fenn"), end_mark }), { { 4'321, "Fenn" } } },
        { "an earlier name right before that one wins",
            test::join({ { 0x00, 0x4C }, test::varint(4'321), test::name_field("Gale"), test::name_field("Fenn"), end_mark }), { { 4'321, "Gale" } } },
        { "an entity of 99", test::join({ { 0x00 }, test::varint(99), { 0xE0, 0x07 }, test::name_field("Fenn") }), {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names_of(scan_player_list(c.message)), c.names);
    }
}

}
}
