/*
 * Pins the JSON text of loot events, one case for each payload a LootEvent is given here: item
 * changes, drops, a kill, gathering and reward cards. The type of the third initializer decides
 * the kind and the keys that follow it, while the time comes before them and the map context
 * closes the object under atPlace. Whole strings are compared, so key order counts.
 */
#include "combat/records/loot_event_json.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::combat {
namespace {

constexpr std::int64_t T0 = 1'700'000'000'000;
// Given in the order map, dungeon, content, contentState. Cases that pass {} instead show that an
// empty context is still written, as four zeros.
MapContext const CONTEXT { 3'001, 4'001, 900'001, 2 };

TEST(LootEventJson, writes_the_kind_the_time_its_fields_and_the_map_context)
{
    struct Case {
        char const* name;
        LootEvent event;
        std::string expected;
    };
    // The same high bit is written in two ways. A drop's source 0x8000'0001 stays unsigned as
    // 2147483649, but a kill's entity with those bits is signed: 2147483649 - 4294967296 =
    // -2147483647, and mob 0xFFFF'FFFF becomes -1. An unknown gain is null, whereas a removed item
    // has a gain of 0. A finished gathering writes its status and items but not the third
    // initializer, which a started one writes as n. Cards write each item as an [item,count] pair,
    // bonus list first.
    Case const cases[] = {
        { "items", { T0, CONTEXT, std::vector { ItemGain { 100'000'001, 12, ItemChange::Changed, 5 }, ItemGain { 100'000'002, 10, ItemChange::Changed, std::nullopt }, ItemGain { 100'000'003, 0, ItemChange::Removed, 0 }, ItemGain { 100'000'004, 4, ItemChange::New, 4 } } },
            R"({"kind":"items","at":1700000000000,"items":[{"item":100000001,"total":12,"change":"changed","gained":5},)"
            R"({"item":100000002,"total":10,"change":"changed","gained":null},{"item":100000003,"total":0,"change":"removed","gained":0},)"
            R"({"item":100000004,"total":4,"change":"new","gained":4}],"atPlace":{"map":3001,"dungeon":4001,"content":900001,"contentState":2}})" },
        { "drops", { T0, {}, std::vector { DropEntry { 7001, 2'000'123, 100'000'001, 2, DropOwner::You }, DropEntry { 0x8000'0001, std::nullopt, 100'000'002, 1, DropOwner::Party }, DropEntry { 7002, std::nullopt, 100'000'003, 1, DropOwner::Other } } },
            R"({"kind":"drops","at":1700000000000,"drops":[{"source":7001,"mob":2000123,"item":100000001,"count":2,"owner":"you"},)"
            R"({"source":2147483649,"mob":null,"item":100000002,"count":1,"owner":"party"},{"source":7002,"mob":null,"item":100000003,"count":1,"owner":"other"}],)"
            R"("atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}})" },
        { "kill with ids past the signed range", { T0, CONTEXT, KillLoot { 0x8000'0001, 0xFFFF'FFFF, true, false } },
            R"({"kind":"kill","at":1700000000000,"entity":-2147483647,"mob":-1,"byYou":true,"byParty":false,"atPlace":{"map":3001,"dungeon":4001,"content":900001,"contentState":2}})" },
        { "a gathering that was done", { T0, {}, GatheringEvent { GatheringType::Done, 55, 0, 1, 100'000'001, 2, 1, 100'000'009, 3 } },
            R"({"kind":"gather","at":1700000000000,"gather":{"type":"done","node":55,"status":1,"item":100000001,"count":2,"bonus":1,"extraItem":100000009,"extraCount":3},)"
            R"("atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}})" },
        { "a gathering that started", { T0, {}, GatheringEvent { GatheringType::Started, 55, 4 } },
            R"({"kind":"gather","at":1700000000000,"gather":{"type":"started","node":55,"n":4},"atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}})" },
        { "cards", { T0, {}, RewardCards { RewardCard { { { 100'000'001, 1 } }, { { 100'000'002, 3 }, { 100'000'003, 1 } }, 40 }, RewardCard { {}, {}, 0 } } },
            R"({"kind":"cards","at":1700000000000,"cards":[{"bonus":[[100000001,1]],"items":[[100000002,3],[100000003,1]],"tokens":40},)"
            R"({"bonus":[],"items":[],"tokens":0}],"atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}})" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ky::json::to_text(c.event), c.expected);
    }
}

TEST(LootEventJson, a_list_of_events_is_an_array)
{
    // The empty list is spelled with its type because that is what selects the items kind; it must
    // still give "items":[] and not lose the key.
    std::vector<LootEvent> const events { { T0, {}, KillLoot { 1, 2, false, true } }, { T0 + 1, {}, std::vector<ItemGain> {} } };
    EXPECT_EQ(ky::json::to_text(events),
        R"([{"kind":"kill","at":1700000000000,"entity":1,"mob":2,"byYou":false,"byParty":true,"atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}},)"
        R"({"kind":"items","at":1700000000001,"items":[],"atPlace":{"map":0,"dungeon":0,"content":0,"contentState":0}}])");
}

}
}
