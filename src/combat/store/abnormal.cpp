/*
 * Decodes buff and stat messages from raw bytes into records. kind_of finds the two opcode bytes
 * behind the length prefix, and parse hands the rest to the reader for that kind. A failed read or
 * layout check gives no message at all, not a partial record. Records, removals and stats must
 * match an exact length, while the buff list of a spawn or self identity is searched for position
 * by position. active_filter stands apart from the parsing and picks the buffs that touch a time
 * range.
 */
#include "combat/store/abnormal.h"

#include "base/byte_reader.h"
#include "base/varint.h"

namespace ky::combat::abnormal {

namespace {

// Times before 2024-01-01 are not buff times of this game.
constexpr std::int64_t EARLIEST_END = 1'704'067'200'000;
// A listed buff lasts at most 400 days.
constexpr std::uint64_t LONGEST_LISTED = 34'560'000'001;
constexpr std::uint32_t LARGEST_ABNORMAL = 999'999'999;
constexpr std::uint64_t MOST_STATS = 1'024;
// Bytes of other data after each listed entry.
constexpr std::size_t LIST_GAPS[] = { 12, 13 };
// More ways than this to read one list: the candidate is noise.
constexpr std::size_t MOST_PATHS = 4;

// Shared by the layout checks of all readers; parse drops the error, so its callers only see an
// empty result.
Error refused() { return Error("abnormal_layout"); }

// Added and changed buffs.
Result<AbnormalRecord> read_record(ByteReader& reader, bool added)
{
    AbnormalRecord record;
    record.entity = KY_TRY(reader.varint_low32());
    // An added buff carries 01 after its entity.
    if (added && KY_TRY(reader.u8()) != 0x01)
        return refused();
    std::uint8_t const flags = KY_TRY(reader.u8());
    record.instance = KY_TRY(reader.varint_low32());
    record.abnormal = KY_TRY(reader.u32_le());
    std::int64_t const duration = KY_TRY(reader.i64_le());
    std::int64_t const end = KY_TRY(reader.i64_le());
    record.caster = KY_TRY(reader.varint_low32());
    record.category = KY_TRY(reader.u8());
    // Bit 0x02 announces four more bytes. They must be read before the length check below, which
    // counts what is left.
    if (flags & 0x02)
        record.stacks = KY_TRY(reader.u32_le());
    // One unused byte, then exactly twelve more.
    if (reader.remaining() != 13)
        return refused();
    // A negative duration leaves both duration and end at their defaults. With a duration of 0 or
    // more and an end of NO_END, only the duration is stored.
    if (duration >= 0) {
        record.duration = duration;
        if (end != NO_END)
            record.end = end;
    }
    return record;
}

// Entries vary in length, so each one must be read completely to find the next. A count of 0 is
// valid and gives an empty list, provided nothing follows it.
Result<AbnormalRemoved> read_removed(ByteReader& reader)
{
    AbnormalRemoved removed;
    removed.entity = KY_TRY(reader.varint_low32());
    std::uint8_t const count = KY_TRY(reader.u8());
    removed.removals.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t const flags = KY_TRY(reader.u8());
        AbnormalRemoval removal;
        removal.instance = KY_TRY(reader.varint_low32());
        removal.how = KY_TRY(reader.u8());
        // All three low flag bits set: a skill took the buff off.
        if ((flags & 7) == 7) {
            (void)KY_TRY(reader.varint_low32());
            // The varint before this and the four bytes after it are passed over only to reach the
            // next entry.
            removal.taken_off = KY_TRY(reader.u32_le());
            KY_TRY_VOID(reader.skip(4));
        }
        removed.removals.push_back(removal);
    }
    if (!reader.at_end())
        return refused();
    return removed;
}

// Only the changed form names its entity; the other has two bytes in that place, which are
// skipped, and the entity keeps its default.
Result<AbnormalStats> read_stats(ByteReader& reader, bool changed)
{
    AbnormalStats stats;
    if (changed)
        stats.entity = KY_TRY(reader.varint_low32());
    else
        KY_TRY_VOID(reader.skip(2));
    std::uint32_t const count = KY_TRY(reader.varint_low32());
    // Six bytes a pair and exactly eight after them: a count the message cannot
    // hold is refused before anything is reserved.
    if (count > MOST_STATS || reader.remaining() != std::size_t { count } * 6 + 8)
        return refused();
    stats.stats.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The id is read in its own statement because the evaluation order of call arguments is
        // not fixed, and the value must be read second.
        std::uint16_t const id = KY_TRY(reader.u16_le());
        stats.stats.emplace_back(id, KY_TRY(reader.u32_le()));
    }
    return stats;
}

