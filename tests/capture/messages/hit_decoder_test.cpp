// The hit and damage-over-time decoders alone: bytes in, outcomes or named
// rejections out, with the store's knowledge answered by a fake.

#include "base/varint.h"
#include "capture/messages/dot_decoder.h"
#include "capture/messages/hit_decoder.h"
#include "capture/messages/known_entities.h"
#include "support/hit_messages.h"

#include <gtest/gtest.h>

#include <set>

namespace ky::capture {
namespace {

using test::Bytes;
using test::HitRecord;

// These two must match the default ids of HitRecord: rows change one side and rely on the other,
// as when the attacker is set to HIT_TARGET to make a self-hit. Both are large enough to pass
// without being announced, unlike the ids 50 and 99 below.
constexpr std::uint32_t HIT_TARGET = 5000;
constexpr std::uint32_t HIT_ATTACKER = 6000;
// A raw skill that a pending skill of the same attacker may replace. When the attacker differs, it
// is kept as it was read.
constexpr std::uint32_t PLACEHOLDER_SKILL = 99'745'942;

// What the decoders may know: a few announced ids, NPCs and players; every skill
// code is known and canonical as it stands.
class FakeEntities : public KnownEntities {
public:
    // The sets start empty, so each lookup answers false until a test adds ids. No test here fills
    // mobs, which is why the band code 1,500,000 is refused for want of an NPC code.
    std::set<combat::EntityId> spawned_small_ids;
    std::set<combat::EntityId> mobs;
    std::set<combat::EntityId> players;

