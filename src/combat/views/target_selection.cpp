#include "combat/store/hp/hp_read.h"
#include "combat/store/stagger/stagger_read.h"
#include "combat/store/targets/targets_read.h"
#include "combat/store/training/training_read.h"
#include "combat/store/zones/zones_read.h"
#include "combat/views/snapshot_copies.h"
#include "i18n/npc_table.h"

#include <algorithm>
#include <utility>

// The meter's snapshot: the store's reset request, the cache, the choice of the
// shown target(s) for each mode, the target's figures and the fight span. The
// rows come from meter_rows.cpp, the party rows from party_rows.cpp.

namespace ky::combat {

namespace {

bool is_boss_code(i18n::NpcTable const& table, std::uint32_t code)
{
    return table.is_boss(static_cast<std::int32_t>(code));
}

bool is_dummy_code(i18n::NpcTable const& table, std::uint32_t code)
{
    return table.is_dummy(static_cast<std::int32_t>(code));
}

}

namespace {

// The target with the largest key; on equal keys the later one in the walk.
template<typename Key>
std::optional<EntityId> largest_by(TargetTotalsMap const& targets, Key key)
{
    TargetTotals const* best = nullptr;
    for (auto const& [id, totals] : targets) {
        if (best == nullptr || key(totals) >= key(*best))
            best = &totals;
    }
    return best == nullptr ? std::nullopt : std::optional<EntityId>(best->target);
}

std::int64_t last_hit(TargetTotals const& totals) { return totals.last_ms; }

// The target that one of `mine` (or a summon of theirs) hit last; on equal times
// the first one met keeps it.
std::optional<EntityId> last_hit_by(TargetTotalsMap const& targets, HashSet<EntityId> const& mine, OwnerMap const& owners)
{
    std::optional<std::pair<EntityId, std::int64_t>> best;
    for (auto const& [id, totals] : targets) {
        for (ActorTotals const& actor : totals.actors) {
            if (!mine.contains(root_owner(actor.actor, owners)))
                continue;
            if (!best || actor.last_ms > best->second)
                best = std::pair { id, actor.last_ms };
        }
    }
    return best ? std::optional<EntityId>(best->first) : std::nullopt;
}

// Every target hit within the window before the newest hit, the bound included.
HashSet<EntityId> hit_within(TargetTotalsMap const& targets, std::int64_t window_ms)
{
    std::optional<std::int64_t> newest;
    for (auto const& [id, totals] : targets)
        newest = std::max(newest.value_or(totals.last_ms), totals.last_ms);
    std::int64_t bound = saturating_sub(newest.value_or(0), window_ms);
    HashSet<EntityId> chosen;
    for (auto const& [id, totals] : targets) {
        if (totals.last_ms >= bound)
            chosen.insert(id);
    }
    return chosen;
}

// The training dummies: by the NPC table where the target has a mob code, else
// by the store's own dummy detection.
HashSet<EntityId> training_dummies(SnapshotCopies const& copies, DataStorage const& store, i18n::NpcTable const& npc_table)
{
    HashSet<EntityId> chosen;
    for (auto const& [id, totals] : copies.targets) {
        auto code = copies.mob_codes.find(id);
        if (code != copies.mob_codes.end() ? is_dummy_code(npc_table, code->second) : store.hp().is_hp_restored(id))
            chosen.insert(id);
    }
    return chosen;
}

}

std::optional<EntityId> DpsCalculator::boss_target(SnapshotCopies const& copies) const
{
    PartyContext context = acceptance_context(*m_store);
    TargetTotals const* best = nullptr;
    for (auto const& [id, totals] : copies.targets) {
        auto code = copies.mob_codes.find(id);
        if (code == copies.mob_codes.end() || !is_boss_code(*m_npc_table, code->second))
            continue;
        if (!fight_is_ours(totals, context, false))
            continue;
        if (best == nullptr || totals.last_ms >= best->last_ms)
            best = &totals;
    }
    return best == nullptr ? std::nullopt : std::optional<EntityId>(best->target);
}

MeterSelection DpsCalculator::choose(SnapshotCopies const& copies, std::optional<EntityId> local) const
{
    MeterSelection selection;
    selection.mode_name = std::string(target_mode_name(m_target_mode));
    std::optional<EntityId> one;
    switch (m_target_mode) {
    case TargetMode::BossTargets:
        one = boss_target(copies);
        break;
    case TargetMode::MostDamage:
        one = largest_by(copies.targets, [](TargetTotals const& t) { return t.total; });
        break;
    case TargetMode::MostRecent:
        one = largest_by(copies.targets, last_hit);
        break;
    case TargetMode::LastHitByMe:
        if (std::optional<HashSet<EntityId>> mine = local_and_summons(local, copies.owners))
            one = last_hit_by(copies.targets, *mine, copies.owners);
        else
            one = largest_by(copies.targets, last_hit);
        break;
    case TargetMode::AllTargets:
        selection.chosen_set = hit_within(copies.targets, m_all_targets_window_ms);
        selection.target_name = "All Targets";
        break;
    case TargetMode::TrainTargets:
        selection.chosen_set = training_dummies(copies, *m_store, *m_npc_table);
        selection.target_name = "Train";
        break;
    }
    if (one) {
        selection.chosen_id = *one;
        selection.chosen_set.insert(*one);
        selection.target_name = target_name(*one);
    }
    return selection;
}

namespace {

SnapshotCopies copy_snapshot(DataStorage const& store)
{
    SnapshotCopies copies;
    copies.targets = store.targets().target_totals();
    store.read([&](StorageState const& state) {
        copies.nicknames = NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end());
        copies.owners = OwnerMap(state.entities.owners.begin(), state.entities.owners.end());
        copies.dungeon = state.zones.current_dungeon_id;
        copies.mob_codes = HashMap<EntityId, std::uint32_t>(state.entities.mob_codes.begin(), state.entities.mob_codes.end());
    });
    return copies;
}

void show_selection(DpsSnapshot& snapshot, MeterSelection const& selection)
{
    snapshot.target_name = selection.target_name;
    snapshot.target_mode = selection.mode_name;
    snapshot.target_id = static_cast<std::int32_t>(selection.chosen_id);
    for (EntityId id : selection.chosen_set)
        snapshot.detail_target_ids.push_back(static_cast<std::int32_t>(id));
    std::sort(snapshot.detail_target_ids.begin(), snapshot.detail_target_ids.end());
}

// The HP, stagger and NPC figures of the one chosen target.
void show_target_figures(DpsSnapshot& snapshot, EntityId target, SnapshotCopies const& copies, DataStorage const& store,
    i18n::NpcTable const& npc_table)
{
    snapshot.target_max_hp = store.hp().max_hp_of(target).value_or(0);
    snapshot.target_current_hp = store.hp().current_hp_of(target).value_or(-1);
    snapshot.target_stagger_pct = store.stagger().stagger_percent(target).value_or(-1.0);
    if (auto code = copies.mob_codes.find(target); code != copies.mob_codes.end()) {
        snapshot.target_is_boss = is_boss_code(npc_table, code->second) && !is_dummy_code(npc_table, code->second);
        snapshot.target_mob_code = static_cast<std::int32_t>(code->second);
    }
}

// The longest single target's length (not the union of their spans), from the
// earliest first hit to the latest last hit.
FightSpan fight_span(HashSet<EntityId> const& chosen, TargetTotalsMap const& targets)
{
    FightSpan span;
    bool any = false;
    for (EntityId id : chosen) {
        auto found = targets.find(id);
        if (found == targets.end())
            continue;
        TargetTotals const& totals = found->second;
        span.battle_time = std::max(span.battle_time, std::max<std::int64_t>(saturating_sub(totals.last_ms, totals.first_ms), 0));
        span.start = any ? std::min(span.start, totals.first_ms) : totals.first_ms;
        span.end = any ? std::max(span.end, totals.last_ms) : totals.last_ms;
        any = true;
    }
    return span;
}

bool anyone_damaged(HashSet<EntityId> const& chosen, TargetTotalsMap const& targets)
{
    return std::any_of(chosen.begin(), chosen.end(), [&](EntityId id) {
        auto found = targets.find(id);
        return found != targets.end() && !found->second.actors.empty();
    });
}

// The last table stays on screen under the newly chosen target's header while
// nobody has damaged that target yet.
void show_new_target_over(DpsSnapshot& kept, DpsSnapshot const& fresh)
{
    kept.target_name = fresh.target_name;
    kept.target_mode = fresh.target_mode;
    kept.target_id = fresh.target_id;
    kept.target_max_hp = fresh.target_max_hp;
    kept.target_current_hp = fresh.target_current_hp;
    kept.target_stagger_pct = fresh.target_stagger_pct;
    kept.target_is_boss = fresh.target_is_boss;
    kept.train_limit_reached = fresh.train_limit_reached;
    kept.target_mob_code = fresh.target_mob_code;
    kept.dungeon_id = fresh.dungeon_id;
    kept.target_total_damage = 0;
}

}