// One entry of a buff list and where its last field ends.
struct ListedEntry {
    AbnormalRecord record;
    // Counted from the start of the body, not of the entry.
    std::size_t next { 0 };
};

// Accepts either a permanent buff, with all duration bits set and NO_END together, or a timed one
// whose start and end both lie in the allowed range. An end 1,000 ms after EARLIEST_END with a
// duration of 2,000 fails, since it would have started too early. A negative duration read as
// unsigned is huge and fails too.
bool valid_listed(std::uint64_t duration, std::int64_t end)
{
    if (duration == ~std::uint64_t { 0 } && end == NO_END)
        return true;
    // Both bounds keep end - duration far from overflow.
    return duration < LONGEST_LISTED && end >= EARLIEST_END && end < NO_END
        && end - static_cast<std::int64_t>(duration) >= EARLIEST_END;
}

// The entry at `at` of the body, when it lies inside the body and is valid.
Result<ListedEntry> read_listed(std::span<const std::uint8_t> body, std::size_t at)
{
    // Most positions of a search fail here, before a reader is made.
    if (at >= body.size() || (body[at] != 0x10 && body[at] != 0x11 && body[at] != 0x13))
        return refused();
    // The low bits tell which optional fields follow: 0x10 has neither, 0x11 a caster, 0x13 a
    // caster and stacks.
    std::uint8_t const flag = body[at];
    ByteReader reader(body.subspan(at + 1));
    AbnormalRecord record;
    record.instance = KY_TRY(reader.varint_low32());
    record.abnormal = KY_TRY(reader.u32_le());
    if (record.abnormal < 1 || record.abnormal > LARGEST_ABNORMAL)
        return refused();
    std::uint64_t const duration = KY_TRY(reader.u64_le());
    std::int64_t const end = KY_TRY(reader.i64_le());
    if (flag & 0x01)
        record.caster = KY_TRY(reader.varint_low32());
    record.category = KY_TRY(reader.u8());
    if (flag & 0x02)
        record.stacks = KY_TRY(reader.u32_le());
    if (!valid_listed(duration, end))
        return refused();
    // A permanent buff has neither.
    if (end != NO_END) {
        record.duration = static_cast<std::int64_t>(duration);
        record.end = end;
    }
    // The reader began one byte after the flag, so with `at` 20 and 30 bytes read the entry ends
    // at 51.
    return ListedEntry { record, at + 1 + reader.position() };
}

// Tells whether the bytes that must follow a complete list stand at `at`: 07 02 for a spawn, 0F
// for the other kinds. An `at` beyond the body is simply false.
bool marker_at(std::span<const std::uint8_t> body, std::size_t at, Kind kind)
{
    if (kind == Kind::Spawn)
        return at + 1 < body.size() && body[at] == 0x07 && body[at + 1] == 0x02;
    return at < body.size() && body[at] == 0x0F;
}

// One possible reading of a list so far: the entries taken and the position where the next entry,
// or finally the marker, stands.
struct ListPath {
    std::vector<AbnormalRecord> records;
    std::size_t at { 0 };
};

// The list when the count at `at` starts exactly one reading of it.
std::optional<std::vector<AbnormalRecord>> list_from(std::span<const std::uint8_t> body, std::size_t at, Kind kind)
{
    // Needs `at` inside the body, which the loop in read_list ensures.
    std::size_t const count = body[at];
    if (count == 0 || !read_listed(body, at + 1))
        return std::nullopt;
    std::vector<ListPath> paths { ListPath { {}, at + 1 } };
    // Each pass adds one entry to every path and tries both gaps after it. An entry ending at 50
    // is tried with 62 and 63 as the next position. Before the last pass a valid entry must stand
    // there, in the last pass the closing marker.
    for (std::size_t pass = 1; pass <= count; ++pass) {
        bool const last = pass == count;
        std::vector<ListPath> next;
        for (ListPath const& path : paths) {
            auto entry = read_listed(body, path.at);
            if (!entry)
                continue;
            for (std::size_t gap : LIST_GAPS) {
                std::size_t const after = entry->next + gap;
                bool const goes_on = last ? marker_at(body, after, kind) : static_cast<bool>(read_listed(body, after));
                if (!goes_on)
                    continue;
                ListPath longer { path.records, after };
                longer.records.push_back(entry->record);
                next.push_back(std::move(longer));
            }
        }
        if (next.empty() || next.size() > MOST_PATHS)
            return std::nullopt;
        paths = std::move(next);
    }
    // Two readings that both reach a marker are ambiguous, so neither is taken.
    if (paths.size() != 1)
        return std::nullopt;
    return std::move(paths.front().records);
}

