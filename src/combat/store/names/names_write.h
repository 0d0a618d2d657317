#pragma once

#include "combat/store/names/names_read.h"

#include <string_view>

namespace ky::combat {

// Naming entities (capture dispatcher's thread, but name_entity_by_hand and
// reset_combat, which the page commands call). Each writer takes the write lock
// once and applies the naming rules of names.h inside it. Names that are empty
// or not UTF-8 are ignored.
class NamesWrite : public NamesRead {
public:
    explicit NamesWrite(StoreCore& core)
        : NamesRead(core)
        , m_core(core)
    {
    }

    // A player record, a spawn or the second pass named the entity (forced).
    void register_player(EntityId entity, std::string_view name);
    // The user named the entity (forced, kept through combat resets). Any thread.
    void name_entity_by_hand(EntityId entity, std::string_view name);
    // A name that waits for the entity's first recorded hit; nothing when the
    // entity has a nickname.
    void set_pending_name(EntityId entity, std::string_view name);
    // A name a name list, a player list or a summon's owner name gave the entity.
    void record_roster_name(EntityId entity, std::string_view name);
    // The names step of the user's reset: only the nicknames of registered
    // players and the local player's own (matching the local name) stay, the
    // waiting names go, the names given by hand come back. Any thread.
    void reset_combat();

private:
    StoreCore& m_core;
};

}
