#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/buff_span.h"
#include "combat/store/store_core.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ky::combat {

// The buffs of the fight views and the fight files. Each call takes the read
// lock and the buffs mutex one after the other, never both. Any thread.
class BuffsRead {
public:
    explicit BuffsRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The buff applications of [from, to] whose holder, or the holder's root
    // owner, is one of these entities.
    std::vector<BuffSpan> table(std::int64_t from, std::int64_t to, HashSet<EntityId> const& entities) const;
    // Runs `function` on the tracker under the buffs mutex.
    template<typename F>
    decltype(auto) with_tracker(F&& function) const
    {
        return m_core.with_buffs(std::forward<F>(function));
    }

private:
    StoreCore const& m_core;
};

}