// The buff list of a spawn or self identity sits at no fixed place: every
// position after the entity is tried as its count.
std::optional<AbnormalListed> read_list(std::span<const std::uint8_t> body, Kind kind)
{
    ByteReader reader(body);
    auto entity = reader.varint_low32();
    if (!entity)
        return std::nullopt;
    // The first position that gives exactly one reading wins. Stopping one byte early leaves room
    // for at least one byte after the count.
    for (std::size_t at = reader.position(); at + 1 < body.size(); ++at) {
        auto records = list_from(body, at, kind);
        if (!records)
            continue;
        // Listed entries carry no entity of their own, so they get the one at the start of the
        // body.
        for (AbnormalRecord& record : *records)
            record.entity = *entity;
        return AbnormalListed { *entity, kind == Kind::SelfIdentity, std::move(*records) };
    }
    return std::nullopt;
}

// The second opcode byte picks the group and the first the kind within it, so the same low byte
// under another high byte is a different message.
Kind kind_of_opcode(std::uint8_t low, std::uint8_t high)
{
    if (high == 0x38) {
        switch (low) {
        case 0x2A:
            return Kind::Added;
        case 0x2B:
            return Kind::Changed;
        case 0x2C:
            return Kind::Removed;
        default:
            return Kind::Other;
        }
    }
    if (high != 0x36)
        return Kind::Other;
    switch (low) {
    case 0x49:
        return Kind::OwnStats;
    case 0x4A:
        return Kind::OwnStatsChanged;
    case 0x33:
        return Kind::SelfIdentity;
    case 0x41:
        return Kind::Spawn;
    case 0x45:
        return Kind::PlayerSpawn;
    case 0x42:
        return Kind::DeathNotice;
    case 0x21:
        return Kind::MapLoad;
    default:
        return Kind::Other;
    }
}

}

Framed kind_of(std::span<const std::uint8_t> message)
{
    auto prefix = varint::message_prefix_length(message);
    // Both opcode bytes must be present before they are indexed; this also keeps the returned body
    // offset within the message.
    if (!prefix || *prefix + 2 > message.size())
        return {};
    return { kind_of_opcode(message[*prefix], message[*prefix + 1]), *prefix + 2 };
}

std::optional<AbnormalMessage> parse(std::span<const std::uint8_t> message)
{
    Framed const framed = kind_of(message);
    auto const body = message.subspan(framed.body);
    ByteReader reader(body);
    switch (framed.kind) {
    case Kind::Added:
        if (auto record = read_record(reader, true))
            return AbnormalApplied { *record };
        return std::nullopt;
    case Kind::Changed:
        if (auto record = read_record(reader, false))
            return AbnormalChanged { *record };
        return std::nullopt;
    case Kind::Removed:
        if (auto removed = read_removed(reader))
            return std::move(*removed);
        return std::nullopt;
    case Kind::OwnStats:
    case Kind::OwnStatsChanged:
        if (auto stats = read_stats(reader, framed.kind == Kind::OwnStatsChanged))
            return std::move(*stats);
        return std::nullopt;
    case Kind::SelfIdentity:
    case Kind::Spawn:
    case Kind::PlayerSpawn:
        if (auto listed = read_list(body, framed.kind))
            return std::move(*listed);
        return std::nullopt;
    // kind_of recognises the first two, but parse builds no record from them.
    case Kind::DeathNotice:
    case Kind::MapLoad:
    case Kind::Other:
        return std::nullopt;
    }
    return std::nullopt;
}

// Both ends of the range count: for 1000 to 5000, a piece that ended at 1000 stays and one that
// ended at 999 goes. Pieces without an end are left out. Live buffs are taken as still running, so
// only their start is tested. Entries are copied whole, not cut to the range, and a buff present
// in both sources appears twice.
std::vector<BuffEntry> active_filter(std::span<const BuffEntry> segments,
    std::map<std::pair<std::uint32_t, std::uint32_t>, BuffEntry> const& live, std::int64_t from, std::int64_t to)
{
    std::vector<BuffEntry> entries;
    for (BuffEntry const& piece : segments) {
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
