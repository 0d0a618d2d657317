#include "base/clock.h"
#include "combat/store/buffs/buff_applications.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/store_records.h"
#include "combat/store/entities/entities.h"

#include <atomic>
#include <limits>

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

void BuffsWrite::pass(bool sound_prefix)
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    // After a message with a sound prefix passed at this millisecond, the next
    // one of the same millisecond would change nothing: the tracker's clock
    // stands at `now`, and neither the sweep nor the prune is due before the
    // clock moves. Every pass rewrites the mark, so one of another millisecond
    // in between (from any thread) clears it.
    std::atomic<std::int64_t>& passed = m_core.buffs_passed_ms();
    if (sound_prefix && passed.load(std::memory_order_relaxed) == now)
        return;
    m_core.with_buffs([&](BuffTracker& buffs) {
        std::int64_t& pruned = m_core.buffs_pruned_ms();
        if (now < pruned || now - pruned >= BUFF_PRUNE_EVERY_MS) {
            buffs.prune(saturating_sub(now, BUFF_HISTORY_MS));
            pruned = now;
        }
        if (sound_prefix)
            buffs.pass(now);
        passed.store(sound_prefix ? now : std::numeric_limits<std::int64_t>::min(), std::memory_order_relaxed);
    });
}

void BuffsWrite::apply(AbnormalMessage const& message)
{
    m_core.with_buffs([&](BuffTracker& buffs) { buffs.apply(message); });
}

void BuffsWrite::set_stack_limits(abnormal_stacks::StackLimits const& limits)
{
    HashMap<std::uint32_t, std::uint32_t> table;
    table.reserve(limits.size());
    for (auto const& [id, stacks] : limits)
        table.emplace(id, stacks);
    m_core.with_buffs([&](BuffTracker& buffs) { buffs.set_max_stacks(std::move(table)); });
}

namespace {

// Called with the buffs mutex held, as is latest_stats.
bool has_stat_history(BuffTracker const& tracker) { return !tracker.stat_snapshots().empty() || tracker.stat_baseline() != StatBaseline {}; }

StatBaseline latest_stats(BuffTracker const& tracker)
{
    return StatHistory::stats_at(tracker.stat_baseline(), tracker.stat_snapshots(), std::numeric_limits<std::int64_t>::max());
}

}

std::optional<StatBaseline> BuffsRead::current_stats() const
{
    return m_core.with_buffs([](BuffTracker const& tracker) -> std::optional<StatBaseline> {
        if (!has_stat_history(tracker))
            return std::nullopt;
        return latest_stats(tracker);
    });
}

std::uint64_t BuffsRead::stat_message_count() const
{
    return m_core.with_buffs([](BuffTracker const& tracker) { return tracker.stat_message_count(); });
}

std::optional<BuffsRead::StatsSince> BuffsRead::stats_since(std::uint64_t seen) const
{
    return m_core.with_buffs([&](BuffTracker const& tracker) -> std::optional<StatsSince> {
        if (!has_stat_history(tracker))
            return std::nullopt;
        std::uint64_t const count = tracker.stat_message_count();
        if (count == seen)
            return StatsSince { count, std::nullopt };
        return StatsSince { count, latest_stats(tracker) };
    });
}

std::vector<BuffSpan> BuffsRead::table(std::int64_t from, std::int64_t to, HashSet<EntityId> const& entities) const
{
    HashMap<EntityId, EntityId> const owners = m_core.read([](StorageState const& state) { return state.entities.owners; });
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
