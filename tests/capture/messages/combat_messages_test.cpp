/*
 * Feeds whole messages to the hit decoder and reads back what they leave in the combat store. A
 * fixture owns the store and the dispatcher state, and that state lasts from one call to the next,
 * so tests of embedded records and pending skills send their messages through the same fixture.
 * Table-driven tests make a new fixture for each case to keep figures from adding up. The
 * decoder's return value and the stored figures are checked separately, because a record can be
 * decoded without being booked and a miss can be counted without being reported as decoded.
 */
#include "capture/messages/hit_decoder.h"
#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <optional>

namespace ky::capture {
namespace {

using test::Bytes;
using test::HitRecord;

// Both ids must equal the defaults of HitRecord: several tests leave target and attacker unset and
// then look the entry up under these constants.
constexpr std::uint32_t TARGET = 5000;
constexpr std::uint32_t ATTACKER = 6000;

struct Fixture {
    std::shared_ptr<combat::DataStorage> store = std::make_shared<combat::DataStorage>();
    std::shared_ptr<i18n::SkillNames> names = std::make_shared<i18n::SkillNames>();
    // Declared after store and names, since members are initialised in declaration order and both
    // this and known are built from those two.
    MessageDispatcher dispatcher { store, names };
    StoreEntities known { *store, *names };

    // The hit decoder over one whole message at `time_ms`; true when a record was decoded.
    bool hits(std::span<const std::uint8_t> message, std::int64_t time_ms = 1'700'000'000'000)
    {
        // A new context is made for each call, but it refers to the dispatcher's own state, so
        // remembered embedded records and a pending skill carry over to the next message.
        Context context { time_ms, dispatcher.state(), known };
        return decode_and_apply_hits(message, context, *store).decoded;
    }

    // Walks from target to attacker to skill and gives nullopt at the first missing step. The dot
    // flag is part of the key, so a direct hit and a dot of the same code are separate entries.
    // The entry is returned by value and stays usable after the read has ended.
    std::optional<combat::SkillEntry> skill(std::uint32_t target, std::uint32_t attacker, std::uint32_t code, bool dot = false) const
    {
        return store->read([&](combat::StorageState const& state) -> std::optional<combat::SkillEntry> {
            auto record = state.targets.records.find(target);
            if (record == state.targets.records.end())
                return std::nullopt;
            auto actor = record->second.actors.find(attacker);
            if (actor == record->second.actors.end())
                return std::nullopt;
            auto entry = actor->second.skills.find({ code, dot });
            if (entry == actor->second.skills.end())
                return std::nullopt;
            return entry->second;
        });
    }

