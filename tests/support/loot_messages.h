#pragma once

#include "support/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builders of the loot, gathering, reward-card, loot-roll and black-market
// messages, field by field as the game lays them out. Each `..._message` gives
// a whole message: length prefix, opcode and body.
namespace ky::test {

// One 22-byte stack entry of 1B 56, and the bytes after it before the next one
// (15 for the game's usual 37-byte stride).
struct ItemTotalFields {
    std::uint8_t change { 1 };
    std::uint8_t flag { 0 };
    std::uint32_t stack { 1 };
    std::uint8_t byte_6 { 0 };
    std::uint8_t byte_7 { 0x5A }; // not read
    std::uint8_t byte_8 { 0 };
    std::uint8_t byte_9 { 0 };
    std::uint32_t item { 100'000'001 };
    std::int64_t total { 5 };
    std::size_t gap { 15 };
};
Bytes item_total_entry(ItemTotalFields const& fields);
// 1B 56: the count byte (the number of entries unless `stated_count`), then the
// entries, each followed by its gap.
Bytes item_totals_message(std::vector<ItemTotalFields> const& entries, std::optional<std::uint8_t> stated_count = std::nullopt);

// One 63-byte entry of 1E 56.
struct LootDropFields {
    std::uint32_t source { 7'001 };
    std::uint32_t item { 100'000'001 };
    std::uint32_t count { 2 };
    std::uint8_t kind { 2 };
    std::uint64_t looter { 1'001 };
};
// 1E 56: the count byte, the entries and `trailing` bytes (one in the game's form).
Bytes drops_message(std::vector<LootDropFields> const& entries, std::size_t trailing = 1, std::optional<std::uint8_t> stated_count = std::nullopt);

// 31 8D 00 00, the node varint and n (u32).
Bytes gathering_started_message(std::uint32_t node, std::uint32_t n);
// 31 8D 04 3A and the node varint.
Bytes gathering_refused_message(std::uint32_t node);
// 33 8D: the status, 3A, the node varint, then the item, count, bonus, extra item
// and extra count (u32 each).
struct GatheringDoneFields {
    std::uint8_t status { 1 };
    std::uint8_t mark { 0x3A };
    std::uint32_t node { 55 };
    std::uint32_t item { 100'000'001 };
    std::uint32_t count { 2 };
    std::uint32_t bonus { 1 };
    std::uint32_t extra_item { 100'000'009 };
    std::uint32_t extra_count { 3 };
};
Bytes gathering_done_message(GatheringDoneFields const& fields);

// One reward card: `skip` bytes before its header, its index byte, the bonus and
// item lists (a count byte and (item, count) pairs), the token count and one
// token entry per amount (11 bytes, a name length, the name, 4 bytes, the
// amount as u32, 5 bytes).
struct RewardCardFields {
    std::size_t skip { 0 };
    std::optional<std::uint8_t> index; // none writes the card's place
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bonus;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items { { 100'000'002, 3 } };
    std::vector<std::uint32_t> tokens;
    std::string token_name { "Token" };
};
// 0A 57 00 00, 12 unused bytes, the card count (the number of cards unless
// `stated_count`) and the cards.
Bytes reward_cards_message(std::vector<RewardCardFields> const& cards, std::optional<std::uint8_t> stated_count = std::nullopt);

// A character tag: the server id (u16), the name's length byte and the name.
Bytes player_tag(std::uint16_t server, std::string const& name);

// The fields of the loot-roll messages; each kind writes the ones its layout has.
struct LootRollFields {
    Bytes roll_id { 0x01, 0x02, 0x0A, 0xFF, 0x00, 0x00, 0x00, 0x10 };
    std::uint32_t item { 100'000'001 };
    std::uint32_t count { 1 };
    std::int64_t ends_at { 1'765'000'030'000 };
    std::uint16_t mark { 0 }; // the two bytes before an own roll's id
    std::uint32_t roll { 77 };
    std::uint16_t server { 1'003 };
    std::string name { "Aria" };
    Bytes trailing;
};
// `kind` 57: 21 rollId, item, count, endsAt; 23 mark, rollId, roll; 26 item,
// player tag, roll; 28 and 2B rollId, item, player tag; any other kind no fields.
// Then `trailing`.
Bytes loot_roll_message(std::uint8_t kind, LootRollFields const& fields = {});

// One black-market entry of 34 bytes, after a flag byte when one is given.
struct GoodsFields {
    std::optional<std::uint8_t> flag;
    std::uint32_t goods_id { 11 };
    std::uint32_t item_id { 100'000'001 };
    std::int64_t count { 1 };
    std::uint8_t tier { 1 };
    std::uint8_t currency { 2 };
    std::int64_t original_price { 1'000 };
    std::int64_t price { 800 };
};
struct BlackMarketFields {
    std::uint8_t kind { 3 };
    std::vector<GoodsFields> goods { GoodsFields {} };
    std::optional<std::uint64_t> stated_count; // none writes the number of goods
    std::size_t refresh_gap { 0 }; // bytes between the last entry and the refresh time
    std::int64_t refresh_at { 1'765'010'000'000 };
};
// 91 56: the kind, the count varint, the entries, the gap and the refresh time.
Bytes black_market_message(BlackMarketFields const& fields);

}
