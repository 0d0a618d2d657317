#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The records of the loot, gathering, reward-card, loot-roll, black-market and
// recent-entry messages as the store keeps them. Plain values; any thread.
namespace ky::combat {

// One bag stack that an item picked up, given or used up changed (1B 56).
struct ItemTotal {
    std::uint64_t total { 0 }; // the stack's count after the change
    std::uint32_t item { 0 };
    std::uint8_t change { 0 }; // 0 new, 1 changed, 2 removed

    bool operator==(ItemTotal const&) const = default;
};

// One item a monster dropped and who took it (1E 56).
struct LootDrop {
    std::uint64_t looter { 0 };
    std::uint32_t source { 0 }; // the dropping entity
    std::uint32_t item { 0 };
    std::uint32_t count { 0 };
    std::uint8_t kind { 0 };

    bool operator==(LootDrop const&) const = default;
};

enum class GatheringType : std::uint8_t {
    Refused,
    Started,
    Done,
};

// What a gathering node did (31 8D, 33 8D). Started carries node and n; refused
// only node; done everything but n.
struct GatheringEvent {
    GatheringType type { GatheringType::Refused };
    std::uint32_t node { 0 };
    std::uint32_t n { 0 };
    std::uint8_t status { 0 }; // 0 base quality, 1 upgraded, 2 failed
    std::uint32_t item { 0 };
    std::uint32_t count { 0 };
    std::uint32_t bonus { 0 }; // extra copies of the item
    std::uint32_t extra_item { 0 }; // a random add-on; 0 when none
    std::uint32_t extra_count { 0 };

    bool operator==(GatheringEvent const&) const = default;
};

// One reward card of a finished dungeon (0A 57 00 00).
struct RewardCard {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bonus; // (item, count)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items; // (item, count)
    std::uint32_t tokens { 0 };

    bool operator==(RewardCard const&) const = default;
};

using RewardCards = std::vector<RewardCard>; // 1 to 10, in card order

enum class LootRollType : std::uint8_t {
    Open, // 21 57
    Mine, // 23 57
    Roll, // 26 57
    Won, // 28 57
    Pass, // 2B 57
};

// A character as a loot roll names it.
struct LootRollPlayer {
    std::uint16_t server_id { 0 };
    std::string name;

    bool operator==(LootRollPlayer const&) const = default;
};

// One step of a loot roll. Each type carries its own fields: open rollId,
// itemId, count, endsAt; mine rollId, roll; roll itemId, player, roll; won and
// pass rollId, itemId, player.
struct LootRoll {
    LootRollType type { LootRollType::Open };
    std::string roll_id; // 16 lower-case hex digits
    std::uint32_t item_id { 0 };
    std::uint32_t count { 0 };
    std::int64_t ends_at { 0 };
    std::uint32_t roll { 0 };
    std::optional<LootRollPlayer> player;

    bool operator==(LootRoll const&) const = default;
};

// One offer of the black market.
struct BlackMarketGoods {
    std::uint32_t goods_id { 0 };
    std::uint32_t item_id { 0 };
    std::uint64_t count { 0 };
    std::uint8_t tier { 0 }; // the discount tier
    std::uint8_t currency { 0 };
    std::uint64_t original_price { 0 };
    std::uint64_t price { 0 };
    bool sold_out { false };

    bool operator==(BlackMarketGoods const&) const = default;
};

// One page of the black market (91 56).
struct BlackMarketPage {
    std::uint8_t kind { 0 };
    std::vector<BlackMarketGoods> goods; // 1 to 64, in message order
    std::int64_t refresh_at { 0 }; // when the stock changes next

    bool operator==(BlackMarketPage const&) const = default;
};

// One entry of a recent-entry list (55 8D).
struct RecentEntry {
    std::uint32_t order_key { 0 };
    std::int32_t value { 0 };
    std::uint16_t code { 0 };
    std::string text1;
    std::string text2;
    std::uint8_t k1 { 0 };
    std::uint8_t k2 { 0 };
    std::int64_t number { 0 };
    std::string text3;
    std::uint32_t figure1 { 0 };
    std::uint32_t figure2 { 0 };

    bool operator==(RecentEntry const&) const = default;
};

struct RecentEntryList {
    std::uint16_t head { 0 };
    std::uint8_t h1 { 0 };
    std::uint8_t h2 { 0 };
    std::int64_t time { 0 };
    std::vector<RecentEntry> entries;

    bool operator==(RecentEntryList const&) const = default;
};

}