    // Counts targets with a damage record; a target that was only healed does not appear here.
    std::size_t target_count() const
    {
        return store->read([](combat::StorageState const& state) { return state.targets.records.size(); });
    }
};

// What one decoded hit leaves in its skill entry.
struct Booked {
    std::uint32_t skill;
    std::int32_t amount; // the main hit (min = max)
    std::int32_t total; // main hit plus parts
    std::int32_t parts;
    std::int32_t part_damage;
};

// The two outcomes are kept apart because a resource skill is decoded but leaves nothing in the
// store, which a single flag could not express.
struct HitCase {
    char const* name;
    HitRecord record;
    bool decoded;
    std::optional<Booked> booked;
};

TEST(CombatMessages, decodes_hit_records_into_store_figures)
{
    auto with = [](auto change) {
        HitRecord record;
        record.target = TARGET;
        record.attacker = ATTACKER;
        change(record);
        return record;
    };
    // Part values are varints, so 0x64 is 100 and 0xC8 0x01 is 72 + 128 = 200. Nine equal parts of
    // 100 leave a main hit of 100, again 1,000 in total. Two parts of 200 are not below an amount
    // of 300, so nothing is taken off and the total grows to 700.
    HitCase const cases[] = {
        { "plain hit", with([](HitRecord&) {}), true, Booked { 11'020'000, 1000, 1000, 0, 0 } },
        { "kind 0x24 structured parts are split off the main hit",
            with([](HitRecord& r) { r.kind = 0x24; r.tail = { 0x03, 0x02, 0x64, 0xC8, 0x01 }; }), true,
            Booked { 11'020'000, 700, 1000, 2, 300 } },
        { "kind 0x36 heuristic equal parts replace the amount",
            with([](HitRecord& r) { r.kind = 0x36; r.tail = { 0x00, 0x09, 0x64 }; }), true,
            Booked { 11'020'000, 100, 1000, 9, 900 } },
        { "heuristic parts not below the amount leave it whole",
            with([](HitRecord& r) { r.amount = 300; r.tail = { 0x02, 0xC8, 0x01, 0xC8, 0x01 }; }), true,
            Booked { 11'020'000, 300, 700, 2, 400 } },
        { "raw code 3,050,000 becomes 30,500,001", with([](HitRecord& r) { r.raw_skill = 3'050'000; }), true,
            Booked { 30'500'001, 1000, 1000, 0, 0 } },
        { "17,040,017 becomes 17,050,010", with([](HitRecord& r) { r.raw_skill = 17'040'017; }), true,
            Booked { 17'050'010, 1000, 1000, 0, 0 } },
        { "17,040,016 stays", with([](HitRecord& r) { r.raw_skill = 17'040'016; }), true,
            Booked { 17'040'016, 1000, 1000, 0, 0 } },
        { "raw code 0 stops", with([](HitRecord& r) { r.raw_skill = 0; }), false, std::nullopt },
        { "raw code 300,000,000 stops", with([](HitRecord& r) { r.raw_skill = 300'000'000; }), false, std::nullopt },
        { "unannounced small target stops", with([](HitRecord& r) { r.target = 42; }), false, std::nullopt },
        { "band code without an NPC attacker stops", with([](HitRecord& r) { r.raw_skill = 1'500'000; }), false, std::nullopt },
        { "resource skill is decoded but not booked", with([](HitRecord& r) { r.raw_skill = 5002; }), true, std::nullopt },
        { "amount 100,000,000 stops", with([](HitRecord& r) { r.amount = 100'000'000; }), false, std::nullopt },
        { "amount 99,999,999 is booked", with([](HitRecord& r) { r.amount = 99'999'999; }), true,
            Booked { 11'020'000, 99'999'999, 99'999'999, 0, 0 } },
        { "parts summing past the i32 range are a misparse",
            with([](HitRecord& r) {
                r.amount = 99'999'999;
                // The count byte is followed by 25 parts of 99,999,999. Each is under the amount
                // limit by itself, but together they make 2,499,999,975, above the i32 maximum of
                // 2,147,483,647.
                r.tail = { 25 };
                for (int i = 0; i < 25; ++i) {
                    Bytes part = test::varint(99'999'999);
                    r.tail.insert(r.tail.end(), part.begin(), part.end());
                }
            }),
            false, std::nullopt },
        { "bad kind stops", with([](HitRecord& r) { r.kind = 0x08; }), false, std::nullopt },
    };
    for (HitCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_EQ(f.hits(test::hit_message({ c.record })), c.decoded);
        // Nothing may be left behind for a case that books nothing, and the continue keeps the
        // empty optional from being read below.
        if (!c.booked) {
            EXPECT_EQ(f.target_count(), 0u);
            continue;
        }
        // Looks up the converted code, not the raw one: raw 3,050,000 is stored under 30,500,001.
        auto entry = f.skill(c.record.target, c.record.attacker, c.booked->skill);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->count, 1u);
        EXPECT_EQ(entry->min, c.booked->amount);
        EXPECT_EQ(entry->max, c.booked->amount);
        EXPECT_EQ(entry->total, c.booked->total);
        EXPECT_EQ(entry->multi_parts, c.booked->parts);
        EXPECT_EQ(entry->multi_damage, c.booked->part_damage);
        // Counts hits that had parts, not the parts themselves, so nine parts still give 1.
        EXPECT_EQ(entry->multi_count, c.booked->parts > 0 ? 1u : 0u);
    }
}

TEST(CombatMessages, reads_flags_trailer_and_specs)
{
    struct Case {
        char const* name;
        std::uint32_t raw_skill;
        std::array<bool, 5> specs;
    };
    // A digit d switches on the spec at index d - 1: the 3 and 4 in 11,020,340 set indexes 2 and
    // 3. In 11,020,360 the 6 also cancels the spec that the 3 would give.
    Case const cases[] = {
        { "digits 3 and 4", 11'020'340, { false, false, true, true, false } },
        { "a 6 clears every spec", 11'020'360, {} },
        { "below 10 has none", 11'020'005, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        HitRecord record;
        record.kind = 0x06; // block with flag byte F and byte G
        record.raw_skill = c.raw_skill;
        record.result = 3; // critical
        record.flag_byte = 0x41; // shield block and perfect block
        record.g = 2; // front
        record.trailer = 250;
        ASSERT_TRUE(f.hits(test::hit_message({ record })));
        // The entry is stored under the full code, with the spec digits still in it.
        auto entry = f.skill(TARGET, ATTACKER, c.raw_skill);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->crit, 1u);
        EXPECT_EQ(entry->front, 1u);
        EXPECT_EQ(entry->back, 0u);
        EXPECT_EQ(entry->shield_block, 1u);
        EXPECT_EQ(entry->perfect_block, 1u);
        EXPECT_EQ(entry->regen, 250);
        EXPECT_EQ(entry->specs, c.specs);
    }
}

TEST(CombatMessages, record_loop_needs_separators)
{
    Fixture f;
    HitRecord first;
    HitRecord second;
    second.attacker = 6001;
    Bytes joined = test::hit_message({ first, second });
    EXPECT_TRUE(f.hits(joined));
    EXPECT_TRUE(f.skill(TARGET, 6001, 11'020'000).has_value());

    // Without the 01 00 separator the second record is never read.
    Fixture g;
    Bytes body = test::join({ test::hit_record(first), test::hit_record(second) });
    // The call still reports true because the first record was decoded, so only the lookup of
    // attacker 6001 shows that the second was left out.
    EXPECT_TRUE(g.hits(test::message(0x3804, body)));
    EXPECT_TRUE(g.skill(TARGET, ATTACKER, 11'020'000).has_value());
    EXPECT_FALSE(g.skill(TARGET, 6001, 11'020'000).has_value());
}

// A record whose attacker is its own target counts as a heal, not as damage. All three cases are
// decoded and leave no target record; the heal itself needs a known player and an amount of at
// least 2.
TEST(CombatMessages, self_hits_heal_players_only_above_one)
{
    struct Case {
        char const* name;
        std::uint32_t amount;
        bool player;
        bool healed;
    };
    Case const cases[] = {
        { "amount 1 on a player", 1, true, false },
        { "amount 2 on a player", 2, true, true },
        { "amount 2 on a non-player", 2, false, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.player)
            test::StoreSetup(*f.store).player(TARGET);
        HitRecord record;
        record.attacker = TARGET;
        record.amount = c.amount;
        EXPECT_TRUE(f.hits(test::hit_message({ record })));
        bool healed = f.store->read([](combat::StorageState const& s) { return s.targets.heals.contains(TARGET); });
        EXPECT_EQ(healed, c.healed);
        EXPECT_EQ(f.target_count(), 0u);
    }
}

TEST(CombatMessages, counts_misses_on_known_attackers)
{
    Fixture f;
    HitRecord hit;
    // Books a first hit so that the attacker has an entry on which the later misses can be
    // counted.
    ASSERT_TRUE(f.hits(test::hit_message({ hit })));
    HitRecord miss;
    miss.kind = 0;
    miss.result = 1;
    // A miss returns false although it changes the store, so the return value alone does not tell
    // whether anything was recorded.
    EXPECT_FALSE(f.hits(test::hit_message({ miss })));
    miss.result = 6;
    EXPECT_FALSE(f.hits(test::hit_message({ miss })));
    auto entry = f.skill(TARGET, ATTACKER, 11'020'000);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->miss, 1u);
    EXPECT_EQ(entry->resist, 1u);
    EXPECT_EQ(entry->count, 1u);
}

