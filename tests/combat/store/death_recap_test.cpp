/*
 * Tests how hits stored per attacker turn into the recap of the local player's death. Samples go
 * in first, build_death_recap takes each attacker's last run of hits before the death and sums it
 * for the killer and the assists, and record_own_death then adds the result to the recap and KDA
 * logs. Building empties the samples, so hits must be stored before it. The recap is optional,
 * because a repeated report of the same death gives none.
 */
#include "combat/store/core/data_storage.h"
#include "combat/store/kda/kda_write.h"
#include "combat/store/kda/samples.h"
#include "combat/store/profiles/profiles_write.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

constexpr EntityId KILLER = 2'001;
constexpr std::int64_t DEATH = 1'700'000'000'000;
constexpr std::uint32_t SKILL_A = 12'010'000;
constexpr std::uint32_t SKILL_B = 12'020'000;

KillerInfo killer(EntityId entity = KILLER) { return KillerInfo { "Gale", std::nullopt, entity, 1'003 }; }

void sample(DataStorage& store, EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill = SKILL_A)
{
    test::core_of(store).with_death_recaps([&](DeathRecapStore& recaps) { recaps.add_sample(attacker, at, amount, skill); });
}

// The run is walked back from the newest usable sample. Samples more than 1'000 ms after the
// moment are skipped, the newest remaining one may lie at most 15'000 ms before it, and a long gap
// between two neighbours ends the walk.
TEST(RecentRun, takes_the_newest_run_leading_up_to_the_moment)
{
    struct Case {
        char const* name;
        std::vector<std::int64_t> offsets; // sample times from the moment, oldest first
        std::vector<std::int64_t> run; // newest first
    };
    // In the first row 30'000 ms separate -40'000 from -10'000, so the oldest sample is cut off.
    // In the third the newest sample is exactly 15'000 before the moment and the next another
    // 15'000 back, and both stay.
    Case const cases[] = {
        { "a gap of 30 s ends the run", { -40'000, -10'000, -2'000 }, { -2'000, -10'000 } },
        { "the newest more than 15 s before", { -15'001 }, {} },
        { "15 s exactly", { -30'000, -15'000 }, { -15'000, -30'000 } },
        { "1,000 ms late is in", { -500, 1'000 }, { 1'000, -500 } },
        { "1,001 ms late is skipped", { -500, 1'001 }, { -500 } },
        { "no samples", {}, {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<RecapSample> queue;
        for (std::int64_t offset : c.offsets)
            queue.push_back({ DEATH + offset, 10, SKILL_A });
        std::vector<std::int64_t> run;
        for (RecapSample const& s : samples::recent_run(std::optional(queue), DEATH))
            run.push_back(s.at - DEATH);
        EXPECT_EQ(run, c.run);
    }
    EXPECT_TRUE(samples::recent_run(std::optional<std::deque<RecapSample>> {}, DEATH).empty());
}

TEST(DeathRecap, the_killers_figures_come_from_its_last_run)
{
    struct Case {
        char const* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> hits; // (offset, amount)
        std::int64_t damage;
        std::uint32_t count;
        std::optional<std::int64_t> duration;
        std::optional<std::int64_t> dps;
    };
    // Duration runs from the run's first hit to the death, not to its last hit: 300 + 200 over
    // 10'000 ms gives 50 a second. Below one second the rate is taken over a whole one, so 700 in
    // 500 ms stays 700, not 1'400. A hit after the death gives duration 0, not a negative one.
    Case const cases[] = {
        { "three hits, a gap", { { -40'000, 1'000 }, { -10'000, 300 }, { -2'000, 200 } }, 500, 2, 10'000, 50 },
        { "one hit 500 ms before", { { -500, 700 } }, 700, 1, 500, 700 },
        { "a hit 1,000 ms after", { { 1'000, 40 } }, 40, 1, 0, 40 },
        { "a hit 1,001 ms after", { { 1'001, 40 } }, 0, 0, std::nullopt, std::nullopt },
        { "the newest hit 15,001 ms before", { { -15'001, 40 } }, 0, 0, std::nullopt, std::nullopt },
        { "no hits at all", {}, 0, 0, std::nullopt, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        for (auto [offset, amount] : c.hits)
            sample(store, KILLER, DEATH + offset, amount);
        auto const recap = store.kda().build_death_recap(killer(), DEATH);
        // A killer without a usable hit still gets a recap, with zero damage and no duration or
        // rate.
        ASSERT_TRUE(recap);
        EXPECT_EQ(recap->at, DEATH);
        EXPECT_EQ(recap->damage, c.damage);
        EXPECT_EQ(recap->hits, c.count);
        EXPECT_EQ(recap->duration_ms, c.duration);
        EXPECT_EQ(recap->dps, c.dps);
        EXPECT_EQ(recap->skills.empty(), c.count == 0);
    }
}

TEST(DeathRecap, skills_are_summed_and_ordered_by_damage)
{
    DataStorage store;
    sample(store, KILLER, DEATH - 3'000, 100, SKILL_A);
    sample(store, KILLER, DEATH - 2'000, 300, SKILL_B);
    sample(store, KILLER, DEATH - 1'000, 200, SKILL_A);
    sample(store, KILLER, DEATH - 500, 50, 13'000'000);
    sample(store, KILLER, DEATH - 400, 50, 14'000'000);
    auto const recap = store.kda().build_death_recap(killer(), DEATH);
    ASSERT_TRUE(recap);
    // Skill A's 100 + 200 ties with B's single 300. A comes first because its newest hit, 1'000 ms
    // before the death, is met before B's at 2'000.
    std::vector<DeathRecapSkill> const expected {
        { SKILL_A, std::nullopt, 300, 2 },
        { SKILL_B, std::nullopt, 300, 1 },
        // Equal damages keep the order of first occurrence, newest first.
        { 14'000'000, std::nullopt, 50, 1 },
        { 13'000'000, std::nullopt, 50, 1 },
    };
    EXPECT_EQ(recap->skills, expected);
}

// The kill record wins where it has a value: its name is used over the profile's, and a legion in
// it replaces Dawn. The profile fills the rest, with class index 2 given as the key ranger.
TEST(DeathRecap, the_killer_comes_from_the_record_and_its_profile)
{
    DataStorage store;
    ActorProfile profile;
    profile.name = "Not Used";
    profile.legion = "Dawn";
    profile.level = 45;
    profile.gear_score = 2'500;
    profile.combat_power = 90'000;
    profile.abyss_grade = 3;
    profile.class_index = 2;
    store.profiles().merge_actor_info(KILLER, profile);

    auto recap = store.kda().build_death_recap(killer(), DEATH);
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->killer, (DeathRecapKiller { "Gale", 1'003, "Dawn", "ranger", 45, 2'500, 90'000, 3 }));

    KillerInfo with_legion = killer(KILLER);
    with_legion.legion = "Dusk";
    // The time moves on by a minute because the same killer reported again within ten seconds
    // would give no recap.
    recap = store.kda().build_death_recap(with_legion, DEATH + 60'000);
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->killer.legion, "Dusk");

    recap = store.kda().build_death_recap(killer(KILLER + 1), DEATH);
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->killer, (DeathRecapKiller { .name = "Gale", .server_id = 1'003 }));
}

TEST(DeathRecap, the_ten_strongest_other_attackers_assist)
{
    DataStorage store;
    for (EntityId i = 0; i < 12; ++i) {
        EntityId const attacker = 3'000 + i;
        ActorProfile profile;
        profile.name = "Helper" + std::to_string(i);
        profile.class_index = 5;
        store.profiles().merge_actor_info(attacker, profile);
        // Helper i totals 100 * (i + 1) + 1, from 101 for Helper0 to 1'201 for Helper11, so the
        // cut to ten drops Helper0 and Helper1 and leaves Helper2 last.
        sample(store, attacker, DEATH - 1'000, 100 * (i + 1));
        sample(store, attacker, DEATH - 500, 1);
    }
    auto const recap = store.kda().build_death_recap(killer(), DEATH);
    ASSERT_TRUE(recap);
    ASSERT_EQ(recap->assists.size(), 10u);
    EXPECT_EQ(recap->assists.front().name, "Helper11");
    EXPECT_EQ(recap->assists.front().damage, 1'201);
    EXPECT_EQ(recap->assists.front().hits, 2u);
    EXPECT_EQ(recap->assists.front().class_key, "cleric");
    EXPECT_EQ(recap->assists.back().name, "Helper2");
    // Building uses up the samples of all twelve attackers, including the two cut from the list,
    // so old hits cannot count towards a later death.
    test::core_of(store).with_death_recaps([](DeathRecapStore& recaps) { EXPECT_TRUE(recaps.samples().empty()); });
}

TEST(DeathRecap, who_is_never_an_assist)
{
    DataStorage store;
    test::StoreSetup(store).party_member("Mira");
    // A sample carries only an entity id; this profile's name is what ties 3'001 to the party
    // member Mira.
    ActorProfile member;
    member.name = "Mira";
    store.profiles().merge_actor_info(3'001, member);
    sample(store, 3'001, DEATH - 100, 1'000'000); // a party member, whatever its damage
    sample(store, 3'002, DEATH - 20'000, 500); // no recent run
    sample(store, 3'003, DEATH - 100, 0); // no damage
    sample(store, 3'004, DEATH - 100, 10); // no profile: an assist without a name
    auto const recap = store.kda().build_death_recap(killer(), DEATH);
    ASSERT_TRUE(recap);
    ASSERT_EQ(recap->assists.size(), 1u);
    EXPECT_EQ(recap->assists[0], (DeathRecapAssist { .damage = 10, .hits = 1 }));
}

TEST(DeathRecap, a_repeated_report_within_ten_seconds_gives_nothing)
{
    struct Case {
        char const* name;
        EntityId second_killer;
        std::int64_t second_at;
        std::size_t recaps;
    };
    // The window reaches both ways in time and holds for one killer only. At exactly 10'000 ms the
    // report counts as a new death.
    Case const cases[] = {
        { "same killer 5 s later", KILLER, DEATH + 5'000, 1 },
        { "same killer 5 s earlier", KILLER, DEATH - 5'000, 1 },
        { "same killer 10 s later", KILLER, DEATH + 10'000, 2 },
        { "another killer 5 s later", KILLER + 1, DEATH + 5'000, 2 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DataStorage store;
        for (auto [who, at] : { std::pair { KILLER, DEATH }, std::pair { c.second_killer, c.second_at } }) {
            if (auto recap = store.kda().build_death_recap(killer(who), at))
                store.kda().record_own_death(std::move(*recap));
        }
        EXPECT_EQ(store.kda().death_recaps_since(0).seq, c.recaps);
        auto const kda = store.kda().kda_since(0);
        ASSERT_TRUE(kda.entries);
        EXPECT_EQ(kda.entries->size(), c.recaps);
        // A repeat with an earlier time must not take over the entry, so the first report's time
        // and number stay.
        EXPECT_EQ(kda.entries->front(), (KdaEvent { .at = DEATH, .seq = 1, .kind = KdaKind::Death }));
    }
}

TEST(DeathRecap, the_log_keeps_twenty_and_keeps_counting)
{
    DataStorage store;
    for (std::int64_t i = 0; i < 21; ++i) {
        auto recap = store.kda().build_death_recap(killer(), DEATH + i * 60'000);
        ASSERT_TRUE(recap);
        store.kda().record_own_death(std::move(*recap));
    }
    auto const all = store.kda().death_recaps_since(0);
    EXPECT_EQ(all.seq, 21u);
    ASSERT_TRUE(all.entries);
    ASSERT_EQ(all.entries->size(), 20u);
    EXPECT_EQ(all.entries->front().at, DEATH + 60'000);
    // Sequence numbers keep growing after the oldest entry is dropped, so a reader that has seen
    // 20 gets just the 21st death, whatever the log has shed.
    auto const newest = store.kda().death_recaps_since(20);
    ASSERT_TRUE(newest.entries);
    ASSERT_EQ(newest.entries->size(), 1u);
    EXPECT_EQ(newest.entries->front().at, DEATH + 20 * 60'000);
    EXPECT_FALSE(store.kda().death_recaps_since(21).entries);
}

// A bound 1'000 ms past the latest time or 15'000 ms before the earliest does not fit in 64 bits,
// and signed overflow is undefined behaviour, so plain sums would not do here.
TEST(DeathRecap, survives_times_at_the_ends_of_the_range)
{
    constexpr auto LATEST = std::numeric_limits<std::int64_t>::max();
    constexpr auto EARLIEST = std::numeric_limits<std::int64_t>::min();
    DataStorage store;
    sample(store, KILLER, LATEST, 10);
    sample(store, KILLER + 1, LATEST - 1, 10);
    auto recap = store.kda().build_death_recap(killer(), LATEST);
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->hits, 1u);
    sample(store, KILLER, EARLIEST, 10);
    // The same killer's two deaths lie further apart than an int64 can hold, so a repeat check
    // cannot simply subtract their times.
    recap = store.kda().build_death_recap(killer(), EARLIEST);
    ASSERT_TRUE(recap);
    EXPECT_EQ(recap->duration_ms, 0);
}

}
}
