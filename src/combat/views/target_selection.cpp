#include "combat/views/snapshot_copies.h"
#include "i18n/npc_table.h"

#include <algorithm>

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

MeterSelection DpsCalculator::choose(SnapshotCopies const& copies, std::optional<EntityId> local) const
{
    MeterSelection selection;
    selection.mode_name = std::string(target_mode_name(m_target_mode));
    auto choose_one = [&](EntityId id) {
        selection.chosen_id = id;
        selection.chosen_set.insert(id);
        selection.target_name = target_name(id);
    };
    // The target with the largest key; on equal keys the later one in the walk.
    auto latest_by = [&](auto key) {
        TargetTotals const* best = nullptr;
        for (auto const& [id, totals] : copies.targets) {
            if (best == nullptr || key(totals) >= key(*best))
                best = &totals;
        }
        if (best != nullptr)
            choose_one(best->target);
    };
    auto by_last_hit = [](TargetTotals const& t) { return t.last_ms; };

    switch (m_target_mode) {
    case TargetMode::BossTargets: {
        PartyContext context = combat::acceptance_context(*m_store);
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
        if (best != nullptr)
            choose_one(best->target);
        break;
    }
    case TargetMode::MostDamage:
        latest_by([](TargetTotals const& t) { return t.total; });
        break;
    case TargetMode::MostRecent:
        latest_by(by_last_hit);
        break;
    case TargetMode::LastHitByMe: {
        std::optional<HashSet<EntityId>> mine = combat::local_and_summons(*m_store, copies.owners);
        if (!mine) {
            latest_by(by_last_hit);
            break;
        }
        std::optional<std::pair<EntityId, std::int64_t>> best;
        for (auto const& [id, totals] : copies.targets) {
            for (ActorTotals const& actor : totals.actors) {
                if (!mine->contains(combat::root_owner(actor.actor, copies.owners)))
                    continue;
                if (!best || actor.last_ms > best->second)
                    best = std::pair { id, actor.last_ms };
            }
        }
        if (best)
            choose_one(best->first);
        break;
    }
    case TargetMode::AllTargets: {
        std::int64_t newest = 0;
        bool any = false;
        for (auto const& [id, totals] : copies.targets) {
            newest = any ? std::max(newest, totals.last_ms) : totals.last_ms;
            any = true;
        }
        std::int64_t bound = saturating_sub(newest, m_all_targets_window_ms);
        for (auto const& [id, totals] : copies.targets) {
            if (totals.last_ms >= bound)
                selection.chosen_set.insert(id);
        }
        selection.target_name = "All Targets";
        break;
    }
    case TargetMode::TrainTargets:
        for (auto const& [id, totals] : copies.targets) {
            auto code = copies.mob_codes.find(id);
            bool dummy = code != copies.mob_codes.end() ? is_dummy_code(*m_npc_table, code->second) : m_store->is_hp_restored(id);
            if (dummy)
                selection.chosen_set.insert(id);
        }
        selection.target_name = "Train";
        break;
    }
    (void)local;
    return selection;
}