TEST(CombatMessages, npc_band_hits_need_a_monster_on_a_player)
{
    Fixture f;
    // Both roles have to be in the store first; the same band code without an NPC attacker is
    // refused in the table of hit records above.
    test::StoreSetup(*f.store).mob(ATTACKER, 2'000'100).player(TARGET);
    HitRecord record;
    record.raw_skill = 1'500'000;
    EXPECT_TRUE(f.hits(test::hit_message({ record })));
    // The monster had no record with the player yet: nothing to book it on.
    EXPECT_EQ(f.target_count(), 0u);
}

TEST(CombatMessages, embedded_records_are_decoded_once)
{
    Fixture f;
    HitRecord record;
    record.raw_skill = 3'050'000; // a 30,xxx,xxx code is always known
    record.result = 1;
    Bytes inner = test::hit_record(record);
    // 04 38 is the opcode 0x3804 with its low byte first, and it marks where the embedded record
    // begins, here after two unrelated bytes.
    Bytes carrier = test::message(0x1099, test::join({ { 0x11, 0x22 }, { 0x04, 0x38 }, inner }));
    EXPECT_TRUE(f.hits(carrier));
    // Another opcode and another offset around the same record bytes: the record must be
    // recognised by its own content, not by the message that carries it.
    Bytes other = test::message(0x1098, test::join({ { 0x33 }, { 0x04, 0x38 }, inner }));
    EXPECT_FALSE(f.hits(other));
    auto entry = f.skill(TARGET, ATTACKER, 30'500'001);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->count, 1u);
    EXPECT_EQ(f.dispatcher.state().seen_embedded.size(), 1u);

    // Embedded records must report a hit result of 1 to 3.
    Fixture g;
    record.result = 0;
    Bytes no_result = test::message(0x1099, test::join({ { 0x04, 0x38 }, test::hit_record(record) }));
    EXPECT_FALSE(g.hits(no_result));
}

