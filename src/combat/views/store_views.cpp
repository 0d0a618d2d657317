/*
 * Answers the questions the meter and the detail pages ask of the live combat store, always by
 * value, so no caller holds a reference into it. Most methods pass a small function to read, which
 * runs it on the shared state; the stagger gauge sits behind a lock of its own and is reached
 * through m_stagger. Some answers, such as local_identity and meter_keys, are put together from
 * several views called in turn, so their parts may come from slightly different moments. Views
 * that depend on the time read the clock before they lock.
 */
#include "base/clock.h"
#include "combat/store/data_storage.h"
#include "combat/store/self_records.h"
#include "combat/store/servers.h"

#include <mutex>
#include <shared_mutex>

// The read views of the combat store. Each takes its lock once, copies the
// narrow part of one topic it needs (or derives a small result from it) and
// releases the lock before returning; callers do all their arithmetic on what
// comes back.

namespace ky::combat {

namespace {

// Heals under this code are skipped by heal_sum and therefore by heals_in_window; heals_view still
// copies them.
constexpr std::uint32_t RESOURCE_HEAL_SKILL = 1'900'001;

std::int64_t now_ms() { return static_cast<std::int64_t>(ky::unix_time_ms()); }

// The sum of a healer's heals in [from, to], the resource skill left out.
std::int64_t heal_sum(HealRecord const& record, std::int64_t from, std::int64_t to)
{
    std::int64_t sum = 0;
    for (auto const& [key, skill] : record.skills) {
        // Only the code half of the key is compared, so both direct and over-time heals of this
        // skill are left out.
        if (key.first == RESOURCE_HEAL_SKILL)
            continue;
        for (HealHit const& hit : skill.hits) {
            // Both bounds count: for a window of 1000 to 2000, hits of 50 at 1000, 70 at 2000 and
            // 30 at 2001 sum to 120.
            if (hit.at >= from && hit.at <= to)
                sum = saturating_sum(sum, hit.amount);
        }
    }
    return sum;
}

}

HashMap<EntityId, TargetRecord> DataStorage::targets() const
{
    // The function returns by value, so the whole map, skill entries and hit lists included, is
    // copied under the lock. Frequent callers are better served by target_totals.
    return read([](StorageState const& state) { return state.targets.records; });
}

// Differs from target_detail only in the flag passed to copy_record.
std::optional<TargetRecord> DataStorage::target_info(EntityId target) const
{
    return read([&](StorageState const& state) { return state.targets.copy_record(target, true); });
}

std::optional<TargetRecord> DataStorage::target_detail(EntityId target) const
{
    return read([&](StorageState const& state) { return state.targets.copy_record(target, false); });
}

TargetTotalsMap DataStorage::target_totals() const
{
    return read([](StorageState const& state) { return state.targets.totals(); });
}

// Merges over all given targets: an actor's set holds each code it used on at least one of them.
HashMap<EntityId, HashSet<std::uint32_t>> DataStorage::skill_codes_by_actor(
    std::vector<EntityId> const& targets, HashSet<EntityId> const& actors) const
{
    // Only the (actor, code) pairs are copied under the lock; the sets are built after.
    std::vector<std::pair<EntityId, std::uint32_t>> pairs = read([&](StorageState const& state) {
        std::vector<std::pair<EntityId, std::uint32_t>> found;
        for (EntityId target : targets) {
            // Targets and actors without a record are skipped, so an actor with no skills has no
            // entry in the result rather than an empty set.
            auto record = state.targets.records.find(target);
            if (record == state.targets.records.end())
                continue;
            for (EntityId actor_id : actors) {
                auto actor = record->second.actors.find(actor_id);
                if (actor == record->second.actors.end())
                    continue;
                // The same pair can be found more than once, for example on two targets; the sets
                // built below drop the repeats, so (7, 100) twice becomes one code for actor 7.
                for (auto const& [key, skill] : actor->second.skills)
                    found.emplace_back(actor_id, key.first);
            }
        }
        return found;
    });
    HashMap<EntityId, HashSet<std::uint32_t>> codes;
    for (auto const& [actor, code] : pairs)
        codes[actor].insert(code);
    return codes;
}

HashMap<EntityId, HealRecord> DataStorage::heals_view() const
{
    return read([](StorageState const& state) {
        HashMap<EntityId, HealRecord> copy;
        for (auto const& [healer, record] : state.targets.heals) {
            // Plain NPCs are left out here and in heals_in_window, so the two views agree on who
            // counts as a healer.
            if (!state.entities.is_plain_npc(healer))
                copy.emplace(healer, record);
        }
        return copy;
    });
}

HashMap<EntityId, std::int64_t> DataStorage::heals_in_window(std::int64_t from, std::int64_t to) const
{
    return read([&](StorageState const& state) {
        HashMap<EntityId, std::int64_t> sums;
        for (auto const& [healer, record] : state.targets.heals) {
            if (state.entities.is_plain_npc(healer))
                continue;
            // A healer whose sum is below 1 gets no entry, so one who only used the resource skill
            // is absent instead of listed with 0.
            if (std::int64_t sum = heal_sum(record, from, to); sum >= 1)
                sums.emplace(healer, sum);
        }
        return sums;
    });
}

bool DataStorage::is_killed(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.targets.killed.contains(entity); });
}

