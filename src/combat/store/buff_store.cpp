#include "combat/store/buff_applications.h"
#include "combat/store/data_storage.h"
#include "combat/store/entities.h"

// The store's buff operations: the stack limits of start-up and the buff
// table of the fight views. Each takes the read lock and the buffs mutex one
// after the other, never both.

namespace ky::combat {

void DataStorage::set_buff_stack_limits(abnormal_stacks::StackLimits const& limits)
{
    HashMap<std::uint32_t, std::uint32_t> table;
    table.reserve(limits.size());
    for (auto const& [id, stacks] : limits)
        table.emplace(id, stacks);
    m_core.with_buffs([&](BuffTracker& buffs) { buffs.set_max_stacks(std::move(table)); });
}

std::vector<BuffSpan> DataStorage::buff_table(std::int64_t from, std::int64_t to, HashSet<EntityId> const& entities) const
{
    HashMap<EntityId, EntityId> const owners = read([](StorageState const& state) { return state.entities.owners; });
    std::vector<BuffEntry> pieces = m_core.with_buffs([&](BuffTracker const& buffs) { return buffs.window(from, to); });
    std::erase_if(pieces, [&](BuffEntry const& piece) {
        return !entities.contains(piece.entity) && !entities.contains(root_owner(piece.entity, owners));
    });
    std::vector<BuffApplication> const applications = buff_applications(pieces, owners);
    std::vector<BuffSpan> spans;
    spans.reserve(applications.size());
    for (BuffApplication const& application : applications)
        spans.push_back(to_buff_span(application));
    return spans;
}

}
