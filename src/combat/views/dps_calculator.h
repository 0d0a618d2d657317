#pragma once

#include "combat/records/buff_track.h"
#include "combat/records/details_context.h"
#include "combat/records/fight_record.h"
#include "combat/records/meter_snapshot.h"
#include "combat/records/target_details.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/fight_figures.h"
#include "combat/views/remembered_classes.h"
#include "combat/views/shown_target.h"
#include "ranks/rank_pools.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ky::i18n {
class SkillNames;
class NpcTable;
}

namespace ky::ranks {
class PoolSource;
}

namespace ky::combat {

class PingTracker;

// Which targets the meter adds up.
enum class TargetMode : std::uint8_t {
    BossTargets = 0,
    MostDamage = 1,
    MostRecent = 2,
    LastHitByMe = 3,
    AllTargets = 4,
    TrainTargets = 5,
};

std::string_view target_mode_name(TargetMode mode);
// Whole, case-sensitive match; any other text is LastHitByMe.
TargetMode target_mode_from_text(std::string_view text);

// What the open-world boss "Others" row remembers of one target.
struct WorldBossBaseline {
    std::int64_t first_ms { 0 };
    std::int64_t last_seen_ms { 0 };
    std::int64_t total_seen { 0 };
    std::int64_t baseline { 0 };
    std::int64_t observed { 0 };
};

// The targets the meter shows, as one snapshot chose them.
struct MeterSelection {
    EntityId chosen_id { 0 };
    HashSet<EntityId> chosen_set;
    std::string target_name;
    std::string mode_name;
};

// The time span of the shown fight, Unix ms; battle time in ms.
struct FightSpan {
    std::int64_t start { 0 };
    std::int64_t end { 0 };
    std::int64_t battle_time { 0 };
};

struct SnapshotCopies;

// What a meter snapshot is built from, read at one moment: the store's
// counters, the local player, what the party rows and the training limit
// read, and the calculator's own target mode, window and forgetting. While
// it reads equal, snapshot() hands back the same snapshot again.
struct MeterInputs {
    std::uint64_t generation { 0 };
    std::uint64_t names_generation { 0 };
    std::uint64_t combat_resets { 0 };
    std::uint64_t store_resets { 0 };
    bool party_recent { false };
    std::optional<EntityId> local_player;
    std::uint64_t party_generation { 0 };
    std::uint64_t zone_generation { 0 };
    std::uint64_t instance_generation { 0 };
    // Held, so that a roster sent later never takes this one's address.
    std::shared_ptr<supporters::SupporterRoster const> supporters;
    bool training_limited { false };
    bool train_limit_reached { false };
    TargetMode target_mode { TargetMode::BossTargets };
    std::int64_t window_ms { 0 };
    std::uint64_t forgotten { 0 };

    bool operator==(MeterInputs const&) const = default;
};

// The read side of the combat store: the meter's snapshot, its target modes and
// caches, and the fight details.
//
// Threads: the live calculator is used by one thread at a time under the
// application's mutex (the update loop, the snapshot command, the mode and reset
// commands). Temporary calculators for the detail commands belong to one job.
// No store lock is held across a computation: every copy takes its own. The
// calculator only reads the store; the target it shows it keeps itself
// (shown_target), and the commands change the store's train mode and clear it.
class DpsCalculator {
public:
    static constexpr std::int64_t DEFAULT_WINDOW_MS = 120'000;
    static constexpr EntityId OTHERS_ROW_ID = 89'999'999;
    static constexpr EntityId PARTY_ROW_BASE = 90'000'000;
    static constexpr std::size_t MAX_WORLD_BOSSES = 64;

    DpsCalculator(std::shared_ptr<DataStorage const> store, std::shared_ptr<i18n::SkillNames const> skill_names,
        std::shared_ptr<i18n::NpcTable const> npc_table, std::shared_ptr<PingTracker const> ping_tracker,
        std::shared_ptr<ranks::PoolSource const> rank_pools = nullptr);

    // The all-targets window from the setting's text; bad text leaves it.
    void apply_window_setting(std::string_view text);
    // Chooses the targets by the mode's name; the store's train mode is the
    // caller's to set.
    void set_target_mode(std::string_view text);
    // Forgets the shown target, the cached table, the fights handed over and
    // the world-boss baselines, as after the store was cleared; the store
    // itself is the caller's to clear.
    void forget_fight();

    DpsSnapshot snapshot();
    // The inputs of snapshot() as they read now. Only reads; the caller holds
    // the calculator's mutex.
    MeterInputs meter_inputs() const;
    TargetDetailsResponse skill_details(EntityId target, std::optional<std::vector<EntityId>> const& actor_ids, bool summary_only) const;
    // The buff lanes of the target's fight and the stagger windows of the span
    // its fight and those of `others` (the targets shown with it) cover; none
    // when the store has no record of the target.
    std::optional<FightBuffs> fight_buffs(EntityId target, std::vector<EntityId> const& others) const;
    // Every target the store holds with the damage per actor, and the actors' summaries,
    // from short read-locked copies of the store, naming `shown` (the live
    // meter's target, 0 for none) as current; never fails.
    DetailsContext details_context(EntityId shown) const;
    // The boss and training-dummy fights the store holds, as saved-fight records.
    // A fight that is over is handed over once; a long fight still going on is
    // handed over again on every call under the same id. `force` also hands over
    // short fights that may still be going on. Caller holds the calculator mutex.
    std::vector<FightRecord> snapshot_boss_fights(bool force);

