#include "capture/messages/character_tables.h"

#include "base/byte_reader.h"
#include "combat/store/character/character_write.h"
#include "combat/store/core/data_storage.h"
#include "logging/log.h"

#include <limits>
#include <utility>

namespace ky::capture {

namespace {

using character_sheets::Genus;
using character_sheets::Insight;
using character_sheets::Line;
using character_sheets::Preset;
using character_sheets::SkillLevel;
using character_sheets::Specialities;

// Logged under the message dispatcher's name, as the other decoders' lines are.
constexpr std::string_view LOG_TARGET = "stream_processor";

// Skill levels: the bytes of one entry, and the flag that adds one more.
constexpr std::size_t SKILL_ENTRY = 16;
constexpr std::uint8_t SKILL_ENTRY_LONGER = 0x04;
constexpr std::size_t SKILL_ENTRY_ZEROS = 6;
// Skills of one family share their code divided by this.
constexpr std::uint32_t SKILL_FAMILY = 10'000;
// The genus: the skipped blocks' entries, the insights and lines.
constexpr std::size_t GENUS_HEAD = 4;
constexpr std::size_t GENUS_FIRST_ENTRY = 12;
constexpr std::size_t GENUS_SECOND_ENTRY = 8;
constexpr std::uint32_t GENUS_COUNT_LIMIT = 0x8000'0000u;
constexpr std::uint8_t MAX_INSIGHTS = 8;
constexpr std::uint8_t MAX_GENUS = 8;
// One lock byte holds the lock bits of four lines.
constexpr std::uint32_t LINES_PER_LOCK = 4;

Result<SkillLevel> read_skill_level(ByteReader& body)
{
    if (body.remaining() < SKILL_ENTRY)
        return truncated_error();
    std::uint8_t const flags = KY_TRY(body.u8());
    std::uint32_t const skill = KY_TRY(body.u32_le());
    std::uint16_t const word = KY_TRY(body.u16_le());
    std::uint8_t const x = KY_TRY(body.u8());
    KY_TRY_VOID(body.skip(1)); // not read
    std::uint8_t const y = KY_TRY(body.u8());
    for (std::uint8_t const byte : KY_TRY(body.bytes(SKILL_ENTRY_ZEROS))) {
        if (byte != 0)
            return Error("padding_not_zero");
    }
    auto const level = static_cast<std::uint8_t>(word & 0xFF);
    auto const base_level = static_cast<std::uint8_t>(word >> 8);
    // The level is the base level grown by the two check bytes.
    if (static_cast<unsigned>(x) + y + base_level != level)
        return Error("check_sum_off");
    if ((flags & SKILL_ENTRY_LONGER) != 0)
        KY_TRY_VOID(body.skip(1));
    return SkillLevel { skill, level, base_level };
}

Result<Specialities> read_specialities(ByteReader& body)
{
    Specialities entry;
    entry.skill = KY_TRY(body.u32_le());
    entry.slots = KY_TRY(body.u8());
    for (std::uint8_t slot = 0; slot < entry.slots; ++slot) {
        std::uint8_t const value = KY_TRY(body.u8());
        std::uint32_t const skill = KY_TRY(body.u32_le());
        if (skill == 0)
            continue; // an empty slot
        if (skill / SKILL_FAMILY != entry.skill / SKILL_FAMILY)
            return Error("skill_of_another_family");
        entry.chosen.emplace_back(value, skill);
    }
    return entry;
}

// Skips `count` entries of `size` bytes; the count is below 2^31.
Result<void> skip_block(ByteReader& body, std::size_t size)
{
    std::uint32_t const count = KY_TRY(body.varint32());
    if (count >= GENUS_COUNT_LIMIT)
        return Error("count_out_of_range");
    return body.skip(static_cast<std::size_t>(count) * size);
}

// A line's value as the sheet holds it (i64): a larger one is kept at the
// largest, so that one odd line does not cost the whole genus.
std::int64_t clamped_line_value(std::uint64_t value, std::uint16_t stat)
{
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (value <= largest)
        return static_cast<std::int64_t>(value);
    KY_LOG_TO(logging::Level::Debug, LOG_TARGET, "genus: line of stat {} value {} is past the i64 range, kept as {}", stat, value, largest);
    return std::numeric_limits<std::int64_t>::max();
}

// The stat lines of the whole message, counted for their lock bytes.
class LineReader {
public:
    explicit LineReader(ByteReader& body)
        : m_body(body)
    {
    }