DpsSnapshot DpsCalculator::snapshot()
{
    m_snapshots_built += 1;
    // A store that cleared itself since the last snapshot leaves nothing of
    // the fight shown before.
    if (std::uint64_t resets = m_store->store_resets(); resets != m_seen_store_resets) {
        m_seen_store_resets = resets;
        forget_fight();
    }
    std::optional<EntityId> local = m_store->read([](StorageState const& state) { return state.identity.local_player(); });
    if (local != m_seen_local_player) {
        m_seen_local_player = local;
        m_cache_generation = NO_CACHE;
    }

    // While the store's data, resets and party state stand still, the cached
    // table serves with fresh party rows.
    MeterKeys keys = m_store->targets().meter_keys();
    if (m_cached_snapshot && keys.generation == m_cache_generation && keys.names_generation == m_cache_names_generation
        && keys.combat_resets == m_cache_reset_count && keys.party_recent == m_cache_party_recent) {
        DpsSnapshot reply = *m_cached_snapshot;
        // An attempt's time runs out with no hit, so no key moves: the flag is
        // read afresh, as a built snapshot reads it.
        reply.train_limit_reached = m_store->training().train_limit_reached();
        add_party_rows(reply);
        return reply;
    }
    m_cache_generation = keys.generation;
    m_cache_names_generation = keys.names_generation;
    m_cache_reset_count = keys.combat_resets;
    m_cache_party_recent = keys.party_recent;

    SnapshotCopies copies = copy_snapshot(*m_store);
    DpsSnapshot result = DpsSnapshot::empty();
    if (local)
        result.local_player_id = *local;
    result.dungeon_id = copies.dungeon;
    MeterSelection selection = choose(copies, local);
    show_selection(result, selection);
    m_shown_target->set(selection.chosen_id);
    if (selection.chosen_id != 0)
        show_target_figures(result, selection.chosen_id, copies, *m_store, *m_npc_table);
    result.train_limit_reached = m_store->training().train_limit_reached();

    if (anyone_damaged(selection.chosen_set, copies.targets)) {
        build_rows(result, selection, fight_span(selection.chosen_set, copies.targets), copies, local);
    } else if (m_cached_snapshot) {
        show_new_target_over(*m_cached_snapshot, result);
        DpsSnapshot reply = *m_cached_snapshot;
        add_party_rows(reply);
        return reply;
    }
    // The cache never holds party rows: every reply gets fresh ones.
    m_cached_snapshot = result;
    add_party_rows(result);
    return result;
}

MeterInputs DpsCalculator::meter_inputs() const
{
    MeterInputs inputs;
    inputs.store_resets = m_store->store_resets();
    MeterKeys keys = m_store->targets().meter_keys();
    inputs.generation = keys.generation;
    inputs.names_generation = keys.names_generation;
    inputs.combat_resets = keys.combat_resets;
    inputs.party_recent = keys.party_recent;
    PageGenerations pages = m_store->zones().page_generations();
    inputs.party_generation = pages.party;
    inputs.zone_generation = pages.zone;
    inputs.instance_generation = pages.instance;
    m_store->read([&](StorageState const& state) {
        inputs.local_player = state.identity.local_player();
        inputs.supporters = state.party.supporters;
        inputs.training_limited = state.training.limited();
    });
    inputs.train_limit_reached = m_store->training().train_limit_reached();
    inputs.target_mode = m_target_mode;
    inputs.window_ms = m_all_targets_window_ms;
    inputs.forgotten = m_forgotten;
    return inputs;
}

}