    std::optional<std::string> remembered_class(std::string_view name) const;
    std::string target_name(EntityId target) const;
    bool fight_is_ours(TargetTotals const& target, PartyContext const& context, bool fallback) const;
    void add_party_rows(DpsSnapshot& snapshot) const;
    void rank_figures(DpsSnapshot& snapshot) const;

    TargetMode target_mode() const { return m_target_mode; }
    std::int64_t all_targets_window_ms() const { return m_all_targets_window_ms; }
    EntityId current_target_id() const { return m_shown_target->get(); }
    // The target the snapshots choose, for readers that must not wait for the
    // calculator's mutex; shared with them.
    std::shared_ptr<ShownTarget> const& shown_target() const { return m_shown_target; }
    bool has_cached_snapshot() const { return m_cached_snapshot.has_value(); }
    // How many snapshots it was asked for, cached ones included.
    std::uint64_t snapshots_built() const { return m_snapshots_built; }
    HashMap<EntityId, WorldBossBaseline> const& world_boss_baselines() const { return m_world_boss_baselines; }

private:
    static constexpr std::uint64_t NO_CACHE = ~std::uint64_t { 0 };

    // The figures rank_figures gave each row last time, with what they were
    // computed from. A killed boss's rows stand still while the meter keeps
    // showing them and other hits rebuild the snapshot; ranking a row costs two
    // percentile searches and the curve's logarithms, so a row whose inputs are
    // unchanged takes its figures from here.
    struct RankedRow {
        std::uint8_t class_code { 0 };
        double dps { 0 };
        double amount { 0 };
        std::int64_t combat_power { 0 };
        std::optional<ranks::Parse> parse;
        std::optional<ranks::Parse> parse_cp;
    };
    struct RankCache {
        std::shared_ptr<ranks::PoolsV1 const> v1;
        std::shared_ptr<ranks::PoolsV2 const> v2;
        std::int32_t mob_code { 0 };
        std::int32_t dungeon_id { 0 };
        std::int32_t eligible { 0 };
        double total { 0 };
        // Not a seeded map: taking a seed here would move the seeds of the maps
        // made after it, and with them the order of the rows as written.
        std::unordered_map<std::int32_t, RankedRow> rows;
    };

    void add_missing_party_members(DpsSnapshot& snapshot) const;
    void mark_supporters(DpsSnapshot& snapshot) const;
    MeterSelection choose(SnapshotCopies const& copies, std::optional<EntityId> local) const;
    // The accepted boss candidate hit last; none when no boss fight is ours.
    std::optional<EntityId> boss_target(SnapshotCopies const& copies) const;
    // Fills "map", "battleTime", "targetTotalDamage" (and the killed-target HP).
    void build_rows(DpsSnapshot& snapshot, MeterSelection const& selection, FightSpan const& span, SnapshotCopies const& copies,
        std::optional<EntityId> local);

    std::shared_ptr<DataStorage const> m_store;
    std::shared_ptr<i18n::SkillNames const> m_skill_names;
    std::shared_ptr<i18n::NpcTable const> m_npc_table;
    std::shared_ptr<PingTracker const> m_ping_tracker;
    std::shared_ptr<ranks::PoolSource const> m_rank_pools; // may be null: no pools loaded
    std::optional<DpsSnapshot> m_cached_snapshot;
    std::optional<EntityId> m_seen_local_player;
    std::uint64_t m_cache_generation { NO_CACHE };
    // A name that arrives between hits shows at the next snapshot.
    std::uint64_t m_cache_names_generation { 0 };
    std::uint64_t m_cache_reset_count { 0 };
    // The store's clearings seen so far; one more drops every cache.
    std::uint64_t m_seen_store_resets { 0 };
    bool m_cache_party_recent { false };
    RememberedClasses m_classes;
    HashMap<EntityId, WorldBossBaseline> m_world_boss_baselines;
    HashMap<EntityId, std::int64_t> m_snapshotted;
    std::int64_t m_all_targets_window_ms { DEFAULT_WINDOW_MS };
    // Shared with the application's readers and its reset listener.
    std::shared_ptr<ShownTarget> m_shown_target { std::make_shared<ShownTarget>() };
    TargetMode m_target_mode { TargetMode::BossTargets };
    // How many times forget_fight ran.
    std::uint64_t m_forgotten { 0 };
    std::uint64_t m_snapshots_built { 0 };
    // rank_figures is a const reader that any holder of the calculator may call.
    mutable std::mutex m_rank_cache_mutex;
    mutable RankCache m_rank_cache; // guarded by m_rank_cache_mutex
};

}
