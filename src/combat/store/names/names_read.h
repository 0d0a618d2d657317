/*
 * Looks up an entity's nickname through a reference to the store core, which must outlive the
 * reader.
 */
#pragma once

#include "combat/entity_id.h"

#include <optional>
#include <string>

namespace ky::combat {

class StoreCore;

// The names of entities. Any thread.
class NamesRead {
public:
    explicit NamesRead(StoreCore const& core)
        : m_core(core)
    {
    }

    std::optional<std::string> nickname_of(EntityId entity) const;

private:
    StoreCore const& m_core;
};

}