DpsSnapshot DpsCalculator::snapshot()
{
    // 1. The store's reset request.
    if (m_store->take_reset_pending())
        drop_caches_for_store_reset();

    // 2. The local player.
    std::optional<EntityId> local = m_store->read([](StorageState const& state) { return state.identity.local_player(); });
    if (local != m_seen_local_player) {
        m_seen_local_player = local;
        m_cache_generation = NO_CACHE;
    }

    // 3. The cache.
    MeterKeys keys = m_store->meter_keys();
    if (m_cached_snapshot && keys.generation == m_cache_generation && keys.combat_resets == m_cache_reset_count
        && keys.party_recent == m_cache_party_recent) {
        DpsSnapshot reply = *m_cached_snapshot;
        add_party_rows(reply);
        return reply;
    }
    m_cache_generation = keys.generation;
    m_cache_reset_count = keys.combat_resets;
    m_cache_party_recent = keys.party_recent;

    // 4. Copies.
    SnapshotCopies copies;
    copies.targets = m_store->target_totals();
    m_store->read([&](StorageState const& state) {
        copies.nicknames = NicknameMap(state.entities.nicknames.begin(), state.entities.nicknames.end());
        copies.owners = OwnerMap(state.entities.owners.begin(), state.entities.owners.end());
        copies.dungeon = state.zones.current_dungeon_id;
        copies.mob_codes = HashMap<EntityId, std::uint32_t>(state.entities.mob_codes.begin(), state.entities.mob_codes.end());
    });
    DpsSnapshot result = DpsSnapshot::empty();
    if (local)
        result.local_player_id = *local;
    result.dungeon_id = copies.dungeon;

    // 5. - 6. The choice and the header.
    MeterSelection selection = choose(copies, local);
    result.target_name = selection.target_name;
    result.target_mode = selection.mode_name;
    result.target_id = static_cast<std::int32_t>(selection.chosen_id);
    m_current_target_id = selection.chosen_id;
    for (EntityId id : selection.chosen_set)
        result.detail_target_ids.push_back(static_cast<std::int32_t>(id));
    std::sort(result.detail_target_ids.begin(), result.detail_target_ids.end());
    m_store->set_current_target(selection.chosen_id);

    // 7. The target's figures.
    if (selection.chosen_id != 0) {
        EntityId id = selection.chosen_id;
        result.target_max_hp = m_store->max_hp_of(id).value_or(0);
        result.target_current_hp = m_store->current_hp_of(id).value_or(-1);
        result.target_stagger_pct = m_store->stagger_percent(id).value_or(-1.0);
        if (auto code = copies.mob_codes.find(id); code != copies.mob_codes.end()) {
            result.target_is_boss = is_boss_code(*m_npc_table, code->second) && !is_dummy_code(*m_npc_table, code->second);
            result.target_mob_code = static_cast<std::int32_t>(code->second);
        }
    }
    result.train_limit_reached = m_store->train_state();

    // 8. The fight span.
    FightSpan span;
    bool any = false;
    for (EntityId id : selection.chosen_set) {
        auto found = copies.targets.find(id);
        if (found == copies.targets.end())
            continue;
        TargetTotals const& totals = found->second;
        span.battle_time = std::max(span.battle_time, std::max<std::int64_t>(saturating_sub(totals.last_ms, totals.first_ms), 0));
        span.start = any ? std::min(span.start, totals.first_ms) : totals.first_ms;
        span.end = any ? std::max(span.end, totals.last_ms) : totals.last_ms;
        any = true;
    }

    // 9. Nobody damaged the chosen targets: keep the last table on screen.
    bool damaged = std::any_of(selection.chosen_set.begin(), selection.chosen_set.end(), [&](EntityId id) {
        auto found = copies.targets.find(id);
        return found != copies.targets.end() && !found->second.actors.empty();
    });
    if (!damaged) {
        if (m_cached_snapshot) {
            DpsSnapshot& kept = *m_cached_snapshot;
            kept.target_name = result.target_name;
            kept.target_mode = result.target_mode;
            kept.target_id = result.target_id;
            kept.target_max_hp = result.target_max_hp;
            kept.target_current_hp = result.target_current_hp;
            kept.target_stagger_pct = result.target_stagger_pct;
            kept.target_is_boss = result.target_is_boss;
            kept.train_limit_reached = result.train_limit_reached;
            kept.target_mob_code = result.target_mob_code;
            kept.dungeon_id = result.dungeon_id;
            kept.target_total_damage = 0;
            DpsSnapshot reply = kept;
            add_party_rows(reply);
            return reply;
        }
    } else {
        // 10. - 11. Rows and totals.
        build_rows(result, selection, span, copies, local);
    }

    // 12.
    m_cached_snapshot = result;
    add_party_rows(result);
    return result;
}

}
