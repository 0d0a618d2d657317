#include "capture/messages/buff_decoders.h"

#include "base/byte_reader.h"
#include "capture/messages/world_decoders.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ky::capture {

namespace {

// The game's end time for a buff without end.
constexpr std::int64_t NO_BUFF_END = 4'102'412'400'000;
// Times before 2024-01-01 are not buff times of this game.
constexpr std::int64_t EARLIEST_BUFF_END = 1'704'067'200'000;
// A listed buff lasts at most 400 days.
constexpr std::uint64_t LONGEST_LISTED = 34'560'000'001;
constexpr std::uint32_t LARGEST_ABNORMAL = 999'999'999;
constexpr std::uint64_t MOST_STATS = 1'024;
// Bytes of other data after each listed entry.
constexpr std::size_t LIST_GAPS[] = { 12, 13 };
// More ways than this to read one list: the candidate is noise.
constexpr std::size_t MOST_PATHS = 4;
// An added or changed buff ends with one unused byte and exactly twelve more.
constexpr std::size_t BUFF_TAIL = 13;
// The own stats end with eight bytes after the pairs, each pair six bytes.
constexpr std::size_t STATS_TAIL = 8;
constexpr std::size_t STAT_PAIR = 6;
// The buff rows run right after the hits; nothing else in the table reads
// the buff tracker, so their place changes no other row's result.
constexpr int BUFF_STAGE = 5;

enum class Marker : std::uint8_t {
    Added, // 2A 38 carries 01 after its entity
    Absent,
};

Result<combat::AbnormalRecord> read_buff_record(ByteReader& reader, Marker marker)
{
    combat::AbnormalRecord record;
    record.entity = KY_TRY(reader.varint_low32());
    if (marker == Marker::Added && KY_TRY(reader.u8()) != 0x01)
        return Error("no_added_marker");
    std::uint8_t const flags = KY_TRY(reader.u8());
    record.instance = KY_TRY(reader.varint_low32());
    record.abnormal = KY_TRY(reader.u32_le());
    std::int64_t const duration = KY_TRY(reader.i64_le());
    std::int64_t const end = KY_TRY(reader.i64_le());
    record.caster = KY_TRY(reader.varint_low32());
    record.category = KY_TRY(reader.u8());
    if (flags & 0x02)
        record.stacks = KY_TRY(reader.u32_le());
    if (reader.remaining() != BUFF_TAIL)
        return Error("buff_tail_length");
    if (duration >= 0) {
        record.duration = duration;
        if (end != NO_BUFF_END)
            record.end = end;
    }
    return record;
}

// One entry of a buff list and where its last field ends.
struct ListedEntry {
    combat::AbnormalRecord record;
    std::size_t next { 0 };
};

bool valid_listed(std::uint64_t duration, std::int64_t end)
{
    if (duration == ~std::uint64_t { 0 } && end == NO_BUFF_END)
        return true;
    // Both bounds keep end - duration far from overflow.
    return duration < LONGEST_LISTED && end >= EARLIEST_BUFF_END && end < NO_BUFF_END
        && end - static_cast<std::int64_t>(duration) >= EARLIEST_BUFF_END;
}

// A position of the search that starts no entry. Most positions are, so the
// name stays short enough to need no allocation.
Error no_entry_here() { return Error("no_entry_here"); }

// The entry at `at` of the body, when it lies inside the body and is valid.
Result<ListedEntry> read_listed(std::span<const std::uint8_t> body, std::size_t at)
{
    // Most positions of a search fail here, before a reader is made.
    if (at >= body.size() || (body[at] != 0x10 && body[at] != 0x11 && body[at] != 0x13))
        return no_entry_here();
    std::uint8_t const flag = body[at];
    ByteReader reader(body.subspan(at + 1));
    combat::AbnormalRecord record;
    record.instance = KY_TRY(reader.varint_low32());
    record.abnormal = KY_TRY(reader.u32_le());
    if (record.abnormal < 1 || record.abnormal > LARGEST_ABNORMAL)
        return no_entry_here();
    std::uint64_t const duration = KY_TRY(reader.u64_le());
    std::int64_t const end = KY_TRY(reader.i64_le());
    if (flag & 0x01)
        record.caster = KY_TRY(reader.varint_low32());
    record.category = KY_TRY(reader.u8());
    if (flag & 0x02)
        record.stacks = KY_TRY(reader.u32_le());
    if (!valid_listed(duration, end))
        return no_entry_here();
    // A permanent buff has neither.
    if (end != NO_BUFF_END) {
        record.duration = static_cast<std::int64_t>(duration);
        record.end = end;
    }
    return ListedEntry { record, at + 1 + reader.position() };
}

enum class ListEnd : std::uint8_t {
    SpawnMarker, // 07 02 after a spawn's list
    Marker, // 0F after the others
};

bool list_end_at(std::span<const std::uint8_t> body, std::size_t at, ListEnd end)
{
    if (end == ListEnd::SpawnMarker)
        return at + 1 < body.size() && body[at] == 0x07 && body[at + 1] == 0x02;
    return at < body.size() && body[at] == 0x0F;
}

struct ListPath {
    std::vector<combat::AbnormalRecord> records;
    std::size_t at { 0 };
};

// The list when the count at `at` starts exactly one reading of it: each entry
// may be followed by either gap, and the last by the kind's end marker.
std::optional<std::vector<combat::AbnormalRecord>> list_from(std::span<const std::uint8_t> body, std::size_t at, ListEnd end)
{
    std::size_t const count = body[at];
    if (count == 0 || !read_listed(body, at + 1))
        return std::nullopt;
    std::vector<ListPath> paths { ListPath { {}, at + 1 } };
    for (std::size_t pass = 1; pass <= count; ++pass) {
        bool const last = pass == count;
        std::vector<ListPath> next;
        for (ListPath const& path : paths) {
            auto entry = read_listed(body, path.at);
            if (!entry)
                continue;
            for (std::size_t gap : LIST_GAPS) {
                std::size_t const after = entry->next + gap;
                bool const goes_on = last ? list_end_at(body, after, end) : static_cast<bool>(read_listed(body, after));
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
    if (paths.size() != 1)
        return std::nullopt;
    return std::move(paths.front().records);
}

template<std::uint8_t A, std::uint8_t B>
bool buff_opcode(Message const& message)
{
    return message.has_opcode(A, B);
}

template<auto Decode>
Result<combat::AbnormalMessage> as_buff_message(Message const& message)
{
    return combat::AbnormalMessage { KY_TRY(Decode(message)) };
}

Result<combat::AbnormalMessage> map_loaded(Message const&) { return combat::AbnormalMessage { combat::AbnormalMapLoad {} }; }

// A test of one opcode, and that opcode's key.
struct OpcodeTest {
    bool (*matches)(Message const&);
    std::uint16_t opcode;
};

template<std::uint8_t A, std::uint8_t B>
constexpr OpcodeTest of_opcode { buff_opcode<A, B>, opcode_key(A, B) };

// One buff kind: its row's name, its opcode test and its decoder.
struct BuffKind {
    std::string_view name;
    OpcodeTest test;
    Result<combat::AbnormalMessage> (*decode)(Message const&);
};

constexpr BuffKind BUFF_KINDS[] = {
    { "buff added", of_opcode<0x2A, 0x38>, as_buff_message<decode_buff_added> },
    { "buff changed", of_opcode<0x2B, 0x38>, as_buff_message<decode_buff_changed> },
    { "buff removed", of_opcode<0x2C, 0x38>, as_buff_message<decode_buff_removed> },
    { "own stat sheet", of_opcode<0x49, 0x36>, as_buff_message<decode_own_stats> },
    { "own stat change", of_opcode<0x4A, 0x36>, as_buff_message<decode_own_stats> },
    { "self identity buffs", of_opcode<0x33, 0x36>, as_buff_message<decode_buff_list> },
    { "spawn buffs", of_opcode<0x41, 0x36>, as_buff_message<decode_buff_list> },
    { "player spawn buffs", of_opcode<0x45, 0x36>, as_buff_message<decode_buff_list> },
    { "buffs at death", of_opcode<0x42, 0x36>, as_buff_message<decode_buff_death> },
    { "buffs at map load", of_opcode<0x21, 0x36>, map_loaded },
};

}

Result<combat::AbnormalApplied> decode_buff_added(Message const& message)
{
    ByteReader body(message.body());
    return combat::AbnormalApplied { KY_TRY(read_buff_record(body, Marker::Added)) };
}

Result<combat::AbnormalChanged> decode_buff_changed(Message const& message)
{
    ByteReader body(message.body());
    return combat::AbnormalChanged { KY_TRY(read_buff_record(body, Marker::Absent)) };
}

Result<combat::AbnormalRemoved> decode_buff_removed(Message const& message)
{
    ByteReader body(message.body());
    combat::AbnormalRemoved removed;
    removed.entity = KY_TRY(body.varint_low32());
    std::uint8_t const count = KY_TRY(body.u8());
    removed.removals.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint8_t const flags = KY_TRY(body.u8());
        combat::AbnormalRemoval removal;
        removal.instance = KY_TRY(body.varint_low32());
        removal.how = KY_TRY(body.u8());
        // All three low flag bits set: a skill took the buff off.
        if ((flags & 7) == 7) {
            (void)KY_TRY(body.varint_low32());
            removal.taken_off = KY_TRY(body.u32_le());
            KY_TRY_VOID(body.skip(4));
        }
        removed.removals.push_back(removal);
    }
    if (!body.at_end())
        return Error("removal_tail");
    return removed;
}

Result<combat::AbnormalStats> decode_own_stats(Message const& message)
{
    ByteReader body(message.body());
    combat::AbnormalStats stats;
    if (message.has_opcode(0x4A, 0x36))
        stats.entity = KY_TRY(body.varint_low32());
    else
        KY_TRY_VOID(body.skip(2));
    std::uint32_t const count = KY_TRY(body.varint_low32());
    // A count the message cannot hold is refused before anything is reserved.
    if (count > MOST_STATS || body.remaining() != std::size_t { count } * STAT_PAIR + STATS_TAIL)
        return Error("stat_count");
    stats.stats.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t const id = KY_TRY(body.u16_le());
        stats.stats.emplace_back(id, KY_TRY(body.u32_le()));
    }
    stats.message.assign(message.bytes.begin(), message.bytes.end());
    return stats;
}

// The list sits at no fixed place: every position after the entity is tried as
// its count, and the first that starts exactly one reading wins.
Result<combat::AbnormalListed> decode_buff_list(Message const& message)
{
    std::span<const std::uint8_t> const body = message.body();
    ByteReader reader(body);
    std::uint32_t const entity = KY_TRY(reader.varint_low32());
    ListEnd const end = message.has_opcode(0x41, 0x36) ? ListEnd::SpawnMarker : ListEnd::Marker;
    for (std::size_t at = reader.position(); at + 1 < body.size(); ++at) {
        auto records = list_from(body, at, end);
        if (!records)
            continue;
        for (combat::AbnormalRecord& record : *records)
            record.entity = entity;
        return combat::AbnormalListed { entity, message.has_opcode(0x33, 0x36), std::move(*records) };
    }
    return Error("no_buff_list");
}

Result<combat::AbnormalDeath> decode_buff_death(Message const& message)
{
    DespawnNotice const notice = KY_TRY(decode_despawn_notice(message));
    return combat::AbnormalDeath { notice.entity, notice.kind };
}

Result<combat::AbnormalMessage> decode_buff_message(Message const& message)
{
    for (BuffKind const& kind : BUFF_KINDS) {
        if (kind.test.matches(message))
            return kind.decode(message);
    }
    return Error("not_a_buff_kind");
}

std::vector<KindRow> buff_rows()
{
    std::vector<KindRow> rows;
    for (BuffKind const& kind : BUFF_KINDS) {
        auto decode_and_apply = [decode = kind.decode](Message const& message, Context&, combat::DataStorage& store) -> Result<void> {
            store.buffs().apply(KY_TRY(decode(message)));
            return {};
        };
        rows.push_back({ BUFF_STAGE, Chain::Also, Claim::Leaves, Place::Beside, kind.name, kind.test.matches, decode_and_apply, {}, { kind.test.opcode } });
    }
    return rows;
}

}
