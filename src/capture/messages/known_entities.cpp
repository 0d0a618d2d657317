/*
 * Answers the decoders' questions by forwarding each one: the three about entities go to the
 * store's entities, the two about skill codes to free functions over the loaded skill names.
 */
#include "capture/messages/known_entities.h"

#include "capture/messages/skill_checks.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"

namespace ky::capture {

bool StoreEntities::is_spawned_small_id(combat::EntityId entity) const { return m_store.entities().is_spawned_small_id(entity); }

bool StoreEntities::has_mob_code(combat::EntityId entity) const { return m_store.entities().has_mob_code(entity); }

bool StoreEntities::is_player_entity(combat::EntityId entity) const { return m_store.entities().is_player_entity(entity); }

// The qualifier is needed: a bare name would find this one-argument member and hide the free
// function.
bool StoreEntities::is_known_skill(std::uint32_t skill_code) const { return capture::is_known_skill(m_skill_names, skill_code); }

std::uint32_t StoreEntities::canonical_code(std::uint32_t skill_code) const { return capture::canonical_code(m_skill_names, skill_code); }

}
