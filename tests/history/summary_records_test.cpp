// The history's own records as history-index.json, personal_bests.json and the two
// listing replies hold them.

#include "history/summary_records.h"

#include "support/record_reads.h"
#include "json/json.h"

#include <gtest/gtest.h>

namespace ky::history {
namespace {

// The smallest object that reads as a summary: each key left out here has a default.
constexpr std::string_view REQUIRED_SUMMARY = R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1000,"durationMs":6000,"totalDamage":50,"jobs":["a"]})";
// What the summary above becomes when written. It has 23 of the 24 fields, because
// worldBossObservedDamage is left out when there is none instead of being written as null or 0.
constexpr std::string_view SUMMARY_DEFAULTS_WRITTEN
    = R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1000,"durationMs":6000,"totalDamage":50,"jobs":["a"],"jobIds":[],"isTrain":false,"isLive":false,)"
      R"("appVersion":"","mobCode":0,"dungeonId":0,"memberJobs":[],"myName":"","myJob":"","myServer":0,"myDamage":0,"myCertain":false,"outcome":"",)"
      R"("finalBoss":false,"raid":false,"dungeonTier":0})";

// Unlike the world boss damage of a summary, an empty slot is written, as null. With all 12 keys
// present, this text reads and writes back unchanged.
constexpr std::string_view BARE_ENCOUNTER = R"({"character":"Lune","server":2,"dungeonId":300,"mobCode":-5,"bossName":"B","finalBoss":true,"raid":false,)"
                                            R"("dungeonTier":3,"fastest":null,"myDps":null,"partyDps":null,"archived":{"kills":1,"wipes":0,"unconfirmed":2}})";

// An expected result starts with "ok: " and the text written back, or with "error: " and the
// message, so one string covers both outcomes.
std::string ok(std::string_view text) { return "ok: " + std::string(text); }

TEST(FightSummary, reads_the_seven_required_keys_and_defaults_the_rest)
{
    std::string with_world_boss(REQUIRED_SUMMARY);
    // Goes in before the closing brace, so the key is last when read. The written form has it
    // before jobs, which shows that reading accepts the keys in another order.
    with_world_boss.insert(with_world_boss.size() - 1, R"(,"worldBossObservedDamage":900)");
    std::string with_world_boss_written(SUMMARY_DEFAULTS_WRITTEN);
    with_world_boss_written.insert(with_world_boss_written.find(R"(,"jobs")"), R"(,"worldBossObservedDamage":900)");

    // A summary may also be an array, with fields taken by position. The world boss damage is the
    // seventh, so jobs is reached only with eight elements and seven are too few. Too many are
    // refused as well. A length error points at the closing bracket, column 30 for the array of
    // seven. The numbers 65536 and 256 are each one above what 16 and 8 bits hold.
    ky::test::check_reads<FightSummary>({
        { "only the required keys", REQUIRED_SUMMARY, ok(SUMMARY_DEFAULTS_WRITTEN) },
        { "the world boss damage goes between totalDamage and jobs", with_world_boss, ok(with_world_boss_written) },
        { "array of the first eight", R"(["f1","B",7,1000,6000,50,null,["a"]])", ok(SUMMARY_DEFAULTS_WRITTEN) },
        { "array of seven", R"(["f1","B",7,1000,6000,50,null])", "error: invalid length 7, expected struct FightSummary with 24 elements at line 1 column 30" },
        { "array of 25", R"(["f1","B",7,1000,6000,50,null,["a"],[],false,false,"",0,0,[],"","",0,0,false,"",false,false,0,1])",
            "error: invalid length 25, expected struct FightSummary with 24 elements at line 1 column 96" },
        { "no bossName", R"({"id":"f1","targetId":7,"startTimeMs":1,"durationMs":1,"totalDamage":1,"jobs":[]})",
            "error: missing field `bossName` at line 1 column 81" },
        { "a myServer of 65536", R"(["f1","B",7,1000,6000,50,null,["a"],[],false,false,"",0,0,[],"","",65536])",
            "error: invalid value: integer `65536`, expected u16 at line 1 column 72" },
        { "a dungeonTier of 256", R"(["f1","B",7,1000,6000,50,null,["a"],[],false,false,"",0,0,[],"","",0,0,false,"",false,false,256])",
            "error: invalid value: integer `256`, expected u8 at line 1 column 95" },
    });
}

