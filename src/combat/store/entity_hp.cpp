// Entity facts that the second pass reads and finds outside well-formed messages.

#include "combat/store/data_storage.h"

namespace ky::combat {

std::optional<std::uint32_t> DataStorage::mob_code_of(EntityId entity) const
{
    std::shared_lock lock(m_lock);
    auto found = m_state.mob_codes.find(entity);
    if (found == m_state.mob_codes.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::int64_t> DataStorage::spawn_max_hp_of(EntityId entity) const
{
    std::shared_lock lock(m_lock);
    if (!m_state.hp_max_from_spawn.contains(entity))
        return std::nullopt;
    auto found = m_state.hp_max.find(entity);
    if (found == m_state.hp_max.end())
        return std::nullopt;
    return found->second;
}

void DataStorage::set_entity_hp(EntityId entity, std::uint32_t hp)
{
    std::unique_lock lock(m_lock);
    // TODO: an HP of 0 or 1 ends the fights on the entity; the fight-end rules are not built yet.
    m_state.hp_now[entity] = hp;
}

void DataStorage::set_server_address(std::array<std::uint8_t, 4> address)
{
    std::unique_lock lock(m_lock);
    m_state.server_address = address;
}

}
