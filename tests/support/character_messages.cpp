/*
 * Writes the messages of the character tables, stat values, sieges, actor rows, recent entries and
 * supply boards as raw bytes for tests. The public builders put a body together field by field and
 * let message() add the length prefix and opcode; with_long_prefix() rewrites the prefix of a
 * finished message. Count overrides, shifted entries and trailing bytes let a test depart from the
 * regular layout. Repeated bytes such as 0xAA or 0x44 are filler.
 */
#include "support/character_messages.h"

namespace ky::test {

namespace {

void append(Bytes& out, Bytes const& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Bytes i64_le(std::int64_t value) { return u64_le(static_cast<std::uint64_t>(value)); }

Bytes text_field(std::string const& text)
{
    // The length counts bytes, not characters: "Alda" becomes 04 and four bytes, while a letter of
    // two UTF-8 bytes counts as two.
    Bytes out = varint(static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes stat_entries(std::vector<std::pair<std::uint8_t, std::uint32_t>> const& stats)
{
    Bytes out { static_cast<std::uint8_t>(stats.size()) };
    for (auto const& [id, value] : stats) {
        out.push_back(id);
        append(out, u32_le(value));
    }
    return out;
}

Bytes war_bytes(AbyssWarFields const& war)
{
    // 1 + 4 + 2 + 8 = 15 bytes; an end time makes it 23. The first byte is 0x01 either way, so it
    // does not tell the two sizes apart.
    Bytes out { 0x01 };
    append(out, u32_le(war.event));
    append(out, { 0x00, 0x00 });
    append(out, i64_le(war.since));
    if (war.until)
        append(out, i64_le(*war.until));
    return out;
}

Bytes artifact_bytes(std::vector<AbyssArtifactFields> const& artifacts)
{
    Bytes out { static_cast<std::uint8_t>(artifacts.size()) };
    for (AbyssArtifactFields const& artifact : artifacts) {
        append(out, u32_le(artifact.event));
        // After the four event bytes, four filler bytes put the owner at offset 8; eight more fill
        // the entry to 17.
        append(out, { 0xAA, 0xAA, 0xAA, 0xAA, artifact.owner });
        append(out, Bytes(8, 0xBB));
    }
    return out;
}

}

Bytes with_long_prefix(Bytes const& message)
{
    // Decodes the prefix seven bits a byte, low bits first, up to a byte without the high bit: 96
    // 01 gives 0x16 + (1 << 7) = 150 and leaves `prefix` at 2, where the rest of the message
    // begins.
    std::size_t prefix = 0;
    std::uint64_t value = 0;
    while (prefix < message.size()) {
        value |= static_cast<std::uint64_t>(message[prefix] & 0x7F) << (7 * prefix);
        if ((message[prefix++] & 0x80) == 0)
            break;
    }
    Bytes out;
    // The first five bytes carry the continuation bit even when their value bits are zero, so 150
    // becomes 96 81 80 80 80 00. The value is not adjusted for the longer prefix, and six bytes
    // hold 42 bits of it.
    for (int i = 0; i < 6; ++i) {
        std::uint8_t const bits = static_cast<std::uint8_t>((value >> (7 * i)) & 0x7F);
        out.push_back(i < 5 ? bits | 0x80 : bits);
    }
    out.insert(out.end(), message.begin() + static_cast<std::ptrdiff_t>(prefix), message.end());
    return out;
}

Bytes skill_levels_message(std::vector<SkillLevelFields> const& entries, std::optional<std::uint8_t> count, Bytes const& trailing)
{
    Bytes body { count.value_or(static_cast<std::uint8_t>(entries.size())) };
    for (SkillLevelFields const& entry : entries) {
        body.push_back(entry.flags);
        append(body, u32_le(entry.skill));
        body.push_back(entry.level);
        body.push_back(entry.base_level);
        // The check bytes stand on both sides of a filler byte. With the padding the entry comes
        // to 1 + 4 + 1 + 1 + 3 + 6 = 16 bytes, and flag 0x04 adds the seventeenth.
        append(body, { entry.x, 0xEE, entry.y });
        append(body, Bytes(6, entry.padding));
        if ((entry.flags & 0x04) != 0)
            body.push_back(0xEE);
    }
    append(body, trailing);
    return message(0x5100, body);
}

Bytes specialities_message(std::vector<SpecialityFields> const& entries, Bytes const& trailing)
{
    Bytes body { static_cast<std::uint8_t>(entries.size()) };
    for (SpecialityFields const& entry : entries) {
        append(body, u32_le(entry.skill));
        body.push_back(static_cast<std::uint8_t>(entry.slots.size()));
        for (auto const& [value, skill] : entry.slots) {
            body.push_back(value);
            append(body, u32_le(skill));
        }
    }
    append(body, trailing);
    return message(0x3900, body);
}

Bytes genus_message(GenusFields const& fields)
{
    Bytes body { 0x10, 0x20, 0x30, 0x40 };
    append(body, varint(fields.first_block));
    append(body, Bytes(fields.first_block * 12, 0x11));
    append(body, varint(fields.second_block));
    append(body, Bytes(fields.second_block * 8, 0x22));
    body.push_back(static_cast<std::uint8_t>(fields.totals.size()));
    for (auto const& [stat, value] : fields.totals) {
        body.push_back(stat);
        append(body, u32_le(value));
    }
    body.push_back(0x33);
    // An override changes just this byte; the insights below are still written in full.
    body.push_back(fields.insight_count.value_or(static_cast<std::uint8_t>(fields.insights.size())));
    // The lock byte of a group is written after its first line and filled in
    // as the group's later lines come.
    std::size_t line_count = 0;
    std::size_t lock_at = 0;
    for (GenusInsightFields const& insight : fields.insights) {
        append(body, { insight.genus, insight.genus });
        append(body, u32_le(insight.level));
        append(body, i64_le(insight.exp));
        body.push_back(static_cast<std::uint8_t>(insight.presets.size()));
        for (GenusPresetFields const& preset : insight.presets) {
            append(body, { preset.id, static_cast<std::uint8_t>(preset.lines.size()) });
            for (GenusLineFields const& line : preset.lines) {
                append(body, { line.slot, line.grade });
                append(body, u16_le(line.stat));
                append(body, u64_le(line.value));
                // The count runs on across presets and insights. After a first preset of three
                // lines, the next preset's first line is the fourth of the group, and its lock
                // goes into the byte written during the earlier preset.
                std::size_t const in_group = line_count++ % 4;
                if (in_group == 0) {
                    // An index stays valid when `body` grows; a pointer or reference could dangle
                    // after a reallocation.
                    lock_at = body.size();
                    body.push_back(0);
                }
                // Lock bits are two apart: 0x01, 0x04, 0x10 and 0x40 for the four lines of a
                // group. Locked first and third lines give 0x11.
                if (line.locked)
                    body[lock_at] |= static_cast<std::uint8_t>(1u << (2 * in_group));
            }
        }
    }
    body.push_back(fields.preset);
    append(body, fields.trailing);
    return message(0x9000, body);
}

Bytes flight_power_message(std::uint32_t entity, std::uint8_t form, std::vector<std::pair<std::uint8_t, std::uint32_t>> const& stats, Bytes const& trailing)
{
    Bytes body = varint(entity);
    body.push_back(form);
    append(body, stat_entries(stats));
    append(body, trailing);
    return message(0x8D00, body);
}

Bytes life_values_message(std::uint32_t entity, std::uint8_t form, std::vector<std::pair<std::uint8_t, std::uint64_t>> const& values,
    std::vector<std::pair<std::uint8_t, std::uint32_t>> const& stats, Bytes const& trailing, std::optional<std::uint8_t> count)
{
    Bytes body = varint(entity);
    body.push_back(form);
    // With form 3 even empty `stats` write a count byte of 0; with another form they are ignored.
    // The opcode is the one flight_power_message() uses.
    if (form == 3)
        append(body, stat_entries(stats));
    body.push_back(count.value_or(static_cast<std::uint8_t>(values.size())));
    for (auto const& [kind, value] : values) {
        body.push_back(kind);
        append(body, u64_le(value));
    }
    append(body, trailing);
    return message(0x8D00, body);
}

Bytes abyss_siege_message(AbyssWarFields const& war, std::vector<AbyssArtifactFields> const& artifacts)
{
    return message(0xE305, join({ war_bytes(war), artifact_bytes(artifacts) }));
}

Bytes abyss_levels_message(std::vector<AbyssWarFields> const& wars, std::vector<AbyssArtifactFields> const& artifacts)
{
    Bytes body { 0x00, 0x00, static_cast<std::uint8_t>(wars.size()) };
    for (AbyssWarFields const& war : wars)
        append(body, war_bytes(war));
    append(body, artifact_bytes(artifacts));
    return message(0xE307, body);
}

Bytes actor_row_message(std::uint16_t tag, std::uint32_t key, std::vector<ActorEntryFields> const& entries, Bytes const& trailing)
{
    Bytes body = join({ u16_le(tag), u32_le(key), varint(static_cast<std::uint32_t>(entries.size())) });
    for (ActorEntryFields const& entry : entries) {
        body.push_back(entry.flag);
        append(body, varint(entry.id));
        // With the default id, a two-byte varint, an entry takes 1 + 2 + 8 = 11 bytes. Flag 1 puts
        // the time 12 bytes later, and `shifted` one more, for 24 in all.
        if (entry.flag == 1)
            append(body, Bytes(12, 0x44));
        if (entry.shifted)
            body.push_back(0x55);
        append(body, i64_le(entry.time));
    }
    append(body, trailing);
    return message(0x9101, body);
}

Bytes recent_entries_message(std::uint8_t h1, std::uint8_t h2, std::vector<RecentEntryFields> const& entries, std::int64_t time)
{
    Bytes body = join({ u16_le(0x0102), { h1, h2 }, varint(static_cast<std::uint32_t>(entries.size())) });
    for (RecentEntryFields const& entry : entries) {
        append(body, u32_le(entry.order_key));
        // The cast keeps the bits: the default -5 is written as FB FF FF FF.
        append(body, u32_le(static_cast<std::uint32_t>(entry.value)));
        append(body, u16_le(entry.gap));
        append(body, u16_le(entry.code));
        append(body, text_field(entry.text1));
        append(body, text_field(entry.text2));
        append(body, { 0x66, 0x66, entry.k1 });
        append(body, Bytes(7, 0));
        body.push_back(entry.k2);
        append(body, i64_le(entry.number));
        append(body, text_field(entry.text3));
        append(body, u32_le(entry.figure1));
        append(body, Bytes(4, 0x77));
        append(body, u32_le(entry.figure2));
        append(body, Bytes(4, 0x77));
    }
    append(body, i64_le(time));
    append(body, Bytes(4, 0x88));
    return message(0x8D55, body);
}

Bytes supply_boards_message(std::vector<SupplyBoardFields> const& boards, std::optional<std::uint8_t> count)
{
    Bytes body { count.value_or(static_cast<std::uint8_t>(boards.size())) };
    for (SupplyBoardFields const& board : boards) {
        // The stray byte is not counted anywhere, so this board and everything after it sit one
        // byte later.
        if (board.shifted)
            body.push_back(0x99);
        append(body, u32_le(board.id));
        body.push_back(board.tab);
        append(body, i64_le(board.start));
        append(body, i64_le(board.end));
        body.push_back(static_cast<std::uint8_t>(board.requests.size()));
        for (SupplyRequestFields const& request : board.requests) {
            if (request.shifted)
                body.push_back(0x99);
            // A request repeats the id of its board, followed by its value and four filler bytes:
            // 12 bytes, or 13 when shifted.
            append(body, u32_le(board.id));
            append(body, u32_le(request.value));
            append(body, Bytes(4, 0xAB));
        }
    }
    return message(0xE256, body);
}

}
