/*
 * Checks how game state is turned into the JSON that plugins receive, and which plugins may
 * receive the sensitive parts. The writers take plain values or rows copied from the store, so
 * most cases need no store at all; the last test runs the path from a filled store to the text.
 * Unknown values are written as null rather than left out. Most tests compare the dumped text,
 * which is stable because the JSON library sorts object keys by their bytes. Times are
 * milliseconds inside the program and whole seconds in most payloads.
 */
#include "plugins/delivery/feed_payloads.h"

#include "combat/store/data_storage.h"
#include "combat/store/hp_read.h"
#include "plugins/host/plugin_folder.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using nlohmann::json;

// A maximum without a current value is not passed on: with hp unknown both fields are null, even
// though 9000 is marked as known. The lowest 32-bit value is an ordinary number here, not a sign
// for "unknown".
TEST(FeedPayloads, hp_is_null_until_known_and_max_only_when_known)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> hp;
        bool max_known;
        std::int32_t max;
        char const* text;
    };
    Case const cases[] = {
        { "known with its maximum", 5000, true, 9000, R"({"hp":5000,"max":9000})" },
        { "known without a maximum", 5000, false, 9000, R"({"hp":5000,"max":null})" },
        { "not known", std::nullopt, true, 9000, R"({"hp":null,"max":null})" },
        { "negative and at the range's ends", INT32_MIN, true, INT32_MAX, R"({"hp":-2147483648,"max":2147483647})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hp_json(c.hp, c.max_known, c.max).dump(), c.text);
    }
}

