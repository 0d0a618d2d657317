#pragma once

#include "combat/store/buffs/abnormal.h"
#include "wire.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ky::combat {
class DataStorage;
}

// Builders of the buff and stat messages, field by field as the game lays them
// out. Each gives a whole message: length prefix, opcode and body.
namespace ky::test {

// The game's end time for a buff without end.
inline constexpr std::int64_t NO_BUFF_END = 4'102'412'400'000;

// One buff of 2A 38 (added) or 2B 38 (changed): the entity, 01 (added only),
// the flags (bit 1 when `stacks` is given), the instance, the buff id (u32),
// the duration and end (i64), the caster, the category, the stacks (u32), one
// unused byte and `trailing` more unused bytes (the game sends 12).
struct BuffFields {
    std::uint32_t entity { 0 };
    std::uint32_t instance { 0 };
    std::uint32_t abnormal { 0 };
    std::int64_t duration { -1 };
    std::int64_t end { NO_BUFF_END };
    std::uint32_t caster { 0 };
    std::uint8_t category { 0 };
    std::optional<std::uint32_t> stacks;
    std::size_t trailing { 12 };
    std::uint8_t added_marker { 0x01 }; // the byte after the entity of 2A 38
};
Bytes buff_added_message(BuffFields const& fields);
Bytes buff_changed_message(BuffFields const& fields);

// One entry of 2C 38 (removed): flags, the instance, how (1 ran out); with a
// skill the flags' three low bits are set and a varint, the skill (u32) and a
// u32 follow.
struct BuffRemovalFields {
    std::uint32_t instance { 0 };
    std::uint8_t how { 1 };
    std::optional<std::uint32_t> skill;
};
Bytes buff_removed_message(std::uint32_t entity, std::vector<BuffRemovalFields> const& removals);

using StatPairs = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
// 49 36 (the whole own stat sheet): two bytes, the count, the (u16, u32) pairs, eight bytes.
Bytes own_stats_message(StatPairs const& stats);
// 4A 36 (own stats changed): the entity, the count, the pairs, eight bytes.
Bytes own_stats_changed_message(std::uint32_t entity, StatPairs const& stats);

// One entry of the buff list inside a self identity or a spawn: the flag
// (0x10, with bit 0 when a caster is given and bit 1 when stacks are), the
// instance, the buff id (u32), the duration (u64) and end (i64), the caster,
// the category, the stacks; then `gap` bytes of other data (12 or 13).
struct ListedBuffFields {
    std::uint32_t instance { 0 };
    std::uint32_t abnormal { 0 };
    std::uint64_t duration { ~std::uint64_t { 0 } }; // all ones: permanent
    std::int64_t end { NO_BUFF_END };
    std::optional<std::uint32_t> caster;
    std::uint8_t category { 0 };
    std::optional<std::uint32_t> stacks;
    std::size_t gap { 12 };
};
// The list: the count byte, then each entry with its gap.
Bytes buff_list(std::vector<ListedBuffFields> const& entries);

// Whole messages that carry a buff list: the entity, `before` (the rest of the
// record ahead of the list), the list, the kind's marker (0F, or 07 02 for a
// spawn) and `after`.
Bytes self_identity_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before = {}, Bytes const& after = { 0, 0, 0, 0 });
Bytes spawn_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before = {}, Bytes const& after = { 0, 0, 0, 0 });
Bytes player_spawn_with_buffs(std::uint32_t entity, std::vector<ListedBuffFields> const& entries, Bytes const& before = {}, Bytes const& after = { 0, 0, 0, 0 });

// 42 36 (death notice): the entity, an unused varint and the kind of death.
Bytes death_notice_message(std::uint32_t entity, std::uint32_t kind);
// 21 36 (map load), with a few bytes the tracker does not read.
Bytes map_load_message();

// One message at the event clock's `now` as the capture dispatcher hands it to
// the store: the pass every message makes, then its buff record when it has one.
void buffs_at(combat::DataStorage& store, std::int64_t now, std::optional<combat::AbnormalMessage> const& record = std::nullopt);

}
