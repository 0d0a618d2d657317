#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/buffs/buff_span.h"
#include "combat/store/buffs/stat_history.h"
#include "combat/store/core/store_core.h"

#include <cstdint>
#include <optional>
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

    // The stats as the last stat message left them (the baseline with every
    // snapshot applied); none before any stat history.
    std::optional<StatBaseline> current_stats() const;
    // How many stat messages the tracker took.
    std::uint64_t stat_message_count() const;
    // Stat messages taken, with the current stats unless that count is `seen`.
    struct StatsSince {
        std::uint64_t count { 0 };
        std::optional<StatBaseline> current; // none while the count is `seen`
    };
    // Both read under one take of the buffs mutex; none before any stat
    // history.
    std::optional<StatsSince> stats_since(std::uint64_t seen) const;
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
