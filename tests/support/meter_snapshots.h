#pragma once

#include "combat/records/meter_snapshot.h"
#include "combat/views/dps_calculator.h"
#include "support/meter_fixture.h"

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

// Meter snapshots of a raid fight, made by the real DPS calculator from a store
// that the fight's hits, heals and deaths fill, for the page tests and the page
// benchmark. The fight moves on one step at a time so that the figures change
// with every update, as they do while the game's traffic comes in.
namespace ky::test {

struct RaidSnapshotOptions {
    // Players in the raid, 1 to 48. Player 0 is the local player; the last
    // quarter are healers; each player's class follows its index.
    int players { 24 };
    // The target mode the calculator is set to: "bossTargets", "allTargets", …
    std::string target_mode { "bossTargets" };
    // Rank figures on the rows: "parse" and "parseCp" ({pct, n, builtMs, fig}).
    bool parses { true };
    // Stagger on the rows and the boss's gauge.
    bool stagger { true };
    // The fight time one step adds.
    std::int64_t step_ms { 100 };
    // 0: each player keeps its pace, so the ranks settle. Otherwise the damage
    // dealers hit at the same mean pace, each swinging above and below it over
    // this many steps out of phase with the others, so that the rows keep
    // changing places all fight long as they do in a close raid.
    int rank_swing_steps { 0 };
};

// The figures the ranking pools give a row (the same for every row of a class).
struct RankPoolFigures {
    static constexpr std::uint32_t RESULTS = 1'500;
    static constexpr std::uint32_t RESULTS_CP = 900;
    static constexpr std::int64_t BUILT_MS = 1'759'900'000'000;
};

// The raid: a boss with HP, an add that every third player turns to on its
// steps, every player hitting on most steps with amounts that differ by player
// and step, healers healing, the boss hitting players back, and a player dying
// now and then. The figures depend only on the options and the steps taken.
//
// The calculator gives rank figures only for a killed boss; while the boss lives
// the rows get the same figures from the same pools here, after the calculator,
// so that a page sees parses all fight long. With `stagger` on, every hit on
// the boss also takes a step off its stagger gauge, named after the hit, so
// that the rows' stagger and the boss's gauge come from the store's tracker;
// the gauge breaks when it runs out and refills some steps later.
class RaidSnapshots {
public:
    static constexpr combat::EntityId BOSS = 7'001;
    static constexpr combat::EntityId ADD = 7'002;
    static constexpr std::uint32_t BOSS_CODE = 2'400'001;
    static constexpr std::uint32_t ADD_CODE = 2'400'002;
    static constexpr combat::EntityId FIRST_PLAYER = 1'001;
    static constexpr std::int64_t BOSS_MAX_HP = 600'000'000;
    static constexpr std::int64_t START_MS = 1'760'000'000'000;

    explicit RaidSnapshots(RaidSnapshotOptions options = {});

    RaidSnapshotOptions const& options() const { return m_options; }
    // The entity of player `index`, and its name.
    static combat::EntityId player(int index) { return FIRST_PLAYER + static_cast<combat::EntityId>(index); }
    static std::string player_name(int index);
    int steps() const { return m_steps; }

    // Moves the fight on by one step (or `count`).
    void step(int count = 1);
    // The boss dies to a last hit of the local player (one more step): its HP goes
    // to 0 and the calculator gives the rank figures.
    void kill_boss();
    void set_target_mode(std::string const& mode);

    // The snapshot now, through the calculator.
    combat::DpsSnapshot snapshot();
    // The same as the "dps-update" payload and as get_dps_snapshot's reply text.
    nlohmann::json payload();
    std::string text();

private:
    void fill_rank_figures(combat::DpsSnapshot& snapshot) const;
    void take_stagger(combat::EntityId actor, std::uint32_t skill, std::uint32_t amount, std::int64_t at);
    void refill_gauge(std::int64_t at);
    std::uint32_t next_random();

    RaidSnapshotOptions m_options;
    MeterWorld m_world;
    std::shared_ptr<ranks::PoolSource const> m_pools;
    std::unique_ptr<combat::DpsCalculator> m_calculator;
    int m_steps { 0 };
    std::int64_t m_boss_damage { 0 };
    bool m_boss_killed { false };
    std::uint32_t m_gauge { 0 }; // the boss's stagger gauge as last reported
    int m_broken_step { -1 }; // the step the gauge broke at; -1 while it holds
    std::uint32_t m_random { 20'261'214 };
};

}
