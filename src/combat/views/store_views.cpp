#include "base/clock.h"
#include "base/text.h"
#include "combat/store/data_storage.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>

// The read views of the combat store. Each takes its lock once, copies or
// derives a small result and releases the lock before returning; callers do all
// their arithmetic on what comes back.

namespace ky::combat {

namespace {

constexpr std::uint32_t RESOURCE_HEAL_SKILL = 1'900'001;
constexpr std::int64_t PARTY_RECENT_MS = 600'000;
constexpr std::int64_t HELD_POWER_AGE_MS = 15'000;

// An entity with an NPC code, no owner, not a player and without a nickname.
bool is_plain_npc(StorageState const& state, EntityId entity)
{
    return state.mob_codes.contains(entity) && !state.owners.contains(entity) && !state.player_entities.contains(entity)
        && !state.nicknames.contains(entity);
}

std::optional<TargetRecord> copy_record(StorageState const& state, EntityId target, bool with_hit_times)
{
    auto found = state.targets.find(target);
    if (found == state.targets.end())
        return std::nullopt;
    if (with_hit_times)
        return found->second;
    // Build the copy without the hit lists rather than copying and clearing them.
    TargetRecord const& source = found->second;
    TargetRecord copy;
    copy.target = source.target;
    copy.total = source.total;
    copy.first_ms = source.first_ms;
    copy.last_ms = source.last_ms;
    copy.last_seq = source.last_seq;
    copy.actors.reserve(source.actors.size());
    for (auto const& [id, actor] : source.actors) {
        ActorEntry entry;
        entry.actor = actor.actor;
        entry.total = actor.total;
        entry.heal_given = actor.heal_given;
        entry.regen_total = actor.regen_total;
        entry.received_total = actor.received_total;
        entry.last_ms = actor.last_ms;
        entry.received_count = actor.received_count;
        entry.received = actor.received;
        entry.class_index = actor.class_index;
        entry.skills.reserve(actor.skills.size());
        for (auto const& [key, skill] : actor.skills) {
            // Every figure but the hit list.
            SkillEntry& target_skill = entry.skills[key];
            SkillEntry const& s = skill;
            target_skill.skill = s.skill;
            target_skill.is_dot = s.is_dot;
            target_skill.count = s.count;
            target_skill.total = s.total;
            target_skill.min = s.min;
            target_skill.max = s.max;
            target_skill.crit = s.crit;
            target_skill.back = s.back;
            target_skill.front = s.front;
            target_skill.shield_block = s.shield_block;
            target_skill.parry = s.parry;
            target_skill.perfect = s.perfect;
            target_skill.double_hit = s.double_hit;
            target_skill.iron_wall = s.iron_wall;
            target_skill.regeneration = s.regeneration;
            target_skill.perfect_block = s.perfect_block;
            target_skill.miss = s.miss;
            target_skill.resist = s.resist;
            target_skill.multi_count = s.multi_count;
            target_skill.multi_damage = s.multi_damage;
            target_skill.multi_parts = s.multi_parts;
            target_skill.regen = s.regen;
            target_skill.specs = s.specs;
        }
        copy.actors.emplace(id, std::move(entry));
    }
    return copy;
}

std::optional<std::int64_t> local_power_locked(StorageState const& state, std::int64_t now)
{
    std::string_view local_name = state.local_name ? trim_whitespace(*state.local_name) : std::string_view {};
    std::optional<std::int64_t> power;
    if (state.held_combat_power && saturating_sub(now, state.held_combat_power->at) > HELD_POWER_AGE_MS)
        power = state.held_combat_power->power;
    else if (state.combat_power_record.name && trim_whitespace(*state.combat_power_record.name) == local_name)
        power = state.combat_power_record.value;
    if (power && *power <= 0)
        return std::nullopt;
    return power;
}

}

HashMap<EntityId, TargetRecord> DataStorage::targets() const
{
    return read([](StorageState const& state) { return state.targets; });
}

std::optional<TargetRecord> DataStorage::target_info(EntityId target) const
{
    return read([&](StorageState const& state) { return copy_record(state, target, true); });
}

std::optional<TargetRecord> DataStorage::target_detail(EntityId target) const
{
    return read([&](StorageState const& state) { return copy_record(state, target, false); });
}

TargetTotalsMap DataStorage::target_totals() const
{
    return read([](StorageState const& state) {
        TargetTotalsMap copy;
        copy.reserve(state.targets.size());
        for (auto const& [id, record] : state.targets) {
            TargetTotals& totals = copy[id];
            totals.target = record.target;
            totals.total = record.total;
            totals.first_ms = record.first_ms;
            totals.last_ms = record.last_ms;
            totals.actors.reserve(record.actors.size());
            for (auto const& [actor_id, actor] : record.actors)
                totals.actors.push_back({ actor_id, actor.total, actor.received_total, actor.last_ms, actor.class_index });
        }
        return copy;
    });
}

HashMap<EntityId, HashSet<std::uint32_t>> DataStorage::skill_codes_by_actor(
    std::vector<EntityId> const& targets, HashSet<EntityId> const& actors) const
{
    // Only the (actor, code) pairs are copied under the lock; the sets are built after.
    std::vector<std::pair<EntityId, std::uint32_t>> pairs = read([&](StorageState const& state) {
        std::vector<std::pair<EntityId, std::uint32_t>> found;
        for (EntityId target : targets) {
            auto record = state.targets.find(target);
            if (record == state.targets.end())
                continue;
            for (EntityId actor_id : actors) {
                auto actor = record->second.actors.find(actor_id);
                if (actor == record->second.actors.end())
                    continue;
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
        for (auto const& [healer, record] : state.heals) {
            if (!is_plain_npc(state, healer))
                copy.emplace(healer, record);
        }
        return copy;
    });
}

HashMap<EntityId, std::int64_t> DataStorage::heals_in_window(std::int64_t from, std::int64_t to) const
{
    return read([&](StorageState const& state) {
        HashMap<EntityId, std::int64_t> sums;
        for (auto const& [healer, record] : state.heals) {
            if (is_plain_npc(state, healer))
                continue;
            std::int64_t sum = 0;
            for (auto const& [key, skill] : record.skills) {
                if (key.first == RESOURCE_HEAL_SKILL)
                    continue;
                for (HealHit const& hit : skill.hits) {
                    if (hit.at >= from && hit.at <= to)
                        sum = saturating_sum(sum, hit.amount);
                }
            }
            if (sum >= 1)
                sums.emplace(healer, sum);
        }
        return sums;
    });
}

bool DataStorage::is_killed(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.killed.contains(entity); });
}

bool DataStorage::is_hp_restored(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp_restored.contains(entity); });
}