// 3.25 is exact in binary, so it tells rounding half away from zero (3.3) from rounding half to
// even (3.2). The two fields fail separately: a ping of 0x80000000, one past the signed maximum,
// becomes null while its jitter stays, and NaN nulls the jitter alone.
TEST(FeedPayloads, ping_rounds_the_jitter_to_one_decimal_half_away_from_zero)
{
    struct Case {
        char const* name;
        std::optional<std::uint32_t> latest;
        std::optional<double> jitter;
        json expected;
    };
    Case const cases[] = {
        { "3.25 rounds up", 40, 3.25, { { "jitter", 3.3 }, { "ms", 40 } } },
        { "3.24 rounds down", 40, 3.24, { { "jitter", 3.2 }, { "ms", 40 } } },
        { "fewer than three samples", 40, std::nullopt, { { "jitter", nullptr }, { "ms", 40 } } },
        { "nothing measured", std::nullopt, std::nullopt, { { "jitter", nullptr }, { "ms", nullptr } } },
        { "a ping outside the signed range", 0x8000'0000u, 1.0, { { "jitter", 1.0 }, { "ms", nullptr } } },
        { "a jitter that is no number", 40, std::nan(""), { { "jitter", nullptr }, { "ms", 40 } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ping_json(c.latest, c.jitter), c.expected);
    }
}

TEST(FeedPayloads, abyss_writes_observed_at_wars_and_artifacts)
{
    // A war time of zero or less means none and becomes null. That is tested on the milliseconds,
    // before the division, so 999 ms is written as 0 and not as null.
    std::vector<combat::AbyssWar> const wars {
        { .since = 0, .until = -5, .event = 7 },
        { .since = 999, .until = 1000, .event = 8 },
        { .since = 1'760'000'123'999, .until = 1'760'003'600'000, .event = 4'294'967'295 },
    };
    // The stored number is written as "id", and "event" is derived from it as its thousands plus
    // one: 3005 gives 3001, 999 gives 1, and 4294967295 gives 4294967001 without leaving the
    // unsigned 32-bit range.
    std::vector<combat::AbyssArtifact> const artifacts {
        { .event = 0, .owner = 0, .raw_owner = 0 },
        { .event = 999, .owner = 1, .raw_owner = 1 },
        { .event = 1000, .owner = 2, .raw_owner = 2 },
        { .event = 3005, .owner = 3, .raw_owner = 7 },
        { .event = 4'294'967'295, .owner = 3, .raw_owner = 255 },
    };
    EXPECT_EQ(abyss_json(wars, artifacts, 1'760'000'000'999).dump(),
        R"({"artifacts":[{"event":1,"id":0,"owner":"none"},{"event":1,"id":999,"owner":"elyos"},)"
        R"({"event":1001,"id":1000,"owner":"asmodian"},{"event":3001,"id":3005,"owner":"unknown-7"},)"
        R"({"event":4294967001,"id":4294967295,"owner":"unknown-255"}],"observedAt":1760000000,)"
        R"("wars":[{"event":7,"since":null,"until":null},{"event":8,"since":0,"until":1},)"
        R"({"event":4294967295,"since":1760000123,"until":1760003600}]})");

    // The division cuts towards zero, so -1500 ms gives -1 and not -2. Unlike a war's times, a
    // negative observation time is still written as a number.
    EXPECT_EQ(abyss_json({}, {}, -1'500).dump(), R"({"artifacts":[],"observedAt":-1,"wars":[]})");
}

TEST(FeedPayloads, artifact_owner_texts)
{
    struct Case {
        std::uint8_t owner;
        std::uint8_t raw;
        char const* text;
    };
    // The raw value shows up only for owner 3. Other values outside 0 to 2, such as 9, fall back
    // to "none" whatever the raw value is.
    Case const cases[] = {
        { 0, 0, "none" },
        { 1, 1, "elyos" },
        { 2, 2, "asmodian" },
        { 3, 0, "unknown-0" },
        { 3, 255, "unknown-255" },
        { 9, 9, "none" },
    };
    for (Case const& c : cases)
        EXPECT_EQ(artifact_owner_text({ .event = 1, .owner = c.owner, .raw_owner = c.raw }), c.text) << int(c.owner);
}

TEST(FeedPayloads, stats_give_the_values_by_decimal_id_and_the_cooldown_reduction)
{
    struct Case {
        char const* name;
        std::optional<std::int32_t> entity;
        std::map<std::uint16_t, std::int32_t> stats;
        char const* text;
    };
    // The reduction is (value 215 - value 385) / 100, with a missing value counted as 0: (500 -
    // 120) / 100 = 3.8. At the extremes the difference is -4294967295, which does not fit 32 bits,
    // so the subtraction has to be done in a wider type.
    Case const cases[] = {
        { "a shortening", 1001, { { 215, 430 }, { 10, -3 } }, R"({"cooldownReduction":4.3,"entity":1001,"stats":{"10":-3,"215":430}})" },
        { "only the increase", 1001, { { 385, 200 } }, R"({"cooldownReduction":-2.0,"entity":1001,"stats":{"385":200}})" },
        { "both", std::nullopt, { { 215, 500 }, { 385, 120 } }, R"({"cooldownReduction":3.8,"entity":null,"stats":{"215":500,"385":120}})" },
        { "no values", std::nullopt, {}, R"({"cooldownReduction":0.0,"entity":null,"stats":{}})" },
        { "the extremes do not overflow", 1, { { 215, INT32_MIN }, { 385, INT32_MAX } },
            R"({"cooldownReduction":-42949672.95,"entity":1,"stats":{"215":-2147483648,"385":2147483647}})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stats_json(c.entity, c.stats).dump(), c.text);
    }
}

TEST(FeedPayloads, boss_timer_entries_by_boss_id_in_text_order)
{
    struct Case {
        char const* name;
        FieldBossReport report;
        char const* text;
    };
    // A boss entry lists its time, its id and whether it is up. The same time becomes "upSince"
    // for an up boss and "nextSpawn" for a dead one, and the other field is null. Ids are text
    // keys, hence "1000" before "20" before "999". A repeated id replaces the whole entry, so
    // nothing of the earlier "up" state remains.
    Case const cases[] = {
        { "no bosses", { .map = 1, .report_time = 5'000, .bosses = {} }, R"({})" },
        { "byte order of the ids, not numeric",
            { .map = 1, .report_time = 1'760'000'000'500, .bosses = { { 0, 999, false }, { 0, 20, false }, { 0, 1000, false } } },
            R"({"1000":{"confirmed":true,"nextSpawn":null,"reportedAt":1760000000,"state":"dead","upSince":null},)"
            R"("20":{"confirmed":true,"nextSpawn":null,"reportedAt":1760000000,"state":"dead","upSince":null},)"
            R"("999":{"confirmed":true,"nextSpawn":null,"reportedAt":1760000000,"state":"dead","upSince":null}})" },
        { "the later entry of a boss wins",
            { .map = 1, .report_time = 0, .bosses = { { 1'760'000'123'999, 5, true }, { 1'760'000'123'999, 5, false } } },
            R"({"5":{"confirmed":true,"nextSpawn":1760000123,"reportedAt":0,"state":"dead","upSince":null}})" },
        { "an up boss",
            { .map = 1, .report_time = 999, .bosses = { { 1'760'000'123'999, 5, true } } },
            R"({"5":{"confirmed":true,"nextSpawn":null,"reportedAt":0,"state":"up","upSince":1760000123}})" },
        { "an up boss at 999 ms is up since 0",
            { .map = 1, .report_time = -1'500, .bosses = { { 999, 5, true } } },
            R"({"5":{"confirmed":true,"nextSpawn":null,"reportedAt":-1,"state":"up","upSince":0}})" },
        { "no time for an up and a dead boss",
            { .map = 1, .report_time = 0, .bosses = { { 0, 0, true }, { -1, 4'294'967'295, false } } },
            R"({"0":{"confirmed":true,"nextSpawn":null,"reportedAt":0,"state":"up","upSince":null},)"
            R"("4294967295":{"confirmed":true,"nextSpawn":null,"reportedAt":0,"state":"dead","upSince":null}})" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boss_timer_entries(c.report).dump(), c.text);
    }
}

TEST(FeedPayloads, boss_map_puts_the_entries_beside_the_map)
{
    // The map id is the largest unsigned 32-bit value, which a signed conversion would turn into
    // -1.
    FieldBossReport const report { .map = 4'294'967'295, .report_time = 2'000, .bosses = { { 3'000, 7, false } } };
    EXPECT_EQ(boss_map_json(report).dump(),
        R"({"bosses":{"7":{"confirmed":true,"nextSpawn":3,"reportedAt":2,"state":"dead","upSince":null}},"map":4294967295})");
}

TEST(FeedPayloads, supply_boards_keep_their_order_and_leave_the_board_id_out)
{
    // These times stay in milliseconds, unlike those of the bosses and wars, and 0 and -1 are
    // written as they are instead of becoming null.
    std::vector<combat::SupplyBoard> const boards {
        { .board = 9, .tab = 4, .start = 1'760'000'000'000, .end = 1'760'086'400'000, .requests = { 3, 1 } },
        { .board = 8, .tab = 1, .start = -1, .end = 0, .requests = {} },
    };
    EXPECT_EQ(supply_boards_json(boards).dump(),
        R"({"boards":[{"end":1760086400000,"requests":[3,1],"start":1760000000000,"tab":4},)"
        R"({"end":0,"requests":[],"start":-1,"tab":1}]})");
    EXPECT_EQ(supply_boards_json({}).dump(), R"({"boards":[]})");
}

TEST(FeedPayloads, party_rows_hold_names_only_when_allowed)
{
    std::vector<PartyMemberRow> const rows {
        { .name = std::nullopt, .id = 7, .job = std::nullopt },
        { .name = "Gale", .id = -2, .job = data_files::Job::Ranger },
        { .name = "Mira", .id = 2'147'483'647, .job = data_files::Job::Fighter },
    };
    EXPECT_EQ(party_rows_json(rows, true).dump(),
        R"([{"class":null,"id":7,"name":null},{"class":"ranger","id":-2,"name":"Gale"},)"
        R"({"class":"fighter","id":2147483647,"name":"Mira"}])");
    // The name field stays in the row as null, so a plugin without the right sees the same shape
    // as for a member whose name is not known.
    EXPECT_EQ(party_rows_json(rows, false).dump(),
        R"([{"class":null,"id":7,"name":null},{"class":"ranger","id":-2,"name":null},)"
        R"({"class":"fighter","id":2147483647,"name":null}])");
    EXPECT_EQ(party_rows_json({}, true).dump(), "[]");
}

TEST(FeedPayloads, party_names_need_a_reviewed_plugin_with_the_character_permission)
{
    struct Case {
        char const* name;
        bool reviewed;
        std::vector<std::string> permissions;
        bool names;
        bool inventory;
    };
    // Names need both the reviewed flag and "events:character"; "events:party" does not open them.
    // Inventory depends on its own permission alone, so the plugin that is not reviewed gets it
    // too.
    Case const cases[] = {
        { "installed with the character", true, { "events:character" }, true, false },
        { "a developer folder with the character", false, { "events:character", "events:inventory" }, false, true },
        { "installed without it", true, { "events:party", "events:inventory" }, false, true },
        { "nothing", false, {}, false, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedPlugin plugin;
        plugin.reviewed = c.reviewed;
        plugin.manifest.permissions = c.permissions;
        EXPECT_EQ(hears_party_names(plugin), c.names);
        EXPECT_EQ(hears_inventory(plugin), c.inventory);
    }
}

TEST(FeedPayloads, a_stored_boss_row_reads_as_a_report)
{
    // The row's key becomes the map and a flag of 1 means up, so the first entry's time is read as
    // "upSince" and the second's as "nextSpawn". The tag does not appear in the payload.
    combat::ActorRow const row { .key = 600'100, .tag = 3, .time = 1'760'000'000'500, .entries = { { .time = 1'760'000'123'999, .id = 20, .flag = 1 }, { .time = 1'760'000'200'000, .id = 999, .flag = 0 } } };
    EXPECT_EQ(boss_map_json(field_boss_report(row)).dump(),
        R"({"bosses":{"20":{"confirmed":true,"nextSpawn":null,"reportedAt":1760000000,"state":"up","upSince":1760000123},)"
        R"("999":{"confirmed":true,"nextSpawn":1760000200,"reportedAt":1760000000,"state":"dead","upSince":null}},"map":600100})");

    // The overload for a stored copy passes on its wars, artifacts and observation time, while the
    // generation is left out. The end time of 0 becomes null, as it does in the overload that
    // takes the lists.
    combat::AbyssSiegeCopy const siege { .wars = { { .since = 2'000, .until = 0, .event = 1 } },
        .artifacts = { { .event = 2005, .owner = 2, .raw_owner = 2 } },
        .generation = 4,
        .observed_ms = 3'999 };
    EXPECT_EQ(abyss_json(siege).dump(),
        R"({"artifacts":[{"event":2001,"id":2005,"owner":"asmodian"}],"observedAt":3,"wars":[{"event":1,"since":2,"until":null}]})");
}

TEST(FeedPayloads, the_own_server_prefers_the_store_then_the_remembered_then_the_identity)
{
    struct Case {
        char const* name;
        std::uint16_t store;
        std::optional<std::string_view> remembered;
        std::uint16_t identity;
        std::uint16_t server;
        // Holds the text to remember next, and is empty when the remembered one already stands for
        // the right server or the store knows none.
        std::optional<std::string> remember;
    };
    // A store value other than 0 wins. Otherwise the remembered text counts if it is a number from
    // 1 to 65535, with one leading plus allowed; if not, the identity's server is used. The
    // comparison is by number, so "+2021" agrees with 2021 and is not rewritten. An identity is
    // never handed back to be remembered.
    Case const cases[] = {
        { "remembered while the store knows none", 0, "2013", 1001, 2013, std::nullopt },
        { "the store learns another", 2021, "2013", 0, 2021, "2021" },
        { "the store agrees", 2021, "+2021", 0, 2021, std::nullopt },
        { "nothing remembered", 2021, std::nullopt, 0, 2021, "2021" },
        { "a remembered 0 falls to the identity", 0, "0", 1001, 1001, std::nullopt },
        { "no number falls to the identity", 0, "20x", 1001, 1001, std::nullopt },
        { "past 16 bits", 0, "65536", 0, 0, std::nullopt },
        { "two signs", 0, "+-5", 7, 7, std::nullopt },
        { "a negative", 0, "-5", 7, 7, std::nullopt },
        { "an empty text", 0, "", 0, 0, std::nullopt },
        { "the store rewrites an unreadable text", 1001, "abc", 0, 1001, "1001" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OwnServer const own = last_own_server(c.store, c.remembered, c.identity);
        EXPECT_EQ(own.server, c.server);
        EXPECT_EQ(own.remember, c.remember);
    }
}

TEST(FeedPayloads, hp_and_party_rows_from_the_store)
{
    combat::DataStorage store;
    EXPECT_EQ(hp_json(std::as_const(store).hp().local_life()).dump(), R"({"hp":null,"max":null})");
    EXPECT_EQ(party_rows_json(party_rows(std::as_const(store).hp().life_rows()), true), json::array());

    // 0xFFFFFFFE is written to the payload as the signed number -2. The local actor 1001 gets a
    // life value without a maximum, so "max" must stay null until the next setup supplies 9000.
    test::StoreSetup(store).local(1001).life(1001, 5000).name(0xFFFF'FFFE, "Gale").life(0xFFFF'FFFE, 300, 900).class_of(0xFFFF'FFFE, 2);
    EXPECT_EQ(hp_json(std::as_const(store).hp().local_life()).dump(), R"({"hp":5000,"max":null})");
    test::StoreSetup(store).life(1001, 4000, 9000);
    EXPECT_EQ(hp_json(std::as_const(store).hp().local_life()).dump(), R"({"hp":4000,"max":9000})");

    json const rows = party_rows_json(party_rows(std::as_const(store).hp().life_rows()), true);
    ASSERT_EQ(rows.size(), 2u) << rows.dump();
    EXPECT_EQ(rows[0].dump(), R"({"class":"ranger","id":-2,"name":"Gale"})");
    EXPECT_EQ(rows[1].at("id"), 1001);
    // No class was set for 1001, and the row is still listed with a null class instead of being
    // skipped.
    EXPECT_TRUE(rows[1].at("class").is_null());
}

}
}
