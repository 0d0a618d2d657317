#include "base/clock.h"
#include "combat/store/buff_applications.h"
#include "combat/store/data_storage.h"
#include "combat/store/entities.h"
#include "combat/store/store_records.h"

// The store's buff operations: the messages and records of the capture
// dispatcher, the stack limits of start-up and the buff table of the fight
// views. Each takes the read lock and the buffs mutex one after the other,
// never both.

namespace ky::combat {

namespace {

// Pieces stay 30 minutes after they end, and the cut runs once a minute.
constexpr std::int64_t BUFF_HISTORY_MS = 1'800'000;
constexpr std::int64_t BUFF_PRUNE_EVERY_MS = 60'000;

}

void DataStorage::pass_buffs(bool sound_prefix)
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    m_buffs.with_lock([&](BuffTracker& buffs) {
        if (now < m_buffs_pruned_ms || now - m_buffs_pruned_ms >= BUFF_PRUNE_EVERY_MS) {
            buffs.prune(saturating_sub(now, BUFF_HISTORY_MS));
            m_buffs_pruned_ms = now;
        }
        if (sound_prefix)
            buffs.pass(now);
    });
}

void DataStorage::apply_buff(AbnormalMessage const& message)
{
    m_buffs.with_lock([&](BuffTracker& buffs) { buffs.apply(message); });
}

void DataStorage::set_buff_stack_limits(abnormal_stacks::StackLimits const& limits)
{
    HashMap<std::uint32_t, std::uint32_t> table;
    table.reserve(limits.size());
    for (auto const& [id, stacks] : limits)
        table.emplace(id, stacks);
    m_buffs.with_lock([&](BuffTracker& buffs) { buffs.set_max_stacks(std::move(table)); });
}

std::vector<BuffSpan> DataStorage::buff_table(std::int64_t from, std::int64_t to, HashSet<EntityId> const& entities) const
{
    HashMap<EntityId, EntityId> const owners = read([](StorageState const& state) { return state.entities.owners; });
    std::vector<BuffEntry> pieces = m_buffs.with_lock([&](BuffTracker const& buffs) { return buffs.window(from, to); });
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
