#pragma once

#include "support/wire.h"

#include <cstdint>
#include <optional>
#include <vector>

// Builders of the local character's day and week messages and its inventory,
// field by field as the game lays them out. Each `..._message` gives a whole
// message: length prefix, opcode and body.
namespace ky::test {

// One content entry: the kind byte, the content id (i32), then what the kind
// carries: 1 the time, 2 the added time, 3 both (i64 each); 4 the count, 8 the
// extra, 12 both (varints); 0 and other kinds nothing.
struct ContentEntryFields {
    std::uint8_t kind { 12 };
    std::int32_t id { 100 };
    std::uint32_t count { 0 };
    std::uint32_t extra { 0 };
    std::int64_t time { 0 };
    std::int64_t added { 0 };
};
Bytes content_entry(ContentEntryFields const& fields);
// The count entry (kind 12) of a content.
Bytes content_count(std::int32_t id, std::uint32_t count, std::uint32_t extra = 0);
// The time entry (kind 1) of a content.
Bytes content_time(std::int32_t id, std::int64_t time);

// 0C 61: the count byte, the entries and `trailing` padding bytes.
Bytes content_counts_message(std::uint8_t count_byte, std::vector<Bytes> const& entries, std::size_t trailing = 0);
// 0B 61: `leading` bytes, the count varint and the entries.
Bytes content_board_message(Bytes const& leading, std::uint32_t count, std::vector<Bytes> const& entries);

// 3B E3: the count varint (the number of entries unless `stated`), then each
// entry: a skipped byte, the type (u32), eight skipped bytes and the end (u64).
struct MembershipEntry {
    std::uint32_t type { 1 };
    std::uint64_t end { 0 };
};
Bytes membership_message(std::vector<MembershipEntry> const& entries, std::optional<std::uint32_t> stated = std::nullopt);

// 0D 8D: the leading u16 (0 for a give-up) and the offer's number (u32).
Bytes duty_given_up_message(std::uint32_t number, std::uint16_t leading = 0);
// 20 8D: 01 00 00, then the offer, the quest and the number (u32 each).
Bytes duty_taken_message(std::uint32_t offer, std::uint32_t quest, std::uint32_t number);

// 1C 8D: eight bytes, the count varint (the number of offers unless `stated`),
// the offers, the board's time (i64) and nine bytes (`tail` bytes in all after
// the time's start when set otherwise).
struct DutyOfferFields {
    std::uint32_t offer { 1 };
    std::uint32_t quest { 5'001 };
    std::uint32_t number { 0 };
    std::uint8_t state { 1 };
    std::uint8_t sub_records { 0 };
};
struct DutyBoardFields {
    std::vector<DutyOfferFields> offers;
    std::int64_t time { 1'765'000'000'000 };
    std::optional<std::uint32_t> stated;
    std::size_t tail { 17 };
};
Bytes duty_board_message(DutyBoardFields const& fields);

// 8B 8D: 00 00 01, the craft id, two bytes, the id again (or `again`), twenty
// bytes and the two counters that add up to the count.
Bytes craft_count_message(std::uint32_t craft, std::uint32_t first, std::uint32_t second, std::optional<std::uint32_t> again = std::nullopt);
// 8F 8D: a zero u32, then each group: its count byte and its entries (i32 id, u32 count).
struct CraftFields {
    std::int32_t craft { 0 };
    std::uint32_t count { 0 };
};
Bytes craft_counts_message(std::vector<std::vector<CraftFields>> const& groups);

// 8F 56: the shop entry, what was bought (u32 each) and the reset time (i64).
struct ShopFields {
    std::uint32_t entry { 0 };
    std::uint32_t bought { 0 };
    std::int64_t resets_at { 0 };
};
Bytes shop_limit_message(ShopFields const& limit);
// 8E 56: 00 00, the count byte (the number of limits unless `stated`), the limits.
Bytes shop_limits_message(std::vector<ShopFields> const& limits, std::optional<std::uint8_t> stated = std::nullopt);

// The 16-byte figures of the kinds xx FF: two u64.
// A5 FF at login, A6 FF later: the Kinah and the report's time.
Bytes kinah_message(bool at_login, std::uint64_t kinah, std::uint64_t time);
// A9 FF, or AB FF with kill counts: the points and the limit.
Bytes abyss_points_message(bool with_kill_counts, std::uint64_t points, std::uint64_t limit);
// Any xx FF kind with its two u64 figures.
Bytes figure_message(std::uint8_t kind, std::uint64_t first, std::uint64_t second);

// 56 36: the combat power and the figure it may not exceed (u64 each).
Bytes combat_power_message(std::uint64_t power, std::uint64_t bound);
// 1D 56: the gear score and the figure it may not exceed (u32 each).
Bytes gear_score_message(std::uint32_t score, std::uint32_t bound);

// One item stack as it sits in both inventory messages: the slot (u32), four
// bytes (a zero, `middle`, then `before_item`, 0 in a stack), the item id
// (u32), the count (i64), the place and, when set, the expiry time (i64) right
// after it.
struct StackFields {
    std::uint32_t slot { 1 };
    std::uint32_t item { 100'000'001 };
    std::int64_t count { 1 };
    std::uint8_t place { 1 };
    std::optional<std::int64_t> expires;
    std::uint16_t middle { 0x0707 };
    std::uint8_t before_item { 0 };
};
Bytes item_stack(StackFields const& fields);
// 11 56: the stacks and the bytes between them as given, joined.
Bytes bag_message(std::vector<Bytes> const& parts);
// One record of 1B 56: the change kind (0 or 1 added or changed, 2 removed), a
// flag byte (0 or 1) and the stack.
Bytes stack_change(std::uint8_t kind, StackFields const& fields, std::uint8_t flag = 0);
// 1B 56: a leading byte, then the records and the bytes between them as given.
Bytes changes_message(std::vector<Bytes> const& parts);

}