bool DataStorage::is_hp_restored(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp.hp_restored.contains(entity); });
}

bool DataStorage::is_training_dummy(EntityId entity) const
{
    // Either sign is enough: being listed as a dummy or having had its HP restored. is_hp_restored
    // looks at the second alone.
    return read([&](StorageState const& state) { return state.entities.dummies.contains(entity) || state.hp.hp_restored.contains(entity); });
}

std::optional<double> DataStorage::stagger_percent(EntityId entity) const
{
    // Uses the stagger tracker's own lock, not the one that read takes.
    return m_stagger.with_lock([&](StaggerTracker const& tracker) { return tracker.gauge_percent(entity); });
}

HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> DataStorage::stagger_rows(
    std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const
{
    return m_stagger.with_lock([&](StaggerTracker const& tracker) { return tracker.rows(start, end, targets); });
}

std::vector<StaggerWindow> DataStorage::stagger_windows(std::int64_t from, std::int64_t to) const
{
    // The runs are copied out and the tracker's lock is released before read takes the other one,
    // so the two are not held together. The entities may therefore be slightly newer than the
    // runs.
    std::vector<StaggerRun> runs = m_stagger.with_lock([&](StaggerTracker const& tracker) { return tracker.windows(from, to); });
    // With no runs there is nothing to resolve, which saves the second lock.
    if (runs.empty())
        return {};
    return read([&](StorageState const& state) { return stagger_windows_of(runs, from, state.entities); });
}

std::optional<std::int64_t> DataStorage::local_combat_power() const
{
    std::int64_t now = now_ms();
    return read([&](StorageState const& state) { return state.identity.local_combat_power(now); });
}

LocalProfile DataStorage::local_profile() const
{
    std::optional<std::int64_t> power = local_combat_power();
    // The two fields go together: an unknown power is reported as false with 0.
    return { power.has_value(), power.value_or(0) };
}

std::optional<LocalLife> DataStorage::local_life() const
{
    // The return type is spelled out because the two returns have different types and it could not
    // be deduced from them.
    return read([](StorageState const& state) -> std::optional<LocalLife> {
        std::optional<EntityId> local = state.identity.local_player();
        if (!local)
            return std::nullopt;
        return state.hp.life_of(*local);
    });
}

std::vector<LifeRow> DataStorage::life_rows() const
{
    return read([](StorageState const& state) { return state.hp.life_rows(state.entities); });
}

bool DataStorage::train_limit_reached() const
{
    std::int64_t const now = now_ms();
    // The clock is consulted only when the flag is not set yet, so an attempt can be over by time
    // alone, with no new write to the store.
    return read([&](StorageState const& state) { return state.training.limit_reached || state.training.limit_due(now); });
}

bool DataStorage::party_joined_recently() const
{
    std::int64_t now = now_ms();
    // The answer depends on the current time, so it can change while the store stands still.
    return read([&](StorageState const& state) { return state.party.joined_recently(now); });
}

// An unknown value stays distinct from zero here and in current_hp_of; the caller picks the
// fallback, as the meter does with 0 for the maximum and -1 for the current HP.
std::optional<std::int64_t> DataStorage::max_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp.max_hp_of(entity); });
}

std::optional<std::int64_t> DataStorage::current_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp.current_hp_of(entity); });
}

std::vector<DeathRecord> DataStorage::deaths_in_window(std::int64_t start, std::int64_t end) const
{
    return read([&](StorageState const& state) { return state.deaths.in_window(start, end); });
}

std::uint16_t DataStorage::server_of_name(std::string_view name) const
{
    return read([&](StorageState const& state) { return state.identity.server_of_name(name); });
}

std::uint16_t DataStorage::own_server_with_fallback() const
{
    // Two read locks one after the other: a writer may run between them.
    std::uint16_t const own = own_server_id();
    // Zero means that the own server is not known; only then is the roster asked.
    if (own != 0)
        return own;
    return read([](StorageState const& state) { return roster_server_fallback(state.identity, state.party); });
}

LocalIdentity DataStorage::local_identity() const
{
    // Must be settled before the read below, because it takes the read lock itself and would
    // otherwise lock twice on one thread.
    std::uint16_t const server = own_server_with_fallback();
    std::int64_t const now = now_ms();
    return read([&](StorageState const& state) { return local_identity_of(state, server, now); });
}

MeterKeys DataStorage::meter_keys() const
{
    // Loaded before the counters and before the caller copies any data. A write that lands later
    // leaves the older number in the keys, so the next comparison differs and the meter rebuilds;
    // loaded last, a new number could stand beside old counters.
    std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    MeterKeys keys = read([](StorageState const& state) {
        MeterKeys under_lock;
        under_lock.names_generation = state.identity.names_generation;
        under_lock.combat_resets = state.targets.combat_resets;
        return under_lock;
    });
    keys.generation = generation;
    // Called outside the read above because it takes the lock itself. It belongs to the keys
    // because it can change with time alone, when no generation moves.
    keys.party_recent = party_joined_recently();
    return keys;
}

PageGenerations DataStorage::page_generations() const
{
    // All three counters are read under one lock, so they describe the same moment.
    return read([](StorageState const& state) {
        return PageGenerations { state.party.party_generation, state.zones.map_generation, state.zones.dungeon_map_generation };
    });
}

}