TEST(CombatMessages, embedded_memory_drops_its_oldest_key)
{
    Fixture f;
    HitRecord record;
    record.raw_skill = 3'050'000;
    record.result = 1;
    // Each amount changes the record's bytes and so gives a new key. The lambda writes to the
    // shared record, which otherwise stays the same.
    auto carrier = [&](std::uint32_t amount) {
        record.amount = amount;
        return test::message(0x1099, test::join({ { 0x04, 0x38 }, test::hit_record(record) }));
    };
    // Sends one record more than the memory holds, with amounts from 1,000 to 1,000 + LIMIT, so
    // the last one pushes out the key of amount 1,000.
    for (std::uint32_t i = 0; i < EmbeddedMemory::LIMIT + 1; ++i)
        ASSERT_TRUE(f.hits(carrier(1000 + i)));
    EXPECT_EQ(f.dispatcher.state().seen_embedded.size(), EmbeddedMemory::LIMIT);
    // The first window was forgotten, so it is decoded again; the newest is not.
    EXPECT_TRUE(f.hits(carrier(1000)));
    EXPECT_FALSE(f.hits(carrier(1000 + EmbeddedMemory::LIMIT)));
}

TEST(CombatMessages, pending_skill_replaces_the_placeholder_skill)
{
    Fixture f;
    // Set directly in the state that hits() passes on. The attacker is the one of the record
    // below, whose placeholder code then gives way to 11,020,340.
    f.dispatcher.state().pending_skill = PendingSkill { ATTACKER, 11'020'340 };
    HitRecord record;
    record.raw_skill = 99'745'942;
    record.kind = 0x04;
    record.amount = 1000;
    record.tail = { 0x02, 0xC8, 0x01, 0xC8, 0x01 }; // hint 2, two parts of 200
    ASSERT_TRUE(f.hits(test::hit_message({ record })));
    auto entry = f.skill(TARGET, ATTACKER, 11'020'340);
    ASSERT_TRUE(entry.has_value());
    // 1,000 less two parts of 200 leaves a main hit of 600, while the total keeps the full 1,000.
    EXPECT_EQ(entry->max, 600);
    EXPECT_EQ(entry->total, 1000);
    EXPECT_EQ(entry->specs, (std::array<bool, 5> { false, false, true, true, false }));
    // A pending skill is used up by the hit that takes it, so it cannot rename a later one.
    EXPECT_FALSE(f.dispatcher.state().pending_skill.has_value());
}

TEST(CombatMessages, the_packet_time_stamps_events)
{
    Fixture f;
    // The time differs from the default of hits(), so a match shows that the value passed in was
    // stored.
    ASSERT_TRUE(f.hits(test::hit_message({ HitRecord {} }), 1'700'000'000'123));
    auto entry = f.skill(TARGET, ATTACKER, 11'020'000);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->hit_times, (std::vector<std::int64_t> { 1'700'000'000'123 }));
}

}
}
