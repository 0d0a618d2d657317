#include "support/meter_snapshots.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/stagger/stagger_write.h"

#include "base/clock.h"
#include "data_files/job.h"
#include "ranks/rank_pools.h"
#include "json/json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace ky::test {

namespace {

using combat::EntityId;

constexpr int MAX_PLAYERS = 48;
// A player's hits: most steps one hit of BASE_AMOUNT to BASE_AMOUNT * 2.5, larger
// for later players, so the order mostly holds and sometimes changes.
constexpr std::uint32_t BASE_AMOUNT = 4'000;
constexpr std::uint32_t BOSS_SKILL = 3'100'010;
// Steps in one add phase: the add is up every other phase.
constexpr int ADD_PHASE_STEPS = 50;
constexpr int DEATH_EVERY_STEPS = 150;
// The boss's stagger gauge: a hit takes one point per STAGGER_PER_POINT of
// damage (at least one); a broken gauge refills after GAUGE_REFILL_STEPS.
constexpr std::uint32_t GAUGE_MAX = 4'000;
constexpr std::uint32_t STAGGER_PER_POINT = 2'500;
constexpr int GAUGE_REFILL_STEPS = 20;
// The DPS at which the pools place a row at the 100th percentile.
constexpr double TOP_DPS = 160'000.0;

// Names of several lengths and scripts, as a raid shows them.
constexpr std::array<char const*, 24> NAMES {
    "Lumen",
    "Aerin",
    "Kaelthas",
    "Mirabel",
    "Thorn",
    "Seraphine",
    "Volkov",
    "Isolde",
    "\xEC\x95\x84\xEB\xA6\xB0", // 아린
    "Brannoch",
    "Yuki",
    "Caspian",
    "Delphine",
    "Orrin",
    "Vesper",
    "Halvard",
    "\xEB\xB3\x84\xEB\xB9\x9B\xEA\xB8\xB0\xEC\x82\xAC", // 별빛기사
    "Nyx",
    "Rosalind",
    "Tamsin",
    "Eldric",
    "Wren",
    "Ophelia",
    "Zarek",
};

// The pools: every class of every boss has a pool; the percentile grows with the DPS.
class RaidPoolsV1 final : public ranks::PoolsV1 {
public:
    std::int64_t built_ms() const override { return RankPoolFigures::BUILT_MS; }
    std::uint32_t point_count() const override { return 101; }
    std::int32_t min_ranked() const override { return 10; }
    std::optional<ranks::PoolEntryRef> find_pool(std::int32_t, std::int32_t, std::uint8_t class_code) const override
    {
        return ranks::PoolEntryRef { class_code, RankPoolFigures::RESULTS };
    }
    std::optional<std::int32_t> percentile(ranks::PoolEntryRef, double value, std::int32_t, std::uint32_t) const override
    {
        return static_cast<std::int32_t>(std::clamp(std::floor(100.0 * value / TOP_DPS), 0.0, 100.0));
    }
};

class RaidPoolsV2 final : public ranks::PoolsV2 {
public:
    std::optional<ranks::Parse> parse_percentile(std::int32_t, std::int32_t, std::uint8_t, std::int64_t combat_power, double dps, double,
        double, std::int32_t) const override
    {
        // The reference DPS rises with combat power.
        double const typical = 60'000.0 + static_cast<double>(combat_power) / 10.0;
        ranks::Figures figures { combat_power, static_cast<std::int64_t>(typical), static_cast<std::int64_t>(typical * 1.25),
            static_cast<std::int64_t>(typical * 1.5) };
        auto pct = static_cast<std::int32_t>(std::clamp(std::floor(50.0 * dps / typical), 0.0, 100.0));
        return ranks::Parse { pct, RankPoolFigures::RESULTS_CP, RankPoolFigures::BUILT_MS, figures };
    }
};

class RaidPools final : public ranks::PoolSource {
public:
    std::shared_ptr<ranks::PoolsV1 const> pools_v1_for_server(std::uint16_t) const override { return m_v1; }
    std::shared_ptr<ranks::PoolsV2 const> pools_v2_for_server(std::uint16_t) const override { return m_v2; }

private:
    std::shared_ptr<ranks::PoolsV1 const> m_v1 = std::make_shared<RaidPoolsV1>();
    std::shared_ptr<ranks::PoolsV2 const> m_v2 = std::make_shared<RaidPoolsV2>();
};

// Damage dealers take the classes in turn; the last quarter are clerics and chanters.
data_files::Job job_of(int index, int players)
{
    if (index >= players - players / 4)
        return index % 2 == 0 ? data_files::Job::Cleric : data_files::Job::Chanter;
    return data_files::ALL_JOBS[static_cast<std::size_t>(index) % data_files::ALL_JOBS.size()];
}

std::uint32_t skill_of(data_files::Job job, std::uint32_t which) { return data_files::job_class_code(job) * 1'000'000u + (1 + which % 12) * 10'000u; }

}

std::string RaidSnapshots::player_name(int index)
{
    if (index >= 0 && static_cast<std::size_t>(index) < NAMES.size())
        return NAMES[static_cast<std::size_t>(index)];
    return fmt::format("Raider{}", index + 1);
}

RaidSnapshots::RaidSnapshots(RaidSnapshotOptions options)
    : m_options(std::move(options))
    , m_pools(std::make_shared<RaidPools>())
{
    m_options.players = std::clamp(m_options.players, 1, MAX_PLAYERS);
    m_options.step_ms = std::max<std::int64_t>(m_options.step_ms, 1);
    m_world.load_tables(R"({})", fmt::format(R"({{"{}": {{"name": "Veyros the Unbroken", "isBoss": true}}, "{}": "Frost Wraith"}})", BOSS_CODE, ADD_CODE));
    StoreSetup setup(*m_world.store);
    setup.mob(BOSS, BOSS_CODE).boss(BOSS).max_hp(BOSS, BOSS_MAX_HP).hp(BOSS, BOSS_MAX_HP).mob(ADD, ADD_CODE);
    setup.local(player(0)).local_name(player_name(0));
    for (int index = 0; index < m_options.players; ++index) {
        combat::RosterEntry entry;
        entry.combat_power = 380'000 + index * 4'100;
        entry.gear_score = 3'050 + index * 7;
        entry.party_slot = static_cast<std::uint8_t>(index);
        entry.class_index = data_files::job_index(job_of(index, m_options.players));
        setup.name(player(index), player_name(index)).player(player(index)).party_member(player_name(index), entry);
    }
    if (m_options.stagger)
        refill_gauge(START_MS);
    m_calculator = std::make_unique<combat::DpsCalculator>(m_world.store, m_world.skill_names, m_world.npc_table, m_world.ping_tracker, m_pools);
    m_calculator->set_target_mode(m_options.target_mode);
}

std::uint32_t RaidSnapshots::next_random()
{
    // A fixed linear congruential sequence: the same fight on every machine.
    m_random = m_random * 1'664'525u + 1'013'904'223u;
    return m_random >> 8;
}

void RaidSnapshots::step(int count)
{
    for (int n = 0; n < count; ++n) {
        std::int64_t const at = START_MS + static_cast<std::int64_t>(m_steps) * m_options.step_ms;
        int const players = m_options.players;
        bool const add_up = (m_steps / ADD_PHASE_STEPS) % 2 == 1;
        if (m_options.stagger && m_broken_step >= 0 && m_steps - m_broken_step >= GAUGE_REFILL_STEPS)
            refill_gauge(at);
        for (int index = 0; index < players; ++index) {
            // Most players hit on most steps; the first one on every step, so
            // the table's total changes with every update.
            if (index != 0 && next_random() % 100 >= 75)
                continue;
            data_files::Job const job = job_of(index, players);
            bool const healer = index >= players - players / 4;
            double scale = (healer ? 0.35 : 1.0) * (1.0 + 0.04 * index);
            if (m_options.rank_swing_steps > 0 && !healer) {
                double const turn = static_cast<double>(m_steps) / m_options.rank_swing_steps + static_cast<double>(index) / players;
                scale = 1.0 + 0.9 * std::sin(2.0 * std::numbers::pi * turn);
            }
            auto const amount = static_cast<std::uint32_t>(BASE_AMOUNT * scale * (1.0 + 1.5 * (next_random() % 1'000) / 1'000.0));
            EntityId const target = add_up && index % 3 == 1 ? ADD : BOSS;
            std::uint32_t const skill = skill_of(job, next_random());
            m_world.hit({ .attacker = player(index), .target = target, .skill = skill, .amount = amount, .at = at });
            if (target == BOSS) {
                m_boss_damage += amount;
                if (m_options.stagger)
                    take_stagger(player(index), skill, amount, at);
            }
            if (healer && m_steps % 3 == 0) {
                EntityId const healed = player(static_cast<int>(next_random() % static_cast<std::uint32_t>(players)));
                m_world.store->recording().record_heal(player(index), healed, skill_of(job, 7), 1'500 + next_random() % 2'500, false, at);
            }
        }
        if (m_steps % 5 == 0) {
            int const struck = static_cast<int>(next_random() % static_cast<std::uint32_t>(players));
            m_world.hit({ .attacker = BOSS, .target = player(struck), .skill = BOSS_SKILL, .amount = 6'000 + next_random() % 9'000, .at = at });
        }
        StoreSetup setup(*m_world.store);
        if (m_steps > 0 && m_steps % DEATH_EVERY_STEPS == 0)
            setup.death(player(1 + static_cast<int>(next_random() % static_cast<std::uint32_t>(std::max(players - 1, 1)))), at, at + 8'000);
        if (!m_boss_killed)
            setup.hp(BOSS, std::max<std::int64_t>(BOSS_MAX_HP - m_boss_damage, 1));
        ++m_steps;
    }
}

void RaidSnapshots::kill_boss()
{
    m_boss_killed = true;
    StoreSetup(*m_world.store).hp(BOSS, 0).killed(BOSS);
    // The killing blow: a hit is what tells the calculator that the store changed.
    std::int64_t const at = START_MS + static_cast<std::int64_t>(m_steps) * m_options.step_ms;
    m_world.hit({ .attacker = player(0), .target = BOSS, .skill = skill_of(job_of(0, m_options.players), 0), .amount = BASE_AMOUNT, .at = at });
    m_boss_damage += BASE_AMOUNT;
    ++m_steps;
}

void RaidSnapshots::set_target_mode(std::string const& mode)
{
    m_options.target_mode = mode;
    m_calculator->set_target_mode(mode);
}

combat::DpsSnapshot RaidSnapshots::snapshot()
{
    combat::DpsSnapshot snapshot = m_calculator->snapshot();
    if (m_options.parses)
        fill_rank_figures(snapshot);
    else {
        for (auto& [id, row] : snapshot.map) {
            row.parse.reset();
            row.parse_cp.reset();
        }
    }
    return snapshot;
}

nlohmann::json RaidSnapshots::payload() { return ky::json::to_value(snapshot()); }

std::string RaidSnapshots::text() { return ky::json::to_text(snapshot()); }

// The calculator's own rule (rows with damage and a class; a percentile only
// for a row with its share of the damage), for a boss that still lives.
void RaidSnapshots::fill_rank_figures(combat::DpsSnapshot& snapshot) const
{
    bool const given = std::any_of(snapshot.map.begin(), snapshot.map.end(), [](auto const& entry) { return entry.second.parse.has_value(); });
    if (given || snapshot.target_mob_code == 0)
        return;
    std::shared_ptr<ranks::PoolsV1 const> v1 = m_pools->pools_v1_for_server(0);
    std::shared_ptr<ranks::PoolsV2 const> v2 = m_pools->pools_v2_for_server(0);
    std::int32_t eligible = 0;
    double total = 0;
    for (auto const& [id, row] : snapshot.map) {
        eligible += !row.is_others && row.amount > 0 ? 1 : 0;
        total += row.amount;
    }
    double const threshold = eligible >= 11 ? 0.5 / eligible : 0.05;
    for (auto& [id, row] : snapshot.map) {
        std::optional<data_files::Job> job = data_files::job_from_korean_name(row.job);
        if (row.is_others || !(row.amount > 0) || !job)
            continue;
        std::uint8_t const class_code = data_files::job_class_code(*job);
        auto entry = v1->find_pool(snapshot.target_mob_code, snapshot.dungeon_id, class_code);
        ranks::Parse parse;
        if (total > 0 && row.amount / total >= threshold)
            parse.pct = v1->percentile(*entry, row.dps, v1->min_ranked(), v1->point_count());
        parse.n = entry->results;
        parse.built_ms = v1->built_ms();
        row.parse = parse;
        row.parse_cp = v2->parse_percentile(snapshot.target_mob_code, snapshot.dungeon_id, class_code, row.combat_power, row.dps, row.amount,
            total, eligible);
    }
}

// The hit waits on the boss's pending list and the gauge report that follows
// names it as the cause of the step, as the game's own hit and gauge messages do.
void RaidSnapshots::take_stagger(EntityId actor, std::uint32_t skill, std::uint32_t amount, std::int64_t at)
{
    if (m_broken_step >= 0 || m_boss_killed)
        return;
    combat::DataStorage& store = *m_world.store;
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    store.stagger().record_stagger_hit(BOSS, actor, skill, false);
    std::uint32_t const points = std::max(amount / STAGGER_PER_POINT, 1u);
    if (points >= m_gauge) {
        store.stagger().stagger_broken(BOSS);
        m_gauge = 0;
        m_broken_step = m_steps;
        return;
    }
    m_gauge -= points;
    store.stagger().stagger_gauge(BOSS, GAUGE_MAX, m_gauge, 0);
}

void RaidSnapshots::refill_gauge(std::int64_t at)
{
    ScopedReplayTime now(static_cast<std::uint64_t>(at));
    m_gauge = GAUGE_MAX;
    m_broken_step = -1;
    m_world.store->stagger().stagger_gauge(BOSS, GAUGE_MAX, GAUGE_MAX, 0);
}

}