TEST(Encounter, writes_empty_slots_as_null_and_needs_all_twelve_in_an_array)
{
    std::string without_tier(BARE_ENCOUNTER);
    // The comma after the tier is removed too, or the rest would not be valid JSON.
    without_tier.erase(without_tier.find(R"("dungeonTier":3,)"), std::string_view(R"("dungeonTier":3,)").size());
    std::string without_tier_written(BARE_ENCOUNTER);
    // The 15 characters are the key with its quotes, the colon and the digit. A tier that is
    // missing on reading is written as 0.
    without_tier_written.replace(without_tier_written.find(R"("dungeonTier":3)"), 15, R"("dungeonTier":0)");

    // Slots and tier may be missing from an object but not from an array, where only position
    // tells the fields apart: eleven elements end before archived, the twelfth. The counts can be
    // an array too, as [0,0,0] shows. A number out of range is reported at its last digit, column
    // 10 for the server.
    ky::test::check_reads<Encounter>({
        { "no bests read back absent", BARE_ENCOUNTER, ok(BARE_ENCOUNTER) },
        { "without dungeonTier and the slots",
            R"({"character":"Lune","server":2,"dungeonId":300,"mobCode":-5,"bossName":"B","finalBoss":true,"raid":false,"archived":{"kills":1,"wipes":0,"unconfirmed":2}})",
            ok(without_tier_written) },
        { "without dungeonTier", without_tier, ok(without_tier_written) },
        { "a filled slot", R"(["A",1,2,3,"B",false,true,0,{"value":5,"fightId":"f","atMs":9,"job":"cleric","confirmed":true},null,null,[0,0,0]])",
            R"(ok: {"character":"A","server":1,"dungeonId":2,"mobCode":3,"bossName":"B","finalBoss":false,"raid":true,"dungeonTier":0,)"
            R"("fastest":{"value":5,"fightId":"f","atMs":9,"job":"cleric","confirmed":true},"myDps":null,"partyDps":null,)"
            R"("archived":{"kills":0,"wipes":0,"unconfirmed":0}})" },
        { "without archived", R"({"character":"A","server":1,"dungeonId":2,"mobCode":3,"bossName":"B","finalBoss":false,"raid":true})",
            "error: missing field `archived` at line 1 column 99" },
        { "an array of eleven, lacking a slot", R"(["A",1,2,3,"B",false,true,0,null,null,null])",
            "error: invalid length 11, expected struct Encounter with 12 elements at line 1 column 43" },
        { "a server of 65536", R"(["A",65536,2,3,"B",false,true,0,null,null,null,[0,0,0]])", "error: invalid value: integer `65536`, expected u16 at line 1 column 10" },
        { "a best without job", R"(["A",1,2,3,"B",false,true,0,{"value":5,"fightId":"f","atMs":9,"confirmed":true},null,null,[0,0,0]])",
            "error: missing field `job` at line 1 column 79" },
    });
}

// Encounter keys are data in a map, where a later entry replaces an earlier one. The name
// encounters itself is a field, and a field given twice is an error.
TEST(BestsFile, keeps_the_last_of_a_repeated_encounter_key_and_refuses_a_list)
{
    // The first entry is an object for Lune and the second an array for A, so the character shows
    // which one was kept.
    std::string const twice = R"({"encounters":{"k":)" + std::string(BARE_ENCOUNTER) + R"(,"k":["A",1,2,3,"B",false,true,0,null,null,null,[0,0,0]]}})";
    auto read = ky::json::read_text<BestsFile>(twice);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->encounters.size(), 1u);
    EXPECT_EQ(read->encounters.at("k").character, "A");

    ky::test::check_reads<BestsFile>({
        { "encounters as an array", R"({"encounters":[]})", "error: invalid type: sequence, expected a map at line 1 column 16" },
        { "no encounters", R"({"files":{}})", "error: missing field `encounters` at line 1 column 12" },
        { "the key twice in the file", R"({"encounters":{},"encounters":{}})", "error: duplicate field `encounters` at line 1 column 29" },
    });
}

TEST(SummaryIndex, entries_need_all_their_keys)
{
    // The size does not fit 16 bits and the time does not fit 32, so a narrower field would fail
    // here.
    std::string const entry = R"({"size":70000,"modified_ms":1760000000123,"summary":)" + std::string(REQUIRED_SUMMARY) + "}";
    std::string const index = R"({"version":4,"files":{"f1":)" + entry + "}}";
    auto read = ky::json::read_text<SummaryIndex>(index);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_EQ(read->files.at("f1").size, 70'000u);
    EXPECT_EQ(read->files.at("f1").modified_ms, 1'760'000'000'123);
    // Not the text that was read: the summary inside gains its defaults when written.
    EXPECT_EQ(ky::json::to_text(*read), R"({"version":4,"files":{"f1":{"size":70000,"modified_ms":1760000000123,"summary":)" + std::string(SUMMARY_DEFAULTS_WRITTEN) + "}}}");

    // The error for the entry points at column 37, the brace that closes the entry, and not at the
    // end of the file.
    ky::test::check_reads<SummaryIndex>({
        { "no version", R"({"files":{}})", "error: missing field `version` at line 1 column 12" },
        { "an entry without modified_ms", R"({"version":4,"files":{"f1":{"size":1}}})", "error: missing field `modified_ms` at line 1 column 37" },
    });
}

TEST(SummaryLists, are_written_as_compact_arrays)
{
    auto summary = ky::json::read_text<FightSummary>(REQUIRED_SUMMARY);
    // Has to hold before the value is dereferenced below.
    ASSERT_TRUE(summary) << summary.error().message();
    auto encounter = ky::json::read_text<Encounter>(BARE_ENCOUNTER);
    ASSERT_TRUE(encounter) << encounter.error().message();

    // An empty list is still an array, so a reader of the reply gets the same type in either case.
    EXPECT_EQ(summaries_text({}), "[]");
    EXPECT_EQ(encounters_text({}), "[]");
    // The same summary twice gives two elements: the list is written as it comes, without removing
    // duplicates.
    EXPECT_EQ(summaries_text({ *summary, *summary }), "[" + std::string(SUMMARY_DEFAULTS_WRITTEN) + "," + std::string(SUMMARY_DEFAULTS_WRITTEN) + "]");
    EXPECT_EQ(encounters_text({ *encounter }), "[" + std::string(BARE_ENCOUNTER) + "]");
}

}
}
