// Whole sessions of framed messages through the dispatch into the store.

#include "capture/messages/message_dispatcher.h"
#include "combat/store/core/data_storage.h"
#include "support/hit_messages.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using test::Bytes;
using test::HitRecord;

constexpr std::uint32_t SESSION_LOCAL = 1001;
// Nothing in the setup below names this player, so all the store knows of it comes from the
// messages.
constexpr std::uint32_t ALLY = 1002;
constexpr std::uint32_t MOB_A = 7001;
constexpr std::uint32_t MOB_B = 7002;

// Sets who, whom, skill and amount, and leaves kind, result, flags and tail at the defaults of a
// plain hit.
HitRecord hit_record(std::uint32_t attacker, std::uint32_t target, std::uint32_t raw_skill, std::uint32_t amount)
{
    HitRecord r;
    r.attacker = attacker;
    r.target = target;
    r.raw_skill = raw_skill;
    r.amount = amount;
    return r;
}

struct Step {
    // Handed to the dispatcher with the message. The first and last times in the store come from
    // it, so the steps are listed in rising order.
    std::int64_t at;
    Bytes message;
};

TEST(HitSession, books_targets_attackers_skills_heals_and_received_hits)
{
    auto store = std::make_shared<combat::DataStorage>();
    test::StoreSetup(*store).local(SESSION_LOCAL).mob(MOB_A, 2'000'001).mob(MOB_B, 2'000'002);
    // Lists the skill of the damage tick at 2,500, in the form it has after the division by 100.
    MessageDispatcher dispatcher(store, std::make_shared<i18n::SkillNames>(), nullptr, { 11'030'000 });

    HitRecord blocked = hit_record(MOB_A, SESSION_LOCAL, 2'000'100, 400);
    blocked.kind = 0x06;
    blocked.flag_byte = 0x02; // parry
    // Tick skills are multiplied by 100 because the decoder divides them again. The largest,
    // 1,702,000,000, still fits 32 bits. The first message holds two records of different
    // attackers, so the second is found only if the first is read to its end.
    Step const steps[] = {
        { 1'000, test::hit_message({ hit_record(SESSION_LOCAL, MOB_A, 11'020'000, 1'000), hit_record(ALLY, MOB_A, 17'010'000, 300) }) },
        { 2'000, test::hit_message({ hit_record(SESSION_LOCAL, MOB_A, 11'020'000, 1'500) }) },
        { 2'500, test::dot_message({ .target = MOB_A, .kind = 2, .source = SESSION_LOCAL, .raw_skill = 11'030'000 * 100u, .amount = 50 }) },
        { 3'000, test::hit_message({ blocked }) },
        { 3'500, test::hit_message({ hit_record(SESSION_LOCAL, MOB_B, 11'020'000, 200) }) },
        { 4'000, test::dot_message({ .target = SESSION_LOCAL, .kind = 1, .source = ALLY, .raw_skill = 17'020'000 * 100u, .amount = 120 }) },
        { 4'500, test::hit_message({ hit_record(ALLY, SESSION_LOCAL, 17'050'000, 90) }) },
    };
    for (Step const& step : steps) {
        dispatcher.message(step.message, MessagePlace::Stream, step.at);
    }

    store->read([](combat::StorageState const& s) {
        struct Row {
            std::uint32_t target;
            std::uint32_t actor;
            std::int64_t total;
            std::int64_t last_ms;
        };
        // The first row adds up 1,000 + 1,500 + 50 = 2,550 and takes its last time from the tick
        // at 2,500.
        Row const rows[] = {
            { MOB_A, SESSION_LOCAL, 2'550, 2'500 },
            { MOB_A, ALLY, 300, 1'000 },
            { MOB_B, SESSION_LOCAL, 200, 3'500 },
        };
        for (Row const& row : rows) {
            SCOPED_TRACE(row.actor);
            auto const& entry = s.targets.records.at(row.target).actors.at(row.actor);
            EXPECT_EQ(entry.total, row.total);
            EXPECT_EQ(entry.last_ms, row.last_ms);
        }
        // One record for each monster. Neither the monster's hit nor the heals on the local player
        // open a further one.
        EXPECT_EQ(s.targets.records.size(), 2u);
        // 2,550 from the local player and 300 from the ally. The 400 the monster dealt is not part
        // of it.
        EXPECT_EQ(s.targets.records.at(MOB_A).total, 2'850);
        EXPECT_EQ(s.targets.records.at(MOB_A).first_ms, 1'000);

        auto const& local_on_a = s.targets.records.at(MOB_A).actors.at(SESSION_LOCAL);
        auto const& slash = local_on_a.skills.at({ 11'020'000, false });
        // The tick does not count here, as it has another skill and a key with true.
        EXPECT_EQ(slash.count, 2u);
        EXPECT_EQ(slash.min, 1'000);
        EXPECT_EQ(slash.max, 1'500);
        EXPECT_EQ(local_on_a.skills.at({ 11'030'000, true }).total, 50);

        // The monster's hit lands on the local player's entry in that monster's record.
        EXPECT_EQ(local_on_a.received_total, 400);
        // Comes from flag byte 0x02 of the blocked hit.
        EXPECT_EQ(local_on_a.received.parry, 1u);

        // The heal tick and the ally's class skill on the local player are heals.
        EXPECT_EQ(s.targets.heals.at(ALLY).skills.at({ 17'020'000, false }).total, 120);
        // Sent as an ordinary hit message, yet booked as a heal because an ally used it on the
        // local player. Both heals, the tick included, have false in their key.
        EXPECT_EQ(s.targets.heals.at(ALLY).skills.at({ 17'050'000, false }).total, 90);
        EXPECT_FALSE(s.targets.records.contains(SESSION_LOCAL));
        // Holds the 90 of the hit message without the 120 of the heal tick.
        EXPECT_EQ(s.targets.records.at(MOB_A).actors.at(ALLY).heal_given, 90);
        // The class can only have come from the skills the ally used.
        EXPECT_EQ(s.entities.classes.at(ALLY), 5);
    });
}

}
}
