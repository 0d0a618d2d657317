/*
 * These tests fix how strictly each parser treats its JSON table. Names, texts and codes are all
 * or nothing: one bad entry or trailing text empties the table. Boss data instead drops bad
 * entries and keeps the rest. The accessors without a text argument serve the built-in tables, and
 * is_base_skill works with a given name table or the built-in one.
 */
#include "data_files/game_tables.h"

#include <gtest/gtest.h>
#include <thread>

namespace ky::game_tables {
namespace {

// An unknown member such as "extra" is tolerated, but a missing one, a number in place of a
// boolean, or a value out of range is not. The key 70000 fails because it is past 16 bits.
TEST(GameTables, stat_names_are_strict)
{
    auto stats = parse_stat_names(R"( {"1": {"key": "STR", "name": "Might", "percent": false, "divide": 0},
        "26": {"key": "AmplifyPhysicDamage", "name": "Physical Damage Boost", "percent": true, "divide": 2, "extra": 1}} )");
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats.at(26), (StatName { "AmplifyPhysicDamage", "Physical Damage Boost", true, 2 }));

    const char* failing[] = {
        R"({"70000": {"key": "A", "name": "B", "percent": false, "divide": 0}})",
        R"({"x": {"key": "A", "name": "B", "percent": false, "divide": 0}})",
        R"({"1": {"key": "A", "name": "B", "percent": false}})",
        R"({"1": {"key": "A", "name": "B", "percent": 0, "divide": 0}})",
        R"({"1": {"key": "A", "name": "B", "percent": false, "divide": -1}})",
        R"({"1": {"key": "A", "name": "B", "percent": false, "divide": 4294967296}})",
        R"({"1": {"key": "A", "name": "B", "percent": false, "divide": 0}} x)",
        R"([])",
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(parse_stat_names(text).empty());
    }
}

TEST(GameTables, text_tables_need_text_values)
{
    EXPECT_EQ(parse_text_table(R"({"1": "Glide", "10000": "Basic Attack"})"), (TextTable { { "1", "Glide" }, { "10000", "Basic Attack" } }));
    EXPECT_TRUE(parse_text_table(R"({"1": "Glide", "2": 3})").empty());
    EXPECT_TRUE(parse_text_table(R"({"1": "Glide"}})").empty());
}

// The number inside "regions" would be invalid as a name, yet it does no harm, since that member
// isn't read as a server table.
TEST(GameTables, server_names_read_only_servers)
{
    auto servers = parse_server_names(R"({"servers": {"1001": {"en": "Siel", "ko": "시엘"}}, "regions": {"en": 5}})");
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers.at("1001").at("en"), "Siel");
    EXPECT_TRUE(parse_server_names(R"({"servers": {"1001": {"en": 1}}})").empty());
    EXPECT_TRUE(parse_server_names(R"({"regions": {}})").empty());
}

// Repeated codes collapse into one. The second argument names the member that holds the list, and
// if that is missing or isn't an array, the set is empty.
TEST(GameTables, code_tables_are_all_or_nothing)
{
    EXPECT_EQ(parse_code_table(R"({"source": "x", "maps": [1, 2, 2, -2147483648]})", "maps"), (CodeSet { 1, 2, -2'147'483'648 }));
    EXPECT_TRUE(parse_code_table(R"({"maps": [1, 2147483648]})", "maps").empty());
    EXPECT_TRUE(parse_code_table(R"({"maps": [1, 1.5]})", "maps").empty());
    EXPECT_TRUE(parse_code_table(R"({"npcs": [1]})", "maps").empty());
    EXPECT_TRUE(parse_code_table(R"({"maps": 1})", "maps").empty());
}

// A tier keeps only its low byte, so 258 becomes 258 - 256 = 2. The negative tier and 1.0, which
// isn't written as an integer, are dropped. "raids" with a number in place of a list leaves only
// that set empty.
TEST(GameTables, boss_data_keeps_good_entries)
{
    auto data = parse_boss_data(R"({"_note": "test", "finalBosses": [1, 4294967297, "x", 2.5, -3],
        "raids": 5, "tiers": {"600001": 1, "x": 2, "600004": -1, "600012": 258, "+600013": 3, "600014": 1.0}})");
    EXPECT_EQ(data.final_bosses, (CodeSet { 1, -3 }));
    EXPECT_TRUE(data.raids.empty());
    EXPECT_EQ(data.tiers, (std::unordered_map<std::int32_t, std::uint8_t> { { 600'001, 1 }, { 600'012, 2 }, { 600'013, 3 } }));
    EXPECT_EQ(data.tier_of(600'012), 2);
    // A code without a tier reads as 0.
    EXPECT_EQ(data.tier_of(5), 0);
    EXPECT_TRUE(data.is_final_boss(1));

    auto raids_only = parse_boss_data(R"({"raids": [7]})");
    EXPECT_TRUE(raids_only.is_raid(7));
    EXPECT_TRUE(parse_boss_data("not json").final_bosses.empty());
}

// Three conditions must hold together. 9990000 has a name and is a multiple of 10000 but lies
// below the accepted range, 11010001 isn't a multiple, and 12010000 has no name. The top code
// doesn't fit a signed 32-bit integer, so names must be looked up by the unsigned value.
TEST(GameTables, base_skills_are_named_multiples_of_10000)
{
    TextTable names = parse_text_table(R"({"9990000": "Low", "11010000": "Blow", "11010001": "Variant", "4294960000": "Top"})");
    struct Case {
        std::uint32_t code;
        bool expected;
    };
    for (Case c : { Case { 9'990'000, false }, Case { 11'010'000, true }, Case { 11'010'001, false }, Case { 12'010'000, false }, Case { 4'294'960'000u, true } }) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(is_base_skill(c.code, names), c.expected);
    }
}

TEST(GameTables, built_in_tables_parse)
{
    // The shipped rows are stand-ins, but every document must be well formed.
    EXPECT_EQ(stat_names().at(1).name, "Might");
    EXPECT_EQ(skill_names().at("11010000"), "Rending Blow");
    EXPECT_EQ(abnormal_names().at("100"), "Stun");
    EXPECT_EQ(speciality_texts().at("11010010"), "-20% MP consumed");
    EXPECT_EQ(server_names().at("1001").at("en"), "Siel");
    EXPECT_TRUE(is_base_skill(11'010'000));
    EXPECT_FALSE(is_base_skill(9'990'000));
    EXPECT_FALSE(is_base_skill(11'010'001));
    EXPECT_FALSE(is_base_skill(12'010'000));
}

// Each thread writes its own slot of a vector sized beforehand, so no lock is needed, and the
// joins make the slots readable afterwards. Comparing addresses shows that the table was built
// once, not merely with equal contents.
TEST(GameTables, threads_share_one_table)
{
    std::vector<const CodeSet*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &overworld_maps(); });
    for (auto& thread : threads)
        thread.join();
    for (const CodeSet* table : seen)
        EXPECT_EQ(table, seen.front());
}

}
}
