#include "combat/store/data_storage.h"

#include "base/clock.h"
#include "combat/store/names.h"
#include "combat/store/recording.h"
#include "combat/store/summons.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::combat {

namespace {

// A training time from the settings: off below 1 ms, at most a day.
std::int64_t training_setting_ms(std::int64_t ms)
{
    constexpr std::int64_t DAY_MS = 86'400'000;
    return ms < 1 ? 0 : std::min(ms, DAY_MS);
}

}

// The damage path's way into the side stores: each call takes that store's own
// mutex while the caller holds the main write lock (the lock order allows it).
class DataStorage::SideStoreFeed final : public HitSideStores {
public:
    explicit SideStoreFeed(DataStorage& store)
        : m_store(store)
    {
    }

    void push_damage_number(DamageHit const& hit) override { (void)m_store.push_damage_number(hit); }
    void add_recap_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill) override
    {
        m_store.m_death_recaps.with_lock([&](DeathRecapStore& recaps) { recaps.add_sample(attacker, at, amount, skill); });
    }
    void note_kda_hit(EntityId entity, std::int64_t at) override
    {
        m_store.m_kda_log.with_lock([&](KdaTracker& kda) { kda.note_hit(entity, at); });
    }

private:
    DataStorage& m_store;
};

void DataStorage::record_damage(DamageEvent event)
{
    SideStoreFeed side(*this);
    std::unique_lock lock(m_lock);
    HitOutcome outcome = record_hit(m_state, event, damage_numbers_on(), side);
    if (outcome == HitOutcome::Unchanged)
        return;
    count_change();
    if (outcome == HitOutcome::Applied)
        m_last_hit_ms.store(static_cast<std::int64_t>(ky::unix_time_ms()), std::memory_order_release);
}

void DataStorage::record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at)
{
    if (amount <= 0 || static_cast<std::int32_t>(healer) <= 0)
        return;
    if (healer <= 99 && !is_spawned_small_id(healer))
        return;
    {
        SideStoreFeed side(*this);
        std::unique_lock lock(m_lock);
        combat::record_heal(m_state, healer, healed, skill, amount, over_time, at, damage_numbers_on(), side);
    }
    count_change();
}

bool DataStorage::record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind)
{
    bool counted = write([&](StorageState& state) { return state.targets.count_target_event(target, attacker, skill, kind); });
    if (counted)
        count_change();
    return counted;
}

void DataStorage::record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at)
{
    if (!is_npc_skill(skill) || amount <= 1 || !damage_numbers_on())
        return;
    if (!read([&](StorageState const& state) { return is_incoming_npc_tick(state, attacker, target); }))
        return;
    DamageHit hit;
    hit.at = at;
    hit.damage = static_cast<std::uint64_t>(amount);
    hit.skill = skill;
    hit.hits = 1;
    hit.target = target;
    hit.dot = true;
    hit.incoming = true;
    (void)push_damage_number(hit);
}

void DataStorage::link_summon(EntityId owner, EntityId summon)
{
    write([&](StorageState& state) { (void)link_announced_summon(state.entities, state.targets, owner, summon); });
}

void DataStorage::confirm_summon(EntityId summon, EntityId owner)
{
    KY_TRACE("Summon confirmed (5F 00): {} owned by {}", summon, owner);
    if (write([&](StorageState& state) { return bind_owner(state.entities, state.targets, summon, owner); }))
        count_change();
}

void DataStorage::unlink_summon(EntityId entity)
{
    write([&](StorageState& state) { combat::unlink_summon(state.entities, state.targets, entity); });
}

std::optional<EntityId> DataStorage::entity_of_name(std::string_view name) const
{
    return read([&](StorageState const& state) { return state.entities.entity_of_name(name); });
}

bool DataStorage::is_player_entity(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.player_entities.contains(entity); });
}

bool DataStorage::is_spawned_small_id(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.spawned_small_ids.contains(entity); });
}

bool DataStorage::has_mob_code(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.mob_codes.contains(entity); });
}

bool DataStorage::is_linked_summon(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.linked_summons.contains(entity); });
}

std::optional<std::uint32_t> DataStorage::mob_code_of(EntityId entity) const
{
    return read([&](StorageState const& state) -> std::optional<std::uint32_t> {
        auto found = state.entities.mob_codes.find(entity);
        if (found == state.entities.mob_codes.end())
            return std::nullopt;
        return found->second;
    });
}

void DataStorage::add_entity_tag(EntityId entity, std::int32_t value)
{
    if (static_cast<std::int32_t>(entity) < 1 || value < 1)
        return;
    write([&](StorageState& state) { state.entities.add_tag(entity, value); });
}

std::optional<std::string> DataStorage::nickname_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.nickname_of(entity); });
}

bool DataStorage::is_in_combat_data(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.owners.contains(entity) || state.targets.has_entity(entity); });
}

void DataStorage::set_pending_name(EntityId entity, std::string name)
{
    write([&](StorageState& state) { state.entities.pending_names[entity] = std::move(name); });
}

void DataStorage::record_roster_name(EntityId entity, std::string name)
{
    // TODO: the roster name rules (party members, CJK preference, transfers).
    write([&](StorageState& state) { set_nickname(state, entity, std::move(name)); });
}

