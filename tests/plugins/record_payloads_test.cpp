/*
 * Pins the JSON that plugins receive for game, loot, market, combat and character records. Most
 * cases compare the complete dumped text, so a renamed, added or dropped key fails; the last two
 * tests look at single members instead. Absent data is treated differently by record: loot rolls
 * leave a key out, while a death or kill record names it with null.
 */
#include "plugins/delivery/record_payloads.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using nlohmann::json;

// Shared by the loot cases; its four fields come out as the atPlace object, where map sorts last.
combat::MapContext const PLACE { .map = 3001, .dungeon = 0, .content = 0, .content_state = 0 };

TEST(RecordPayloads, each_record_goes_out_with_its_keys_in_byte_order)
{
    combat::LootRollPlayer const gale { .server_id = 1004, .name = "Gale" };
    struct Case {
        char const* name;
        json value;
        char const* text;
    };
    // The entity 0xFFFFFFFF goes out as -1, the same 32 bits read as a signed number. Both roll
    // cases set a roll id, but only the player's own roll sends it; another player's roll sends
    // the item and the player instead. A victim given by name and server still lists its unknown
    // members as null.
    Case const cases[] = {
        { "the game running", game_json(true), R"({"running":true})" },
        { "the game closed", game_json(false), R"({"running":false})" },
        { "a kill with booleans",
            loot_json({ .at = 5, .context = PLACE, .detail = combat::KillLoot { .entity = 0xFFFF'FFFF, .mob = 7, .by_you = true, .by_party = false } }),
            R"({"at":5,"atPlace":{"content":0,"contentState":0,"dungeon":0,"map":3001},"byParty":false,"byYou":true,"entity":-1,"kind":"kill","mob":7})" },
        { "a refused gathering",
            loot_json({ .at = 5, .context = PLACE, .detail = combat::GatheringEvent { .type = combat::GatheringType::Refused, .node = 55 } }),
            R"({"at":5,"atPlace":{"content":0,"contentState":0,"dungeon":0,"map":3001},"gather":{"node":55,"type":"refused"},"kind":"gather"})" },
        { "my own roll names no item",
            loot_roll_json({ .roll = { .type = combat::LootRollType::Mine, .roll_id = "01020aff00000010", .roll = 77 }, .at = 9 }),
            R"({"at":9,"roll":77,"rollId":"01020aff00000010","type":"mine"})" },
        { "another's roll names no roll id",
            loot_roll_json({ .roll = { .type = combat::LootRollType::Roll, .roll_id = "01020aff00000010", .item_id = 100, .roll = 45, .player = gale },
                .at = 9 }),
            R"({"at":9,"itemId":100,"player":{"name":"Gale","serverId":1004},"roll":45,"type":"roll"})" },
        { "a logged stock",
            black_market_json({ .page = { .kind = 3, .goods = {}, .refresh_at = 1'765'357'200'000 }, .at = 1'765'353'607'200 }),
            R"({"at":1765353607200,"goods":[],"kind":3,"refreshAt":1765357200000})" },
        { "a death names every key",
            kda_json({ .at = 5, .seq = 1, .kind = combat::KdaKind::Death }),
            R"({"abyss":null,"amount":null,"at":5,"kind":"death","limit":null,"seq":1,"victim":null,"week":null})" },
        { "a kill with a victim",
            kda_json({ .at = 5, .seq = 2, .kind = combat::KdaKind::Kill, .victim = combat::KdaVictim { .name = "Gale", .server_id = 1003 } }),
            R"({"abyss":null,"amount":null,"at":5,"kind":"kill","limit":null,"seq":2,)"
            R"("victim":{"abyssGrade":null,"class":null,"legion":null,"level":null,"name":"Gale","serverId":1003},"week":null})" },
        { "the pairing", pairing_json({ .kind = { 10, 1 }, .servers = { { 1001, 2 }, { 1002, 1 } } }),
            R"({"kind":[10,1],"servers":[{"server":1001,"side":2},{"server":1002,"side":1}]})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // dump() without arguments writes no blanks, and the library sorts object keys by byte, so
        // the texts can be compared exactly.
        EXPECT_EQ(c.value.dump(), c.text);
    }
}

TEST(RecordPayloads, a_name_that_is_no_text_still_gives_a_record)
{
    combat::DeathRecap recap;
    recap.at = 1'000;
    // 0xFF and 0xFE occur nowhere in valid UTF-8, and the lone 0xC3 in the skill name below lacks
    // its second byte. The JSON library throws by default when it dumps such a string, so one bad
    // name could cost the whole record.
    recap.killer.name = std::string("G\xFF\xFEle");
    recap.killer.server_id = 1003;
    recap.skills = { combat::DeathRecapSkill { 12010000, std::string("\xC3"), 300, 1 } };
    json const value = death_recap_json(recap);
    ASSERT_TRUE(value.is_object()) << value.dump();
    // Only the type is checked, which leaves open what takes the place of the bad bytes.
    EXPECT_TRUE(value.at("killer").at("name").is_string());
    EXPECT_TRUE(value.at("skills").at(0).at("name").is_string());
    EXPECT_TRUE(value.at("durationMs").is_null());
    EXPECT_EQ(value.at("killer").at("serverId"), 1003);
}

TEST(RecordPayloads, character_sheets_in_their_kept_order_and_none_as_an_empty_array)
{
    // No sheets must give [] and not null, so a reader can loop over the result without a special
    // case.
    EXPECT_EQ(character_sheets_json({}, 1'760'000'000'000), json::array());

    std::vector<character_sheets::Sheet> sheets(2);
    sheets[0].name = "Ayla";
    // The higher server id comes first on purpose: sorting by server or by key would swap the two
    // sheets and fail the checks below.
    sheets[0].server_id = 2014;
    sheets[1].name = "Bren";
    sheets[1].server_id = 1001;
    json const list = character_sheets_json(sheets, 1'760'000'000'000);
    // Stops the test on a wrong count, because indexing a constant JSON array past its end is
    // undefined.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("key"), "2014:Ayla");
    EXPECT_EQ(list[1].at("key"), "1001:Bren");
    EXPECT_TRUE(list[1].at("code").is_string());
}

}
}
