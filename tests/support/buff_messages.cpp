/*
 * Writes buff, stat, spawn, death and map-load messages as raw bytes for tests, and feeds one buff
 * step to a store. The private helpers lay out the parts, and the public builders wrap them with
 * an opcode through message(). Presence flags are derived from the optional fields, so a flag and
 * the field it announces cannot disagree. Opcodes are given as numbers whose low byte goes first
 * in the message: 0x382A is 2A 38.
 */
#include "buff_messages.h"

#include "base/clock.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"

namespace ky::test {

namespace {

void append(Bytes& out, Bytes const& part) { out.insert(out.end(), part.begin(), part.end()); }

// The cast keeps the bit pattern, so the default duration of -1 becomes eight 0xFF bytes.
Bytes i64_le(std::int64_t value) { return u64_le(static_cast<std::uint64_t>(value)); }

Bytes buff_fields(BuffFields const& fields, bool added)
{
    Bytes out = varint(fields.entity);
    if (added)
        out.push_back(fields.added_marker);
    // Flag 0x02 announces the four stack bytes after the category; without stacks those bytes are
    // absent, not zero.
    out.push_back(fields.stacks ? 0x02 : 0x00);
    append(out, varint(fields.instance));
    append(out, u32_le(fields.abnormal));
    append(out, i64_le(fields.duration));
    append(out, i64_le(fields.end));
    append(out, varint(fields.caster));
    out.push_back(fields.category);
    if (fields.stacks)
        append(out, u32_le(*fields.stacks));
    out.push_back(0); // unused
    out.insert(out.end(), fields.trailing, 0);
    return out;
}

Bytes stat_pairs(StatPairs const& stats)
{
    // The count is a varint here, while the buff and removal lists use a single byte. Two pairs
    // give 1 + 2 * 6 + 8 = 21 bytes.
    Bytes out = varint(static_cast<std::uint32_t>(stats.size()));
    for (auto const& [id, value] : stats) {
        append(out, u16_le(id));
        append(out, u32_le(value));
    }
    out.insert(out.end(), 8, 0);
    return out;
}

Bytes listed_message(std::uint16_t opcode, std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before,
    Bytes const& marker, Bytes const& after)
{
    return message(opcode, join({ varint(entity), before, buff_list(entries), marker, after }));
}

}

Bytes buff_added_message(BuffFields const& fields) { return message(0x382A, buff_fields(fields, true)); }

Bytes buff_changed_message(BuffFields const& fields) { return message(0x382B, buff_fields(fields, false)); }

Bytes buff_removed_message(std::uint32_t entity, std::vector<BuffRemovalFields> const& removals)
{
    Bytes out = varint(entity);
    // One byte holds the count, so it wraps above 255: 256 removals would be written as 0.
    out.push_back(static_cast<std::uint8_t>(removals.size()));
    for (BuffRemovalFields const& removal : removals) {
        out.push_back(removal.skill ? 0x07 : 0x00);
        append(out, varint(removal.instance));
        out.push_back(removal.how);
        if (removal.skill) {
            // A skill adds nine bytes to the entry: a one-byte varint, then two u32 values.
            append(out, varint(0));
            append(out, u32_le(*removal.skill));
            append(out, u32_le(0));
        }
    }
    return message(0x382C, out);
}

Bytes own_stats_message(StatPairs const& stats) { return message(0x3649, join({ Bytes { 0, 0 }, stat_pairs(stats) })); }

Bytes own_stats_changed_message(std::uint32_t entity, StatPairs const& stats) { return message(0x364A, join({ varint(entity), stat_pairs(stats) })); }

Bytes buff_list(std::vector<ListedBuffFields> const& entries)
{
    Bytes out { static_cast<std::uint8_t>(entries.size()) };
    for (ListedBuffFields const& entry : entries) {
        // An entry with both caster and stacks gets 0x10 | 0x01 | 0x02 = 0x13. The two optional
        // fields are not adjacent: the category stands between them.
        std::uint8_t flag = 0x10;
        if (entry.caster)
            flag |= 0x01;
        if (entry.stacks)
            flag |= 0x02;
        out.push_back(flag);
        append(out, varint(entry.instance));
        append(out, u32_le(entry.abnormal));
        append(out, u64_le(entry.duration));
        append(out, i64_le(entry.end));
        if (entry.caster)
            append(out, varint(*entry.caster));
        out.push_back(entry.category);
        if (entry.stacks)
            append(out, u32_le(*entry.stacks));
        // Written after the last entry too, so a marker that follows the list comes after this
        // gap.
        out.insert(out.end(), entry.gap, 0);
    }
    return out;
}

Bytes self_identity_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before, Bytes const& after)
{
    return listed_message(0x3633, entity, entries, before, { 0x0F }, after);
}

Bytes spawn_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before, Bytes const& after)
{
    return listed_message(0x3641, entity, entries, before, { 0x07, 0x02 }, after);
}

Bytes player_spawn_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before, Bytes const& after)
{
    return listed_message(0x3645, entity, entries, before, { 0x0F }, after);
}

Bytes death_notice_message(std::uint32_t entity, std::uint32_t kind) { return message(0x3642, join({ varint(entity), varint(0), varint(kind) })); }

Bytes map_load_message() { return message(0x3621, Bytes { 0, 0, 0, 0 }); }

void buffs_at(combat::DataStorage& store, std::int64_t now, std::optional<combat::AbnormalMessage> const& record)
{
    // Declared before the calls so that the pass and the record both run at `now`. The pass comes
    // first, with or without a record.
    ScopedReplayTime time(static_cast<std::uint64_t>(now));
    store.buffs().pass(true);
    if (record)
        store.buffs().apply(*record);
}

}
