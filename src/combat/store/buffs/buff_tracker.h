#pragma once

#include "base/hash_map.h"
#include "combat/store/buffs/abnormal.h"
#include "combat/store/buffs/buff_entry.h"
#include "combat/store/buffs/stat_history.h"
#include "data_files/abnormal_stacks.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {

// Buffs and debuffs of every entity, as a history: a live entry for every buff
// on now, keyed by (entity, instance), and the finished pieces in the order
// they ended, each with how it ended. It also logs the own-stat messages.
//
// A side store of DataStorage behind its own mutex (`m_buffs`): the capture
// dispatcher's thread writes through BuffsWrite::pass and apply,
// with the records the buff decoders give; the views read under the same
// mutex. The class itself takes no lock.
//
// Bounds: the live table is flushed at 20,000 entries (everyone's but the local
// player's), history goes by prune (the store's 30-minute cut), and the raw stat
// messages stop at 4,096.
class BuffTracker {
public:
    using Key = std::pair<std::uint32_t, std::uint32_t>; // (entity, instance)
    // Ordered, so that the buffs of one entity sit together and every walk
    // ends pieces in the same order on every run.
    using LiveTable = std::map<Key, BuffEntry>;

    struct PushedOut {
        std::uint32_t entity { 0 };
        std::uint32_t instance { 0 };
        std::size_t index { 0 }; // into segments()
        bool operator==(PushedOut const&) const = default;
    };
    struct RawStatMessage {
        std::int64_t time { 0 };
        std::vector<std::uint8_t> bytes; // the whole message
        bool operator==(RawStatMessage const&) const = default;
    };

    static constexpr std::size_t LIVE_LIMIT = 20'000;
    static constexpr std::size_t RAW_STAT_LIMIT = 4'096;

    // A message arrived at local time `now` (Unix ms): every message with a
    // sound length prefix passes here before its records, whatever its kind.
    // Sweeps the buffs past their end at most once a second of message time.
    void pass(std::int64_t now);

    // Applies one record of the message that passed last, at its time.
    void apply(AbnormalMessage const& message);

    // Ensures a live entry for the record and refreshes its category, expected
    // end and (when the record has one) stack count.
    void upsert(std::int64_t now, AbnormalRecord const& record);

    // Drops the pieces that ended before `cut_off` and folds the older stat
    // snapshots into the baseline. Live entries and raw stat messages stay.
    void prune(std::int64_t cut_off);

    // Copies of the pieces and live entries that overlap [from, to], ordered by
    // start, entity and instance (as signed numbers).
    std::vector<BuffEntry> window(std::int64_t from, std::int64_t to) const;

    // The most stacks of a buff one entity may hold; set at start-up. A limit
    // of 0 counts as 1.
    void set_max_stacks(HashMap<std::uint32_t, std::uint32_t> limits) { m_max_stacks = std::move(limits); }
    HashMap<std::uint32_t, std::uint32_t> const& max_stacks() const { return m_max_stacks; }

    LiveTable const& live() const { return m_live; }
    std::vector<BuffEntry> const& segments() const { return m_segments; }
    std::vector<PushedOut> const& pushed_out_now() const { return m_pushed_out_now; }
    std::optional<std::uint32_t> own_entity() const { return m_own_entity; }
    // Local time minus server time, within 0..1,000 ms.
    std::int64_t clock_offset() const { return m_clock_offset; }
    std::deque<RawStatMessage> const& raw_stat_messages() const { return m_raw_stat_messages; }
    std::vector<StatSnapshot> const& stat_snapshots() const { return m_stat_snapshots; }
    StatBaseline const& stat_baseline() const { return m_stat_baseline; }
    std::uint64_t stat_message_count() const { return m_stat_message_count; }
    std::uint64_t map_load_count() const { return m_map_load_count; }

private:
    void sweep(std::int64_t now);
    void end_entry(LiveTable::iterator entry, BuffEnd end, std::int64_t at);
    void end_entity(std::uint32_t entity, BuffEndTag tag, std::int64_t now);
    void end_all_but_own(std::int64_t now);
    void insert(AbnormalRecord const& record, std::int64_t start);
    void push_out(std::int64_t now, AbnormalRecord const& record);
    void apply(AbnormalApplied const& message, std::int64_t now);
    void apply(AbnormalChanged const& message, std::int64_t now);
    void apply(AbnormalRemoved const& message, std::int64_t now);
    void apply(AbnormalStats const& message, std::int64_t now);
    void apply(AbnormalListed const& message, std::int64_t now);
    void apply(AbnormalDeath const& message, std::int64_t now);
    void apply(AbnormalMapLoad const& message, std::int64_t now);
    // The server time t as local time.
    std::int64_t local_time(std::int64_t server_time) const;

    LiveTable m_live;
    std::vector<BuffEntry> m_segments;
    std::vector<PushedOut> m_pushed_out_now;
    HashMap<std::uint32_t, std::uint32_t> m_max_stacks;
    std::optional<std::uint32_t> m_own_entity;
    std::int64_t m_clock_offset { 0 };
    std::int64_t m_last_sweep { 0 };
    std::int64_t m_message_time { 0 }; // of the message that passed last
    std::vector<StatSnapshot> m_stat_snapshots;
    std::deque<RawStatMessage> m_raw_stat_messages;
    // Whether the raw log starts with a whole sheet. A sheet empties the log
    // before it goes in, and the cap never drops the front one, so once a sheet
    // is logged one stays first.
    bool m_raw_sheet_first { false };
    StatBaseline m_stat_baseline;
    std::uint64_t m_stat_message_count { 0 };
    std::uint64_t m_map_load_count { 0 };
};

}
