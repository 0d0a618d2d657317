#pragma once

#include "combat/entity_id.h"

#include <cstdint>
#include <memory>

namespace ky::combat {
class DataStorage;
}
namespace ky::i18n {
class SkillNames;
}

namespace ky::capture {

// The questions a decoder may ask about what the program already knows: which
// entities a spawn announced, which are NPCs or players, and which skill codes
// the tables know. Read-only: a decoder learns from the answers and writes nothing.
class KnownEntities {
public:
    virtual ~KnownEntities() = default;

    // An entity id of 1 to 99 that a spawn message announced.
    virtual bool is_spawned_small_id(combat::EntityId entity) const = 0;
    // An entity that has an NPC code.
    virtual bool has_mob_code(combat::EntityId entity) const = 0;
    virtual bool is_player_entity(combat::EntityId entity) const = 0;
    // A skill code the tables know (codes 30,000,000..30,999,999 always).
    virtual bool is_known_skill(std::uint32_t skill_code) const = 0;
    // The code under which the meter books a skill.
    virtual std::uint32_t canonical_code(std::uint32_t skill_code) const = 0;
};

// The answers of the combat store and the loaded skill names. Each question takes
// the store's read lock for itself. Called on the capture dispatcher's thread.
class StoreEntities final : public KnownEntities {
public:
    StoreEntities(combat::DataStorage const& store, i18n::SkillNames const& skill_names)
        : m_store(store)
        , m_skill_names(skill_names)
    {
    }

    bool is_spawned_small_id(combat::EntityId entity) const override;
    bool has_mob_code(combat::EntityId entity) const override;
    bool is_player_entity(combat::EntityId entity) const override;
    bool is_known_skill(std::uint32_t skill_code) const override;
    std::uint32_t canonical_code(std::uint32_t skill_code) const override;

private:
    combat::DataStorage const& m_store;
    i18n::SkillNames const& m_skill_names;
};

}