    bool is_spawned_small_id(combat::EntityId entity) const override { return spawned_small_ids.contains(entity); }
    bool has_mob_code(combat::EntityId entity) const override { return mobs.contains(entity); }
    bool is_player_entity(combat::EntityId entity) const override { return players.contains(entity); }
    // Answers true for every code, so a skill rejection in these tests comes from the raw value or
    // the band rule and not from an unknown skill.
    bool is_known_skill(std::uint32_t) const override { return true; }
    // Returns the code unchanged, so expected skills can be written as they stand in the record.
    std::uint32_t canonical_code(std::uint32_t skill_code) const override { return skill_code; }
};

// Starts from the default record, an accepted plain hit of 1,000, and lets a row change just the
// fields it is about. The parameter is a plain function pointer, so the lambdas passed in cannot
// capture anything.
HitRecord with(void (*change)(HitRecord&))
{
    HitRecord record;
    change(record);
    return record;
}

struct Expected {
    HitBooking booking;
    std::uint32_t skill;
    // What is left after the parts are taken off: kind 0x24 writes 1,000 with parts of 100 and
    // 200, so 700 stays here and 300 goes to multi_hit_damage.
    std::uint32_t amount;
    std::uint32_t multi_hits;
    std::uint32_t multi_hit_damage;
    // True when the skill came from the pending one and not from the record itself.
    bool used_pending_skill;
};

TEST(HitDecoder, decodes_records_into_outcomes_or_named_rejections)
{
    struct Case {
        char const* name;
        HitRecord record;
        // The attacker a pending skill belongs to and its code. With HIT_ATTACKER + 1 the code is
        // left unused.
        std::optional<PendingSkill> pending;
        std::string rejection; // the error, or the stop of an outcome
        // Empty for the rows that name a rejection. A resource skill and a self-hit are not
        // rejections: both decode fully and differ in their booking alone.
        std::optional<Expected> expected;
    };
    Case const cases[] = {
        { "plain hit", HitRecord {}, std::nullopt, "", Expected { HitBooking::Damage, 11'020'000, 1000, 0, 0, false } },
        { "structured parts of kind 0x24", with([](HitRecord& r) { r.kind = 0x24; r.tail = { 0x03, 0x02, 0x64, 0xC8, 0x01 }; }),
            std::nullopt, "", Expected { HitBooking::Damage, 11'020'000, 700, 2, 300, false } },
        { "equal parts of kind 0x36", with([](HitRecord& r) { r.kind = 0x36; r.tail = { 0x00, 0x09, 0x64 }; }), std::nullopt, "",
            Expected { HitBooking::Damage, 11'020'000, 100, 9, 900, false } },
        // The bundle's skill is weighed against the amount the record wrote (1,000),
        // not the rewritten one (100), so it stands in for the placeholder.
        { "substitution weighs the amount as written",
            with([](HitRecord& r) { r.kind = 0x36; r.raw_skill = PLACEHOLDER_SKILL; r.tail = { 0x00, 0x09, 0x64 }; }),
            PendingSkill { HIT_ATTACKER, 11'020'340 }, "", Expected { HitBooking::Damage, 11'020'340, 100, 9, 900, true } },
        { "substitution only for the bundle's attacker",
            with([](HitRecord& r) { r.kind = 0x36; r.raw_skill = PLACEHOLDER_SKILL; r.tail = { 0x00, 0x09, 0x64 }; }),
            PendingSkill { HIT_ATTACKER + 1, 11'020'340 }, "", Expected { HitBooking::Damage, PLACEHOLDER_SKILL, 100, 9, 900, false } },
        { "resource skill", with([](HitRecord& r) { r.raw_skill = 5002; }), std::nullopt, "",
            Expected { HitBooking::Resource, 5002, 1000, 0, 0, false } },
        { "attacker is the target", with([](HitRecord& r) { r.attacker = HIT_TARGET; }), std::nullopt, "",
            Expected { HitBooking::SelfHit, 11'020'000, 1000, 0, 0, false } },
        { "unannounced small target", with([](HitRecord& r) { r.target = 50; }), std::nullopt, "hit_unknown_target", std::nullopt },
        { "announced small target", with([](HitRecord& r) { r.target = 5; }), std::nullopt, "",
            Expected { HitBooking::Damage, 11'020'000, 1000, 0, 0, false } },
        { "unannounced small attacker", with([](HitRecord& r) { r.attacker = 99; }), std::nullopt, "hit_unknown_attacker", std::nullopt },
        { "kind outside both forms", with([](HitRecord& r) { r.kind = 0x01; }), std::nullopt, "hit_bad_kind", std::nullopt },
        { "raw skill 0", with([](HitRecord& r) { r.raw_skill = 0; }), std::nullopt, "hit_bad_skill", std::nullopt },
        { "raw skill 300,000,000", with([](HitRecord& r) { r.raw_skill = 300'000'000; }), std::nullopt, "hit_bad_skill", std::nullopt },
        { "band code from an attacker without NPC code", with([](HitRecord& r) { r.raw_skill = 1'500'000; }), std::nullopt,
            "hit_band_code_not_npc", std::nullopt },
        { "amount of 100,000,000", with([](HitRecord& r) { r.amount = 100'000'000; }), std::nullopt, "hit_amount_too_large", std::nullopt },
        { "a miss", with([](HitRecord& r) { r.kind = 0x10; r.result = 1; }), std::nullopt, "hit_event_ends_message", std::nullopt },
        { "a result that is neither miss nor resist", with([](HitRecord& r) { r.kind = 0x10; r.result = 2; }), std::nullopt,
            "hit_bad_result", std::nullopt },
    };
    FakeEntities known;
    // Id 5 is the one announced small id. Targets 5 and 50 therefore differ in the announcement,
    // and 99 is refused as an attacker for the same reason as 50 as a target.
    known.spawned_small_ids = { 5 };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const bytes = test::hit_record(c.record);
        ByteReader reader(bytes);
        // The false says the record is not embedded, so the looser rules apply: the default record
        // passes here and is refused in the embedded test.
        auto outcome = decode_hit(reader, known, HitInput { false, c.pending });
        // A rejection can arrive in two ways, as an error or as an outcome that carries a stop.
        // Both are reduced to one text, and a fully decoded hit gives the empty text.
        std::string const rejection = !outcome ? outcome.error().message() : std::string(outcome->stop);
        EXPECT_EQ(rejection, c.rejection);
        if (!c.expected) {
            // A stop may still come with an outcome, but then it must hold no booking, or a
            // refused record would reach the store.
            EXPECT_TRUE(!outcome || !outcome->booking.has_value());
            continue;
        }
        ASSERT_TRUE(outcome.has_value());
        // The booking is optional, so an empty one fails this comparison.
        EXPECT_EQ(outcome->booking, c.expected->booking);
        EXPECT_EQ(outcome->figures.skill_code, c.expected->skill);
        EXPECT_EQ(outcome->figures.amount, c.expected->amount);
        EXPECT_EQ(outcome->figures.multi_hits, c.expected->multi_hits);
        EXPECT_EQ(outcome->figures.multi_hit_damage, c.expected->multi_hit_damage);
        EXPECT_EQ(outcome->used_pending_skill, c.expected->used_pending_skill);
        // The record must be consumed to its last byte, tail included. A message can hold several
        // records, and the next one starts where this one stops.
        EXPECT_TRUE(reader.at_end());
    }
}

// Records that pass or stop in the test above are refused here under names of their own: a
// self-hit becomes hit_embedded_self, and a miss of kind 0x10 becomes hit_embedded_without_amount.
TEST(HitDecoder, embedded_records_are_held_to_stricter_checks)
{
    struct Case {
        char const* name;
        HitRecord record;
        std::string rejection;
    };
    // The rows about the attacker and the missing amount also set result 1, so that they get past
    // the result check and reach their own rule.
    Case const cases[] = {
        { "a hit with result 1", with([](HitRecord& r) { r.result = 1; }), "" },
        { "result 0", HitRecord {}, "hit_embedded_bad_result" },
        { "attacker is the target", with([](HitRecord& r) { r.result = 1; r.attacker = HIT_TARGET; }), "hit_embedded_self" },
        { "a record without amount", with([](HitRecord& r) { r.kind = 0x10; r.result = 1; }), "hit_embedded_without_amount" },
    };
    // Nothing is announced, since these records use the large default ids.
    FakeEntities const known;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const bytes = test::hit_record(c.record);
        ByteReader reader(bytes);
        // The true marks the record as embedded, and there is no pending skill to stand in for its
        // own.
        auto outcome = decode_hit(reader, known, HitInput { true, std::nullopt });
        std::string const rejection = !outcome ? outcome.error().message() : std::string(outcome->stop);
        EXPECT_EQ(rejection, c.rejection);
    }
}

