/*
 * Follows buffs from message to message: a live table keyed by entity and instance holds what is
 * on now, and whatever ends moves to a list of finished pieces with its time and reason. The
 * caller first passes the current time, which sweeps overdue buffs and becomes the time of the
 * messages applied after it. Applied, changed, listed and removed buffs, deaths and map loads then
 * edit the live table, while stat messages go into a history of their own. Reads copy the pieces
 * and live entries of a window, and pruning drops old pieces and folds old stats into a baseline.
 * Server times are stored as sent and shifted by the measured clock offset when used.
 */
#include "combat/store/buffs/buff_tracker.h"

#include "combat/store/core/store_records.h"

#include <algorithm>
#include <limits>
#include <span>
#include <tuple>
#include <variant>

namespace ky::combat {

namespace {

constexpr std::int64_t SWEEP_INTERVAL_MS = 1'000;
// A buff may outlive its expected end by this much before the sweep takes it
// for ended: the removal message is usually just late.
constexpr std::int64_t UNSEEN_GRACE_MS = 2'000;
// Upper bound of the measured offset, so that one late message cannot shift server times by more
// than a second.
constexpr std::int64_t LARGEST_CLOCK_OFFSET_MS = 1'000;
// A death notice ends the entity's buffs only for these kinds of death.
constexpr std::uint32_t DEATH_KINDS[] = { 3, 7 };

// The entries that belong to the window [from, to]: a finished piece when it
// started by `to` and ended at or after `from`, a live entry when it started by
// `to`. Finished pieces first, in the order they ended, then the live entries.
std::vector<BuffEntry> overlapping(std::span<const BuffEntry> segments, BuffTracker::LiveTable const& live, std::int64_t from, std::int64_t to)
{
    std::vector<BuffEntry> entries;
    for (BuffEntry const& piece : segments) {
        // Both borders count: for the window 1000 to 2000, a piece that ended at 1000 belongs to
        // it, and so does one that started at 2000.
        if (piece.start <= to && piece.ended_at && *piece.ended_at >= from)
            entries.push_back(piece);
    }
    for (auto const& [key, entry] : live) {
        if (entry.start <= to)
            entries.push_back(entry);
    }
    return entries;
}

}

// Has to run before the messages of its time are applied, since they are stamped with the time
// kept here. Push-outs are forgotten once the time differs, so a removal can correct only those of
// its own millisecond.
void BuffTracker::pass(std::int64_t now)
{
    sweep(now);
    if (now != m_message_time) {
        m_pushed_out_now.clear();
        m_message_time = now;
    }
}

void BuffTracker::apply(AbnormalMessage const& message)
{
    std::visit([&](auto const& record) { apply(record, m_message_time); }, message);
}

void BuffTracker::sweep(std::int64_t now)
{
    if (now < saturating_sum(m_last_sweep, SWEEP_INTERVAL_MS))
        return;
    m_last_sweep = now;
    for (auto entry = m_live.begin(); entry != m_live.end();) {
        // Taken before the entry can end, because ending erases it and leaves its iterator
        // unusable.
        auto const next = std::next(entry);
        if (entry->second.expected_end) {
            std::int64_t const expected = local_time(*entry->second.expected_end);
            // The piece ends at its expected time, not at the sweep's. With an expected end of
            // 10000 locally, the buff is still live at 12000, and a sweep at 12001 ends it as of
            // 10000. The larger of start and end keeps a buff that was already overdue when it
            // started from ending before its start.
            if (saturating_sum(expected, UNSEEN_GRACE_MS) < now)
                end_entry(entry, BuffEnd::of(BuffEndTag::Unseen), std::max(entry->second.start, expected));
        }
        entry = next;
    }
}

// Each live entry that ends goes through here. The piece is appended, so it takes the index that
// was the list's size before the call; push_out relies on this. Callers keep other iterators
// across the erase, so the live table must leave those valid.
void BuffTracker::end_entry(LiveTable::iterator entry, BuffEnd end, std::int64_t at)
{
    BuffEntry piece = std::move(entry->second);
    m_live.erase(entry);
    piece.ended_at = at;
    piece.end = end;
    m_segments.push_back(std::move(piece));
}

void BuffTracker::end_entity(std::uint32_t entity, BuffEndTag tag, std::int64_t now)
{
    // Keys sort by entity first, so all instances of one entity lie in a row between these two
    // bounds.
    auto entry = m_live.lower_bound({ entity, 0 });
    auto const last = m_live.upper_bound({ entity, std::numeric_limits<std::uint32_t>::max() });
    while (entry != last) {
        auto const next = std::next(entry);
        end_entry(entry, BuffEnd::of(tag), now);
        entry = next;
    }
}

void BuffTracker::end_all_but_own(std::int64_t now)
{
    for (auto entry = m_live.begin(); entry != m_live.end();) {
        auto const next = std::next(entry);
        // While the own entity is not yet known, nothing is spared.
        if (!m_own_entity || entry->first.first != *m_own_entity)
            end_entry(entry, BuffEnd::of(BuffEndTag::MapLoad), now);
        entry = next;
    }
}

void BuffTracker::insert(AbnormalRecord const& record, std::int64_t start)
{
    BuffEntry entry;
    entry.expected_end = record.end;
    entry.stacks = record.stacks;
    entry.start = start;
    entry.entity = record.entity;
    entry.instance = record.instance;
    entry.abnormal = record.abnormal;
    entry.caster = record.caster;
    entry.passive = !record.duration;
    entry.category = record.category;
    // This would overwrite an entry under the same key without leaving a piece, so callers end a
    // held one first.
    m_live.insert_or_assign(Key { record.entity, record.instance }, std::move(entry));
}

// Makes room for one more instance and so must run before the new one is inserted. Instances from
// all casters count together, and a buff without a known limit is left alone.
void BuffTracker::push_out(std::int64_t now, AbnormalRecord const& record)
{
    auto const limit = m_max_stacks.find(record.abnormal);
    if (limit == m_max_stacks.end())
        return;
    // A limit of 0 counts as 1; otherwise the number to push out would exceed the number held and
    // the loop would run past the list.
    std::size_t const most = std::max<std::uint32_t>(limit->second, 1);
    std::vector<LiveTable::iterator> held;
    auto entry = m_live.lower_bound({ record.entity, 0 });
    auto const last = m_live.upper_bound({ record.entity, std::numeric_limits<std::uint32_t>::max() });
    for (; entry != last; ++entry) {
        if (entry->second.abnormal == record.abnormal)
            held.push_back(entry);
    }
    if (held.size() + 1 <= most)
        return;
    // The keys are ordered by instance already; a stable sort by start keeps that.
    std::stable_sort(held.begin(), held.end(), [](auto a, auto b) { return a->second.start < b->second.start; });
    // With a limit of 3 and 3 held, one goes, the oldest; with 5 held, three go.
    std::size_t const out = held.size() + 1 - most;
    for (std::size_t i = 0; i < out; ++i) {
        // Noted before the entry ends: its key is still readable, and the list's size is the index
        // its piece is about to get.
        m_pushed_out_now.push_back({ held[i]->first.first, held[i]->first.second, m_segments.size() });
        end_entry(held[i], BuffEnd::of(BuffEndTag::PushedOut), now);
    }
}

void BuffTracker::apply(AbnormalDeath const& message, std::int64_t now)
{
    if (std::find(std::begin(DEATH_KINDS), std::end(DEATH_KINDS), message.kind) != std::end(DEATH_KINDS))
        end_entity(message.entity, BuffEndTag::Gone, now);
}

void BuffTracker::apply(AbnormalMapLoad const&, std::int64_t now)
{
    ++m_map_load_count;
    end_all_but_own(now);
}

void BuffTracker::apply(AbnormalApplied const& message, std::int64_t now)
{
    AbnormalRecord const& record = message.record;
    // Ended first, so that the replaced instance neither counts against the stack limit nor gets
    // overwritten without a piece.
    if (auto held = m_live.find({ record.entity, record.instance }); held != m_live.end())
        end_entry(held, BuffEnd::removed(0), now);
    if (record.duration && record.end) {
        std::int64_t const began = saturating_sub(*record.end, *record.duration);
        // A fresh buff is taken to begin as its message arrives, so the gap to its server start is
        // the offset. End 70000 and duration 60000 give a start of 10000; at local time 10300 the
        // offset becomes 300. A gap of 5000 is cut to 1000, and a negative one to 0.
        m_clock_offset = std::clamp<std::int64_t>(saturating_sub(now, began), 0, LARGEST_CLOCK_OFFSET_MS);
    }
    push_out(now, record);
    // Checked after the push-out, which may already have made room. Entries of the own entity
    // survive this too.
    if (m_live.size() >= LIVE_LIMIT)
        end_all_but_own(now);
    insert(record, now);
}

void BuffTracker::apply(AbnormalChanged const& message, std::int64_t now)
{
    AbnormalRecord const& record = message.record;
    if (auto held = m_live.find({ record.entity, record.instance }); held != m_live.end()) {
        if (held->second.abnormal != record.abnormal) {
            end_entry(held, BuffEnd::removed(0), now);
            // Inserted here with the start at now; left to upsert, the start could be dated back
            // into the time of the buff just ended.
            insert(record, now);
        } else if (held->second.caster != record.caster) {
            // Copied before the entry ends, since ending moves it away. The new piece keeps the
            // stacks, the expected end and the passive flag until upsert refreshes them.
            BuffEntry again = held->second;
            end_entry(held, BuffEnd::of(BuffEndTag::Recast), now);
            again.start = now;
            again.caster = record.caster;
            m_live.insert_or_assign(Key { record.entity, record.instance }, std::move(again));
        }
    }
    upsert(now, record);
}

void BuffTracker::apply(AbnormalRemoved const& message, std::int64_t now)
{
    for (AbnormalRemoval const& removal : message.removals) {
        // A named skill goes before the code, which is read only without one.
        BuffEnd const end = removal.taken_off ? BuffEnd::taken_off(*removal.taken_off)
            : removal.how == 1                ? BuffEnd::of(BuffEndTag::Expired)
                                              : BuffEnd::removed(removal.how);
        // The live table comes first, because an instance pushed out in this millisecond may
        // already be in use again.
        if (auto held = m_live.find({ message.entity, removal.instance }); held != m_live.end()) {
            end_entry(held, end, now);
            continue;
        }
        // The game's own reason replaces a push-out decided in the same millisecond.
        auto const pushed = std::find_if(m_pushed_out_now.rbegin(), m_pushed_out_now.rend(),
            [&](PushedOut const& out) { return out.entity == message.entity && out.instance == removal.instance; });
        // Only the reason changes, the end time stays. A removal that matches neither a live entry
        // nor a push-out is ignored.
        if (pushed != m_pushed_out_now.rend())
            m_segments[pushed->index].end = end;
    }
}

void BuffTracker::apply(AbnormalStats const& message, std::int64_t now)
{
    // Stands before the check for empty stats, so even a message without any tells which entity is
    // the own one.
    if (message.entity)
        m_own_entity = message.entity;
    if (message.stats.empty())
        return;
    // Without an entity the message is a whole sheet and makes the raw messages before it
    // needless. The snapshots below are kept, as past times are still read from them.
    if (!message.entity) {
        m_raw_stat_messages.clear();
        m_raw_sheet_first = true;
    } else if (m_raw_stat_messages.size() >= RAW_STAT_LIMIT) {
        // The whole sheet at the front stays: the changes after it mean nothing without it.
        m_raw_stat_messages.erase(m_raw_stat_messages.begin() + (m_raw_sheet_first ? 1 : 0));
    }
    m_raw_stat_messages.push_back({ now, message.message });
    m_stat_snapshots.push_back({ message.stats, message.entity.has_value(), message.entity.value_or(0), now, !message.entity });
    ++m_stat_message_count;
}

void BuffTracker::apply(AbnormalListed const& message, std::int64_t now)
{
    if (message.is_self)
        m_own_entity = message.entity;
    // The list is taken as complete: held instances it does not name end, then the named ones are
    // added or refreshed.
    auto entry = m_live.lower_bound({ message.entity, 0 });
    auto const last = m_live.upper_bound({ message.entity, std::numeric_limits<std::uint32_t>::max() });
    while (entry != last) {
        auto const next = std::next(entry);
        bool const listed = std::any_of(message.records.begin(), message.records.end(),
            [&](AbnormalRecord const& record) { return record.instance == entry->first.second; });
        if (!listed) {
            BuffEntry const& held = entry->second;
            std::optional<std::int64_t> expected;
            if (held.expected_end)
                expected = local_time(*held.expected_end);
            // No grace time here, as the list already shows the buff is off. At 9500, an expected
            // end of 9000 gives Unseen at 9000, while one of 12000, or none, gives NotListed at
            // 9500.
            if (expected && *expected <= now)
                end_entry(entry, BuffEnd::of(BuffEndTag::Unseen), std::max(held.start, *expected));
            else
                end_entry(entry, BuffEnd::of(BuffEndTag::NotListed), now);
        }
        entry = next;
    }
    for (AbnormalRecord const& record : message.records) {
        if (auto held = m_live.find({ record.entity, record.instance }); held != m_live.end() && held->second.abnormal != record.abnormal)
            end_entry(held, BuffEnd::removed(0), now);
        upsert(now, record);
    }
}

void BuffTracker::upsert(std::int64_t now, AbnormalRecord const& record)
{
    Key const key { record.entity, record.instance };
    auto held = m_live.find(key);
    if (held == m_live.end()) {
        std::int64_t start = now;
        // A buff met with its end already known began before the tracker saw it.
        if (record.duration && record.end) {
            // End 50000, duration 30000 and offset 200 give 20200; met at 25000, the buff starts
            // at 20200. A result not before now leaves the start at now.
            std::int64_t const began = local_time(saturating_sub(*record.end, *record.duration));
            if (began < now)
                start = began;
        }
        insert(record, start);
        held = m_live.find(key);
    }
    BuffEntry& entry = held->second;
    entry.category = record.category;
    // A record without an end clears the old one, so the sweep no longer ends this buff. Stacks
    // differ: a record that does not state them leaves the last known count.
    entry.expected_end = record.end;
    if (record.stacks)
        entry.stacks = record.stacks;
}

void BuffTracker::prune(std::int64_t cut_off)
{
    constexpr std::size_t GONE = std::numeric_limits<std::size_t>::max();
    // Maps old indices to new ones for the noted push-outs. If the first two of five pieces go,
    // index 3 becomes 1.
    std::vector<std::size_t> moved_to(m_segments.size(), GONE);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].ended_at && *m_segments[i].ended_at < cut_off)
            continue;
        moved_to[i] = kept;
        // Skips moving a piece onto itself, which could lose its contents.
        if (kept != i)
            m_segments[kept] = std::move(m_segments[i]);
        ++kept;
    }
    m_segments.resize(kept);
    // A push-out whose piece was pruned has nothing left to correct.
    std::vector<PushedOut> pushed_out;
    for (PushedOut out : m_pushed_out_now) {
        out.index = moved_to[out.index];
        if (out.index != GONE)
            pushed_out.push_back(out);
    }
    m_pushed_out_now = std::move(pushed_out);
    std::vector<StatSnapshot> snapshots;
    for (StatSnapshot& snapshot : m_stat_snapshots) {
        // Old snapshots are folded into the baseline in order before they go, so later stats can
        // still be worked out from it.
        if (snapshot.time < cut_off)
            StatHistory::apply_change(m_stat_baseline, snapshot);
        else
            snapshots.push_back(std::move(snapshot));
    }
    m_stat_snapshots = std::move(snapshots);
}

std::vector<BuffEntry> BuffTracker::window(std::int64_t from, std::int64_t to) const
{
    std::vector<BuffEntry> entries = overlapping(m_segments, m_live, from, to);
    // The stable sort leaves a finished piece ahead of a live entry with the same key.
    std::stable_sort(entries.begin(), entries.end(), [](BuffEntry const& a, BuffEntry const& b) {
        auto key = [](BuffEntry const& entry) {
            return std::tuple(entry.start, static_cast<std::int32_t>(entry.entity), static_cast<std::int32_t>(entry.instance));
        };
        return key(a) < key(b);
    });
    return entries;
}

// Uses the offset of the moment, so one server time can give another local time after a later buff
// has measured it anew.
std::int64_t BuffTracker::local_time(std::int64_t server_time) const { return saturating_sum(server_time, m_clock_offset); }

}
