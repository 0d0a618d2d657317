#pragma once

#include "support/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builders of the local character's tables, the stat values, the Abyss siege and
// the table messages for the plugin feed, field by field as the game lays them
// out. Each `..._message` gives a whole message: length prefix, opcode and body.
namespace ky::test {

// The same message behind a six-byte length prefix (of the same value), which
// only the table messages may carry.
Bytes with_long_prefix(Bytes const& message);

// One 00 51 entry: flags (bit 2 adds a 17th byte), skill, the level word (level
// in the low byte, base level in the high one), the check bytes x and y (x + y +
// base level = level) and the six bytes that must be zero.
struct SkillLevelFields {
    std::uint8_t flags { 0 };
    std::uint32_t skill { 11'020'000 };
    std::uint8_t level { 5 };
    std::uint8_t base_level { 3 };
    std::uint8_t x { 1 };
    std::uint8_t y { 1 };
    std::uint8_t padding { 0 }; // written into each of the six zero bytes
};
// 00 51: the count, then the entries; `count` overrides the number written.
Bytes skill_levels_message(std::vector<SkillLevelFields> const& entries, std::optional<std::uint8_t> count = std::nullopt, Bytes const& trailing = {});

// One 00 39 entry: the main skill and its slots (value byte, skill; skill 0 is empty).
struct SpecialityFields {
    std::uint32_t skill { 12'340'000 };
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slots;
};
Bytes specialities_message(std::vector<SpecialityFields> const& entries, Bytes const& trailing = {});

// One genus stat line; `locked` sets its bit in the lock byte of its group.
struct GenusLineFields {
    std::uint8_t slot { 0 };
    std::uint8_t grade { 3 };
    std::uint16_t stat { 17 };
    std::uint64_t value { 40 };
    bool locked { false };
};
struct GenusPresetFields {
    std::uint8_t id { 1 };
    std::vector<GenusLineFields> lines;
};
struct GenusInsightFields {
    std::uint8_t genus { 1 };
    std::uint32_t level { 12 };
    std::int64_t exp { 3'400 };
    std::vector<GenusPresetFields> presets;
};
// 00 90: four head bytes, `first_block` 12-byte and `second_block` 8-byte
// skipped entries (each behind its varint count), the totals, an unread byte,
// the insight count, the insights with their lines and lock bytes (one after
// the first line of every group of four lines of the message) and the active
// preset; `trailing` after it.
struct GenusFields {
    std::uint32_t first_block { 1 };
    std::uint32_t second_block { 1 };
    std::vector<std::pair<std::uint8_t, std::uint32_t>> totals { { 1, 1'001 } };
    std::vector<GenusInsightFields> insights;
    std::optional<std::uint8_t> insight_count; // none writes the number of insights
    std::uint8_t preset { 1 };
    Bytes trailing;
};
Bytes genus_message(GenusFields const& fields);

// 00 8D flight-power form: the entity, the form byte, the count and the (stat
// id, value) entries, then `trailing`.
Bytes flight_power_message(std::uint32_t entity, std::uint8_t form, std::vector<std::pair<std::uint8_t, std::uint32_t>> const& stats,
    Bytes const& trailing = {});

// 00 8D life form: the entity and the form byte; for form 3 the flight-power
// block of `stats`; the count (or `count` when given) and the (kind, value)
// entries, then `trailing`.
Bytes life_values_message(std::uint32_t entity, std::uint8_t form, std::vector<std::pair<std::uint8_t, std::uint64_t>> const& values,
    std::vector<std::pair<std::uint8_t, std::uint32_t>> const& stats = {}, Bytes const& trailing = {}, std::optional<std::uint8_t> count = std::nullopt);

// An Abyss war: 15 bytes, or 23 with `until`.
struct AbyssWarFields {
    std::uint32_t event { 101 };
    std::int64_t since { 0 };
    std::optional<std::int64_t> until;
};
// An artifact entry of 17 bytes: the event and, at +8, the owner byte.
struct AbyssArtifactFields {
    std::uint32_t event { 101 };
    std::uint8_t owner { 1 };
};
// 05 E3: one war, then the artifacts.
Bytes abyss_siege_message(AbyssWarFields const& war, std::vector<AbyssArtifactFields> const& artifacts);
// 07 E3: a zero u16, the level count, the wars, then the artifacts.
Bytes abyss_levels_message(std::vector<AbyssWarFields> const& wars, std::vector<AbyssArtifactFields> const& artifacts);

// One actor-row entry: the flag (1 adds 12 bytes before the time), the id, and
// the time, one byte later when `shifted`.
struct ActorEntryFields {
    std::uint8_t flag { 0 };
    std::uint32_t id { 5'001 };
    std::int64_t time { 0 };
    bool shifted { false };
};
// 01 91: the tag, the key, the count varint and the entries; `trailing` after.
Bytes actor_row_message(std::uint16_t tag, std::uint32_t key, std::vector<ActorEntryFields> const& entries, Bytes const& trailing = {});

// One recent entry of 55 8D.
struct RecentEntryFields {
    std::uint32_t order_key { 1 };
    std::int32_t value { -5 };
    std::uint16_t gap { 0 }; // must be 0
    std::uint16_t code { 7 };
    std::string text1 { "Alda" };
    std::string text2 { "Kaisinel" };
    std::uint8_t k1 { 2 };
    std::uint8_t k2 { 3 };
    std::int64_t number { 900 };
    std::string text3 { "Sanctum" };
    std::uint32_t figure1 { 11 };
    std::uint32_t figure2 { 22 };
};
// 55 8D: the head (u16, h1, h2), the count varint, the entries, the time (i64)
// and four more bytes.
Bytes recent_entries_message(std::uint8_t h1, std::uint8_t h2, std::vector<RecentEntryFields> const& entries,
    std::int64_t time = 1'765'000'000'000);

// One supply board: its id, tab, times and requests (value, and whether the
// board id of the request sits one byte later); `shifted` puts one stray byte
// before the board.
struct SupplyRequestFields {
    std::uint32_t value { 100'000'001 };
    bool shifted { false };
};
struct SupplyBoardFields {
    std::uint32_t id { 77 };
    std::uint8_t tab { 1 };
    std::int64_t start { 1'765'000'000'000 };
    std::int64_t end { 1'765'086'400'000 };
    std::vector<SupplyRequestFields> requests { {} };
    bool shifted { false };
};
// 56 E2: the count (or `count` when given), then the boards.
Bytes supply_boards_message(std::vector<SupplyBoardFields> const& boards, std::optional<std::uint8_t> count = std::nullopt);

}
