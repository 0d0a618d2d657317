/*
 * Completes a snapshot whose map already holds the fight's rows. DpsCalculator::add_party_rows
 * calls the steps in order: missing members are added first, so that their rows get the supporter
 * and meter-user marks too, and the rank figures come last. These are worked out only for a killed
 * target, and a cache behind its own mutex lets a row with unchanged figures reuse its earlier
 * result.
 */
#include "combat/store/entities/entities_read.h"
#include "combat/store/kda/kda_read.h"
#include "combat/store/party/party_read.h"
#include "combat/store/servers/servers_read.h"
#include "combat/store/zones/zones_read.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/meter_rows.h"
#include "data_files/job.h"
#include "ranks/rank_pools.h"

#include <algorithm>
#include <mutex>
#include <utility>

// The last step of every meter snapshot: the page counters, a row for each party
// member who has none yet, the supporter and meter-user marks and the rank figures.

namespace ky::combat {

namespace {

std::string trimmed_copy(std::string_view text) { return std::string(trimmed_name(text)); }

}

void DpsCalculator::add_party_rows(DpsSnapshot& snapshot) const
{
    PageGenerations generations = m_store->zones().page_generations();
    snapshot.party_generation = generations.party;
    snapshot.zone_generation = generations.zone;
    snapshot.instance_generation = generations.instance;
    // No party rows while training against a time limit.
    bool training = m_target_mode == TargetMode::TrainTargets
        && m_store->read([](StorageState const& state) { return state.training.mode && state.training.time_limit_ms > 0; });
    // Members are filled in only after a recent join; the marks and rank figures below do not
    // depend on this test.
    if (m_store->party().party_joined_recently() && !training)
        add_missing_party_members(snapshot);
    mark_supporters(snapshot);
    rank_figures(snapshot);
}

void DpsCalculator::add_missing_party_members(DpsSnapshot& snapshot) const
{
    // The roster is copied out, so the loop below can ask the store for entities outside this read
    // callback.
    auto roster = m_store->read(
        [](StorageState const& state) { return std::vector<std::pair<std::string, RosterEntry>>(state.party.roster.begin(), state.party.roster.end()); });
    HashSet<std::string> row_names;
    for (auto const& [id, row] : snapshot.map)
        row_names.insert(trimmed_copy(row.nickname));
    for (auto const& [name, entry] : roster) {
        // Both sides are trimmed, so a name that differs only in outer spaces does not get a
        // second row.
        if (row_names.contains(trimmed_copy(name)))
            continue;
        // The member's entity when it has no row yet, else a row of the party slot.
        std::optional<EntityId> entity = m_store->entities().entity_of_name(name);
        // The entity id is used only while its key is free. Otherwise the slot, capped at 64, is
        // combined with PARTY_ROW_BASE: slot 3 gives PARTY_ROW_BASE | 3, and slot 70 counts as 64.
        // If that key is taken as well, the member is skipped.
        EntityId id = entity && !snapshot.map.contains(static_cast<std::int32_t>(*entity))
            ? *entity
            : PARTY_ROW_BASE | std::min<std::uint32_t>(entry.party_slot, 64);
        auto key = static_cast<std::int32_t>(id);
        if (snapshot.map.contains(key))
            continue;
        MeterRow row;
        row.nickname = name;
        std::string_view korean = korean_class_name(entry.class_index);
        // The roster's class comes first, then the class remembered for the name. The row's amount
        // is left unset here, as the member has no counted damage.
        row.job = !korean.empty() ? std::string(korean) : remembered_class(name).value_or("Unknown");
        row.combat_power = entry.combat_power;
        row.gear_score = entry.gear_score;
        snapshot.map.emplace(key, std::move(row));
    }
}

// Supporters and players who use this meter are marked only while the
// supporter roster lists anyone.
void DpsCalculator::mark_supporters(DpsSnapshot& snapshot) const
{
    auto supporters = m_store->read([](StorageState const& state) { return state.party.supporters; });
    // Returning here leaves both marks on each row as they were, the meter-user mark included.
    if (!supporters || supporters->empty())
        return;
    std::uint16_t own_server = m_store->servers().own_server_with_fallback();
    auto accounts = m_store->read([](StorageState const& state) {
        HashMap<std::string, std::uint64_t> found;
        for (auto const& [name, entry] : state.party.roster)
            found.emplace(name, entry.account_id);
        return found;
    });
    for (auto& [id, row] : snapshot.map) {
        std::string name = trimmed_copy(row.nickname);
        if (name.empty())
            continue;
        auto account = accounts.find(name);
        std::uint16_t server = m_store->servers().server_of_name(name);
        // An account of 0 stands for a name that the roster does not list, and the own server
        // stands in when none is known for the name.
        row.is_supporter = supporters->contains(name, account == accounts.end() ? 0 : account->second, server != 0 ? server : own_server);
    }
    auto users = m_store->read([](StorageState const& state) { return state.party.meter_users; });
    if (!users.empty() && !snapshot.map.empty()) {
        for (auto& [id, row] : snapshot.map)
            row.uses_kyrdane = users.contains(trimmed_copy(row.nickname));
    }
}

void DpsCalculator::rank_figures(DpsSnapshot& snapshot) const
{
    // Without a target, a mob code or a recorded kill, the rows keep the rank fields they came
    // with.
    if (snapshot.target_mob_code == 0 || snapshot.target_id == 0 || !m_store->kda().is_killed(static_cast<EntityId>(snapshot.target_id)))
        return;
    if (!m_rank_pools)
        return;
    std::uint16_t server = m_store->read([](StorageState const& state) { return state.identity.own_server; });
    std::shared_ptr<ranks::PoolsV1 const> v1 = m_rank_pools->pools_v1_for_server(server);
    std::shared_ptr<ranks::PoolsV2 const> v2 = m_rank_pools->pools_v2_for_server(server);
    if (!v1 && !v2)
        return;
    std::int32_t eligible = 0;
    double total = 0;
    for (auto const& [id, row] : snapshot.map) {
        // The "Others" row is not counted as a player, but its amount does go into the total that
        // the shares are measured against.
        if (!row.is_others && row.amount > 0)
            eligible += 1;
        total += row.amount;
    }
    // The smallest share of the damage that earns a percentile. Up to 10 players it is 5 percent;
    // from 11 on it is half of an even share, so 20 players give 0.5 / 20 = 2.5 percent.
    double threshold = eligible >= 11 ? 0.5 / eligible : 0.05;
    // The method is const but writes to the shared cache, so the lock is held until the last row
    // is done.
    std::lock_guard lock(m_rank_cache_mutex);
    RankCache& cache = m_rank_cache;
    // These values affect the result of every row, so a change in one of them empties the cache.
    // The pools are compared by pointer; the cache holds them alive, so new pools cannot reappear
    // at an old address.
    if (cache.v1 != v1 || cache.v2 != v2 || cache.mob_code != snapshot.target_mob_code || cache.dungeon_id != snapshot.dungeon_id
        || cache.eligible != eligible || cache.total != total) {
        cache = RankCache { .v1 = v1, .v2 = v2, .mob_code = snapshot.target_mob_code, .dungeon_id = snapshot.dungeon_id, .eligible = eligible, .total = total, .rows = {} };
    }
    for (auto& [id, row] : snapshot.map) {
        std::optional<data_files::Job> job = data_files::job_from_korean_name(row.job);
        if (row.is_others || !(row.amount > 0) || !job) {
            row.parse.reset();
            row.parse_cp.reset();
            continue;
        }
        std::uint8_t class_code = data_files::job_class_code(*job);
        auto cached = cache.rows.find(id);
        // The id alone is not enough, since the row's own figures feed the percentiles. The
        // comparison is exact, so the smallest change in dps leads to a new calculation.
        if (cached != cache.rows.end() && cached->second.class_code == class_code && cached->second.dps == row.dps
            && cached->second.amount == row.amount && cached->second.combat_power == row.combat_power) {
            row.parse = cached->second.parse;
            row.parse_cp = cached->second.parse_cp;
            continue;
        }
        row.parse.reset();
        if (v1) {
            if (std::optional<ranks::PoolEntryRef> entry = v1->find_pool(snapshot.target_mob_code, snapshot.dungeon_id, class_code)) {
                ranks::Parse parse;
                // Below the threshold only pct is left as a new Parse has it; the result count and
                // build time are still given.
                if (total > 0 && row.amount / total >= threshold)
                    parse.pct = v1->percentile(*entry, row.dps, v1->min_ranked(), v1->point_count());
                parse.n = entry->results;
                parse.built_ms = v1->built_ms();
                row.parse = parse;
            }
        }
        row.parse_cp.reset();
        if (v2) {
            row.parse_cp = v2->parse_percentile(
                snapshot.target_mob_code, snapshot.dungeon_id, class_code, row.combat_power, row.dps, row.amount, total, eligible);
        }
        // Stored even when neither pool gave a figure, so an unchanged row does not repeat a
        // search that found nothing.
        cache.rows.insert_or_assign(id, RankedRow { .class_code = class_code, .dps = row.dps, .amount = row.amount, .combat_power = row.combat_power, .parse = row.parse, .parse_cp = row.parse_cp });
    }
}

}
