/*
 * Checks how a raw message is classed from its first bytes as a map load, party roster, dungeon
 * state or spawn, and that the kind table passes such messages on to the store's ledger. The first
 * two tests call ledger_class directly on built bytes. The last one runs whole messages through
 * the table with a context that carries the time, then reads the ledger back. Bytes that are cut
 * off, malformed or of another kind give an empty class.
 */
#include "capture/messages/ledger_kinds.h"

#include "capture/messages/known_entities.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/ledger/ledger_write.h"
#include "i18n/skill_names.h"
#include "support/ledger_messages.h"
#include "support/wire.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using test::Bytes;

TEST(LedgerKinds, names_the_four_kept_kinds_and_nothing_else)
{
    // Read as a number this is 268,435,456, far more than the message holds. It is still classed,
    // so the length is stepped over and not compared with the size.
    Bytes const long_length = { 0x80, 0x80, 0x80, 0x80, 0x01 }; // five bytes, the fifth ends it
    struct Case {
        char const* name;
        Bytes bytes;
        // A map load carries the second 32-bit number after the kind, so 0 and 7 give 7. A spawn
        // carries its entity as a varint of at most five bytes. FF FF FF FF 7F fills 28 bits with
        // the first four bytes, and the fifth adds its low four, giving 0xFFFFFFFF while its
        // higher bits are dropped.
        combat::LedgerClass expected;
    } const cases[] = {
        { "map load", test::ledger_map_load(650'001), { combat::LedgerKind::MapLoad, 650'001 } },
        { "map load with exactly eight bytes", test::message(0x3621, test::join({ test::u32_le(0), test::u32_le(7) })), { combat::LedgerKind::MapLoad, 7 } },
        { "map load one byte short", test::message(0x3621, Bytes(7, 0)), {} },
        { "party roster", test::ledger_roster(), { combat::LedgerKind::PartyRoster } },
        { "party roster with nothing after the kind", Bytes { 0x03, 0x02, 0x97 }, { combat::LedgerKind::PartyRoster } },
        { "dungeon state", test::ledger_dungeon_state(), { combat::LedgerKind::DungeonState } },
        { "spawn", test::ledger_spawn(12), { combat::LedgerKind::Spawn, 12 } },
        { "spawn with a long entity", test::ledger_spawn(300'000'000), { combat::LedgerKind::Spawn, 300'000'000 } },
        { "spawn whose fifth entity byte carries high bits", Bytes { 0x09, 0x41, 0x36, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, { combat::LedgerKind::Spawn, 0xFFFF'FFFF } },
        { "spawn entity cut off", Bytes { 0x05, 0x41, 0x36, 0x81 }, {} },
        { "spawn without an entity", Bytes { 0x05, 0x41, 0x36 }, {} },
        { "spawn entity with a sixth byte", Bytes { 0x05, 0x41, 0x36, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01 }, {} },
        { "five-byte length", test::join({ long_length, Bytes { 0x02, 0x97 } }), { combat::LedgerKind::PartyRoster } },
        { "length with a sixth byte", test::join({ Bytes { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, Bytes { 0x02, 0x97 } }), {} },
        { "length running past the message", Bytes { 0x80, 0x80 }, {} },
        { "one kind byte", Bytes { 0x04, 0x02 }, {} },
        { "empty", Bytes {}, {} },
        { "another kind", test::message(0x3804, Bytes(20, 1)), {} },
        { "the kind bytes swapped", test::message(0x2136, Bytes(8, 0)), {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ledger_class(c.bytes), c.expected);
    }
}

TEST(LedgerKinds, looks_at_no_more_than_the_first_fifteen_bytes)
{
    // A five-byte length, the kind and the eight bytes of a map load: exactly 15.
    Bytes map_load = test::join({ Bytes { 0x80, 0x80, 0x80, 0x80, 0x01, 0x21, 0x36 }, test::u32_le(0), test::u32_le(99) });
    // Ties the constant to the longest form: 5 + 2 + 8 = 15. A caller that passes on just this
    // many bytes loses nothing.
    ASSERT_EQ(map_load.size(), LEDGER_CLASS_BYTES);
    EXPECT_EQ(ledger_class(map_load), (combat::LedgerClass { combat::LedgerKind::MapLoad, 99 }));
    // Adds filler behind the first 15 bytes, which must not change the class.
    map_load.resize(4'000, 0xEE);
    EXPECT_EQ(ledger_class(map_load), (combat::LedgerClass { combat::LedgerKind::MapLoad, 99 }));
}

TEST(LedgerKinds, the_kind_table_hands_the_ledger_what_it_keeps_whatever_its_rows_make_of_it)
{
    combat::DataStorage store;
    KindTable table = KindTable::standard();
    DecoderState state;
    i18n::SkillNames const skill_names;
    StoreEntities known(store, skill_names);
    Context context { 1'000, state, known };
    table.run(make_message(test::ledger_map_load(650'000)), context, store);
    // The same context is used again with a new time, so each kept message must take the time of
    // its own run.
    context.time_ms = 1'100;
    table.run(make_message(test::ledger_spawn(9)), context, store);
    // Not one of the kept kinds, so the ledger must look the same after it.
    table.run(make_message(test::message(0x3804, Bytes(10, 0))), context, store);
    store.ledger().with_ledger([&](combat::EntryLedger const& ledger) {
        // The message is kept whole, with its length prefix and kind bytes.
        EXPECT_EQ(ledger.current().map_load, (combat::KeptMessage { 1'000, test::ledger_map_load(650'000) }));
        // Spawns are stored by entity id, here 9.
        ASSERT_EQ(ledger.current().spawns.size(), 1u);
        EXPECT_EQ(ledger.current().spawns.at(9), (combat::KeptMessage { 1'100, test::ledger_spawn(9) }));
    });
}

}
}