std::optional<std::int64_t> DataStorage::spawn_max_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp.spawn_max_hp_of(entity); });
}

void DataStorage::set_entity_hp(EntityId entity, std::uint32_t hp)
{
    // TODO: an HP of 0 or 1 ends the fights on the entity; the fight-end rules are not built yet.
    write([&](StorageState& state) { state.hp.hp_now[entity] = hp; });
}

void DataStorage::set_server_address(std::array<std::uint8_t, 4> address)
{
    write([&](StorageState& state) { state.zones.server_address = address; });
}

void DataStorage::stagger_update(EntityId entity, std::uint32_t max, std::uint32_t value)
{
    m_stagger.with_lock([&](StaggerTracker& stagger) { stagger.update_gauge(entity, max, value); });
}

void DataStorage::record_stagger_hit(EntityId entity, EntityId actor, std::uint32_t skill, bool dot)
{
    m_stagger.with_lock([&](StaggerTracker& stagger) { stagger.record_hit(entity, actor, skill, dot); });
}

void DataStorage::confirm_stagger_entry(EntityId entity, EntityId actor, std::uint32_t skill)
{
    m_stagger.with_lock([&](StaggerTracker& stagger) { stagger.confirm_entry(entity, actor, skill); });
}

void DataStorage::record_buffs(std::span<const std::uint8_t> message)
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    m_buffs.with_lock([&](BuffTracker& buffs) {
        // TODO: prune the tracker (entries older than 30 minutes) once it keeps entries.
        if (now < m_buffs_pruned_ms || now - m_buffs_pruned_ms >= 60'000)
            m_buffs_pruned_ms = now;
        buffs.observe(message, now);
    });
}

bool DataStorage::push_damage_number(DamageHit const& hit)
{
    if (damage_numbers_on())
        m_damage_numbers.with_lock([&](DamageNumbers& numbers) { numbers.push(hit); });
    return true;
}

void DataStorage::set_damage_numbers_on(bool on)
{
    m_damage_numbers_on.store(on, std::memory_order_relaxed);
    m_damage_numbers.with_lock([](DamageNumbers& numbers) { numbers.clear(); });
}

std::vector<DamageHit> DataStorage::take_damage_numbers()
{
    return m_damage_numbers.with_lock([](DamageNumbers& numbers) { return numbers.take_all(); });
}

void DataStorage::set_reset_listener(std::function<void()> listener)
{
    std::unique_lock lock(m_reset_listener_lock);
    m_reset_listener = std::make_shared<std::function<void()>>(std::move(listener));
}

void DataStorage::set_current_target(EntityId target)
{
    write([&](StorageState& state) { state.targets.current_target = target; });
}

void DataStorage::clear_fight_data()
{
    m_stagger.with_lock([](StaggerTracker& tracker) { tracker.clear_entities(); });
    write([](StorageState& state) { state.targets.clear_fight(); });
    count_change();
}

void DataStorage::set_train_mode(bool train)
{
    bool dropped = write([&](StorageState& state) {
        TrainingState& training = state.training;
        if (training.mode == train)
            return false;
        training.mode = train;
        training.attempt_start.reset();
        training.limit_reached = false;
        if (!train || training.time_limit_ms <= 0)
            return false;
        reset_train_rows(state.targets, state.entities, state.hp);
        return true;
    });
    if (dropped)
        count_change();
}

void DataStorage::set_train_time_limit_ms(std::int64_t ms)
{
    write([&](StorageState& state) {
        state.training.time_limit_ms = training_setting_ms(ms);
        state.training.attempt_start.reset();
        state.training.limit_reached = false;
    });
}

void DataStorage::set_train_auto_reset_ms(std::int64_t ms)
{
    write([&](StorageState& state) {
        state.training.auto_reset_ms = training_setting_ms(ms);
        state.training.last_hit.reset();
    });
}

std::optional<std::int64_t> DataStorage::local_entity() const
{
    return read([](StorageState const& state) { return state.identity.local_entity; });
}

std::optional<std::string> DataStorage::local_name() const
{
    return read([](StorageState const& state) { return state.identity.local_name; });
}

bool DataStorage::local_bound_by_game() const
{
    return read([](StorageState const& state) { return state.identity.bound_by_inference; });
}

bool DataStorage::local_name_dropped() const
{
    return read([](StorageState const& state) { return state.identity.local_name_dropped; });
}

void DataStorage::bind_local_entity(std::optional<std::int64_t> entity)
{
    write([&](StorageState& state) {
        IdentityState& identity = state.identity;
        if (identity.local_entity != entity) {
            identity.bound_by_inference = false;
            identity.bound_by_stats_or_login = false;
        }
        identity.local_entity = entity;
    });
}

void DataStorage::set_local_name(std::string name)
{
    write([&](StorageState& state) { state.identity.local_name = std::move(name); });
}

void DataStorage::set_local_name_manual(std::string name)
{
    write([&](StorageState& state) {
        state.identity.local_name_dropped = false;
        state.identity.local_name = std::move(name);
    });
}

}