    // One line; none in `kept` when its grade or stat is 0.
    Result<void> read(std::vector<Line>& kept)
    {
        Line line;
        line.slot = KY_TRY(m_body.u8());
        line.grade = KY_TRY(m_body.u8());
        line.stat = KY_TRY(m_body.u16_le());
        std::uint64_t const value = KY_TRY(m_body.u64_le());
        std::uint32_t const in_group = m_count % LINES_PER_LOCK;
        // The lock byte follows the first line of its group.
        if (in_group == 0)
            m_lock = KY_TRY(m_body.u8());
        ++m_count;
        if (line.grade == 0 || line.stat == 0)
            return {};
        line.value = clamped_line_value(value, line.stat);
        line.locked = ((m_lock >> (2 * in_group)) & 1) != 0;
        kept.push_back(line);
        return {};
    }

private:
    ByteReader& m_body;
    std::uint32_t m_count { 0 };
    std::uint8_t m_lock { 0 };
};

Result<Insight> read_insight(ByteReader& body, LineReader& lines)
{
    Insight insight;
    insight.genus = KY_TRY(body.u8());
    if (insight.genus < 1 || insight.genus > MAX_GENUS)
        return Error("genus_out_of_range");
    KY_TRY_VOID(body.skip(1)); // the genus byte again
    insight.level = KY_TRY(body.u32_le());
    std::int64_t const exp = KY_TRY(body.i64_le());
    if (exp < 0) {
        // One odd figure is no reason to lose the whole genus: it is kept at the
        // nearest value the sheet can hold.
        KY_LOG_TO(logging::Level::Debug, LOG_TARGET, "genus: insight {} exp {} is below 0, kept as 0", insight.genus, exp);
        insight.exp = 0;
    } else {
        insight.exp = static_cast<std::uint64_t>(exp);
    }
    std::uint8_t const presets = KY_TRY(body.u8());
    for (std::uint8_t p = 0; p < presets; ++p) {
        Preset preset;
        preset.id = KY_TRY(body.u8());
        preset.slots = KY_TRY(body.u8());
        for (std::uint8_t l = 0; l < preset.slots; ++l)
            KY_TRY_VOID(lines.read(preset.lines));
        insight.presets.push_back(std::move(preset));
    }
    return insight;
}

}

Result<std::vector<SkillLevel>> decode_skill_levels(Message const& message)
{
    ByteReader body(message.body());
    std::uint8_t const count = KY_TRY(body.u8());
    std::vector<SkillLevel> levels;
    levels.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        levels.push_back(KY_TRY(read_skill_level(body)));
    if (!body.at_end())
        return Error("bytes_after_table");
    return levels;
}

Result<std::vector<Specialities>> decode_specialities(Message const& message)
{
    ByteReader body(message.body());
    std::uint8_t const count = KY_TRY(body.u8());
    if (count == 0)
        return Error("empty_table");
    std::vector<Specialities> specialities;
    for (std::uint8_t i = 0; i < count; ++i)
        specialities.push_back(KY_TRY(read_specialities(body)));
    if (!body.at_end())
        return Error("bytes_after_table");
    return specialities;
}

Result<Genus> decode_genus(Message const& message)
{
    ByteReader body(message.body());
    KY_TRY_VOID(body.skip(GENUS_HEAD));
    KY_TRY_VOID(skip_block(body, GENUS_FIRST_ENTRY));
    KY_TRY_VOID(skip_block(body, GENUS_SECOND_ENTRY));
    if (body.at_end())
        return truncated_error();
    Genus genus;
    std::uint8_t const totals = KY_TRY(body.u8());
    for (std::uint8_t i = 0; i < totals; ++i) {
        std::uint8_t const stat = KY_TRY(body.u8());
        genus.totals.emplace_back(stat, KY_TRY(body.u32_le()));
    }
    KY_TRY_VOID(body.skip(1)); // not read
    std::uint8_t const insights = KY_TRY(body.u8());
    if (insights < 1 || insights > MAX_INSIGHTS)
        return Error("insight_count_out_of_range");
    LineReader lines(body);
    for (std::uint8_t i = 0; i < insights; ++i)
        genus.insights.push_back(KY_TRY(read_insight(body, lines)));
    genus.preset = KY_TRY(body.u8());
    if (!body.at_end())
        return Error("bytes_after_genus");
    return genus;
}

Result<void> decode_and_apply_skill_levels(Message const& message, Context&, combat::DataStorage& store)
{
    store.character().record_skill_levels(KY_TRY(decode_skill_levels(message)));
    return {};
}

Result<void> decode_and_apply_specialities(Message const& message, Context&, combat::DataStorage& store)
{
    store.character().record_specialities(KY_TRY(decode_specialities(message)));
    return {};
}

Result<void> decode_and_apply_genus(Message const& message, Context&, combat::DataStorage& store)
{
    store.character().record_genus(KY_TRY(decode_genus(message)));
    return {};
}

}
