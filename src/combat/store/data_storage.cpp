#include "combat/store/data_storage.h"

#include "base/clock.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

bool DataStorage::is_player_entity(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.player_entities.contains(entity); });
}

bool DataStorage::is_spawned_small_id(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.spawned_small_ids.contains(entity); });
}

bool DataStorage::has_mob_code(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.mob_codes.contains(entity); });
}

bool DataStorage::is_linked_summon(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.linked_summons.contains(entity); });
}

void DataStorage::add_entity_tag(EntityId entity, std::int32_t value)
{
    if (static_cast<std::int32_t>(entity) < 1 || value < 1)
        return;
    std::unique_lock lock(m_lock);
    auto& tags = m_state.entity_tags[entity];
    if (tags.size() <= 15 && std::find(tags.begin(), tags.end(), value) == tags.end())
        tags.push_back(value);
}

std::optional<std::string> DataStorage::nickname_of(EntityId entity) const
{
    return read([&](StorageState const& state) -> std::optional<std::string> {
        auto found = state.nicknames.find(entity);
        if (found == state.nicknames.end())
            return std::nullopt;
        return found->second;
    });
}

bool DataStorage::is_in_combat_data(EntityId entity) const
{
    return read([&](StorageState const& state) {
        if (state.targets.contains(entity) || state.owners.contains(entity))
            return true;
        return std::any_of(state.targets.begin(), state.targets.end(),
            [&](auto const& record) { return record.second.actors.contains(entity); });
    });
}

void DataStorage::set_pending_name(EntityId entity, std::string name)
{
    std::unique_lock lock(m_lock);
    m_state.pending_names[entity] = std::move(name);
}

void DataStorage::record_roster_name(EntityId entity, std::string name)
{
    // TODO: the roster name rules (party members, CJK preference, transfers).
    std::unique_lock lock(m_lock);
    set_nickname_locked(entity, std::move(name));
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

void DataStorage::set_nickname_locked(EntityId entity, std::string name)
{
    // TODO: the full nickname rules (trimming, CJK preference, forced names).
    m_state.nicknames.try_emplace(entity, std::move(name));
    m_state.names_generation += 1;
}

void DataStorage::infer_roster_names_locked()
{
    // TODO: name the one unnamed party member of each class from the roster.
}

}