bool DataStorage::in_dummy_sets(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.dummies.contains(entity) || state.hp_restored.contains(entity); });
}

std::optional<double> DataStorage::stagger_percent(EntityId entity) const
{
    return m_stagger.with_lock([&](StaggerTracker const& tracker) { return tracker.gauge_percent(entity); });
}

HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> DataStorage::stagger_rows(
    std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const
{
    return m_stagger.with_lock([&](StaggerTracker const& tracker) { return tracker.rows(start, end, targets); });
}

std::optional<std::int64_t> DataStorage::local_combat_power() const
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    return read([&](StorageState const& state) { return local_power_locked(state, now); });
}

LocalProfile DataStorage::local_profile() const
{
    std::optional<std::int64_t> power = local_combat_power();
    return { power.has_value(), power.value_or(0) };
}

std::optional<LocalLife> DataStorage::local_life() const
{
    return read([](StorageState const& state) -> std::optional<LocalLife> {
        std::optional<EntityId> local = state.local_player();
        if (!local)
            return std::nullopt;
        auto life = state.life_values.find(*local);
        if (life == state.life_values.end())
            return std::nullopt;
        LocalLife result { life->second, std::nullopt };
        if (auto max = state.life_max.find(*local); max != state.life_max.end())
            result.max = max->second;
        return result;
    });
}

std::vector<LifeRow> DataStorage::life_rows() const
{
    std::vector<LifeRow> rows = read([](StorageState const& state) {
        std::vector<LifeRow> found;
        for (auto const& [entity, life] : state.life_values) {
            LifeRow row;
            row.entity = entity;
            if (auto name = state.nicknames.find(entity); name != state.nicknames.end())
                row.name = name->second;
            if (auto job = state.classes.find(entity); job != state.classes.end())
                row.class_index = job->second;
            found.push_back(std::move(row));
        }
        return found;
    });
    std::sort(rows.begin(), rows.end(), [](LifeRow const& a, LifeRow const& b) {
        return static_cast<std::int32_t>(a.entity) < static_cast<std::int32_t>(b.entity);
    });
    return rows;
}