TEST(DotDecoder, decodes_ticks_or_names_the_rejection)
{
    struct Case {
        char const* name;
        test::DotTick tick;
        std::string rejection;
        std::uint32_t skill;
    };
    // Changes a default tick in the way with() changes a hit record. The default is a valid damage
    // tick whose skill decodes to 12,345.
    auto tick = [](void (*change)(test::DotTick&)) {
        test::DotTick t;
        change(t);
        return t;
    };
    // Skills are divided by 100, so raw 99 becomes 0 and is refused. Amounts pass from 1 to
    // 99,999,999. A heal may come from the target itself, while damage from the target itself is a
    // bad actor.
    Case const cases[] = {
        { "damage tick", test::DotTick {}, "", 12'345 },
        { "raw skill 1,234,599 gives 12,345", tick([](test::DotTick& t) { t.raw_skill = 1'234'599; }), "", 12'345 },
        { "raw skill 99 gives 0", tick([](test::DotTick& t) { t.raw_skill = 99; }), "dot_bad_skill", 0 },
        { "amount 0", tick([](test::DotTick& t) { t.amount = 0; }), "dot_bad_amount", 0 },
        { "amount 100,000,000", tick([](test::DotTick& t) { t.amount = 100'000'000; }), "dot_bad_amount", 0 },
        { "amount 99,999,999", tick([](test::DotTick& t) { t.amount = 99'999'999; }), "", 12'345 },
        { "heal from the target itself", tick([](test::DotTick& t) { t.kind = 1; t.source = t.target; }), "", 12'345 },
        { "damage from the target itself", tick([](test::DotTick& t) { t.source = t.target; }), "dot_bad_actor", 0 },
        { "kind 3", tick([](test::DotTick& t) { t.kind = 3; }), "dot_bad_kind", 0 },
        { "kind 12", tick([](test::DotTick& t) { t.kind = 12; }), "dot_bad_kind", 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const message = test::dot_message(c.tick);
        ByteReader reader(message);
        // The decoder expects a reader that already stands behind the length prefix and the two
        // kind bytes, hence the prefix length plus 2.
        ASSERT_TRUE(reader.skip(varint::message_prefix_length(message).value() + 2));
        auto outcome = decode_dot(reader);
        // A decoded tick counts as an empty text, so one comparison covers success and rejection.
        EXPECT_EQ(outcome ? std::string() : outcome.error().message(), c.rejection);
        // The skill 0 in refused rows is a filler and is not compared.
        if (outcome)
            EXPECT_EQ(outcome->skill, c.skill);
    }
}

}
}