bool DataStorage::train_state()
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    auto due = [now](StorageState const& state) {
        return !state.train_limit_reached && state.train_time_limit_ms > 0 && state.train_mode && state.train_attempt_start
            && saturating_sub(now, *state.train_attempt_start) > state.train_time_limit_ms;
    };
    auto [reached, trip] = read([&](StorageState const& state) { return std::pair { state.train_limit_reached, due(state) }; });
    if (!trip)
        return reached;
    bool tripped = write([&](StorageState& state) {
        if (!due(state))
            return state.train_limit_reached;
        // TODO: the rest of the training limit (the attempt's rows) with the training Part.
        state.train_limit_reached = true;
        m_generation.fetch_add(1, std::memory_order_acq_rel);
        return true;
    });
    return tripped;
}

bool DataStorage::party_joined_recently() const
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    return read([&](StorageState const& state) {
        if (state.party_recent_blocked || state.party_joined_ms == 0)
            return false;
        std::int64_t age = saturating_sub(now, state.party_joined_ms);
        return age < PARTY_RECENT_MS;
    });
}

std::optional<std::int64_t> DataStorage::max_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) -> std::optional<std::int64_t> {
        auto found = state.hp_max.find(entity);
        if (found == state.hp_max.end())
            return std::nullopt;
        return found->second;
    });
}

std::optional<std::int64_t> DataStorage::current_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) -> std::optional<std::int64_t> {
        auto found = state.hp_now.find(entity);
        if (found == state.hp_now.end())
            return std::nullopt;
        return found->second;
    });
}

std::vector<DeathRecord> DataStorage::deaths_in_window(std::int64_t start, std::int64_t end) const
{
    return read([&](StorageState const& state) {
        std::vector<DeathRecord> found;
        for (DeathRecord const& death : state.deaths) {
            if (death.at >= start && death.at <= end)
                found.push_back(death);
        }
        return found;
    });
}

std::uint16_t DataStorage::server_of_name(std::string_view name) const
{
    std::string key(trim_whitespace(is_valid_utf8(name) ? name : std::string_view {}));
    return read([&](StorageState const& state) -> std::uint16_t {
        auto found = state.servers.find(key);
        return found == state.servers.end() ? 0 : found->second;
    });
}

std::uint16_t DataStorage::own_server_with_fallback() const
{
    return read([](StorageState const& state) -> std::uint16_t {
        if (state.own_server != 0)
            return state.own_server;
        if (state.local_name) {
            if (auto entry = state.roster.find(*state.local_name); entry != state.roster.end())
                return entry->second.server;
        }
        // TODO: the stored fallback server, with the servers Part.
        return 0;
    });
}

MeterKeys DataStorage::meter_keys() const
{
    std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    std::uint64_t resets = read([](StorageState const& state) { return state.combat_resets; });
    return { generation, resets, party_joined_recently() };
}

PageGenerations DataStorage::page_generations() const
{
    return read([](StorageState const& state) {
        return PageGenerations { state.party_generation, state.zone_generation, state.instance_generation };
    });
}

void DataStorage::set_current_target(EntityId target)
{
    write([&](StorageState& state) { state.current_target = target; });
}

EntityId DataStorage::current_target() const
{
    return read([](StorageState const& state) { return state.current_target; });
}

void DataStorage::clear_fight_data()
{
    m_stagger.with_lock([](StaggerTracker& tracker) { tracker.clear_entities(); });
    write([](StorageState& state) {
        // TODO: the remaining companion maps with the clearing Part.
        state.targets.clear();
        state.heals.clear();
        state.dummy_dot_buffer.clear();
        state.player_hit_targets.clear();
        state.killed.clear();
        state.boss_encounter = false;
        state.current_target = 0;
    });
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

void DataStorage::set_train_mode(bool train)
{
    write([&](StorageState& state) {
        if (state.train_mode == train)
            return;
        state.train_mode = train;
        state.train_attempt_start.reset();
        state.train_limit_reached = false;
        if (train && state.train_time_limit_ms > 0) {
            state.reset_train_rows();
            m_generation.fetch_add(1, std::memory_order_acq_rel);
        }
    });
}

}
