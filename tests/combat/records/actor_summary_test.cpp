/*
 * Checks how a DetailsActorSummary, alone or in a list, is written to JSON and read back. Most
 * inputs go through two readers, one working on text and one on a parsed value, and both must
 * reach the same result or the same error. Expected results are themselves written text, so a read
 * is judged by writing its result again. Where positions or repeated keys matter the text reader
 * is tested alone, since a parsed value keeps neither.
 */
#include "combat/records/actor_summary.h"

#include "json/json.h"

#include "support/record_reads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ky::combat {
namespace {

// The 14 keys a summary without "received" and rank figures is written with.
constexpr std::string_view PLAIN_SUMMARY = R"({"actorId":7,"nickname":"Aria","job":"","jobId":0,"partyHeal":0,"regen":0,"damageReceived":0,"hitsReceived":0,)"
                                           R"("dbid":0,"serverId":0,"isSupporter":false,"level":0,"gearScore":0,"combatPower":0})";

// What reading gives, or the error without its position (the value reader has none).
template<typename Result>
std::string outcome_of(Result const& result)
{
    // A message from the value reader has no " at line"; find then returns npos and substr keeps
    // the message whole, so one line serves both readers.
    if (!result) {
        auto const& message = result.error().message();
        return "error: " + message.substr(0, message.find(" at line"));
    }
    return "ok: " + ky::json::to_text(*result);
}

// Reads `text` with the text reader and, when it parses, with the value reader;
// both must agree.
template<typename T>
std::string read_both(std::string_view text)
{
    // Gives back the text reader's outcome for the caller to compare. A disagreement between the
    // readers is reported here without ending the test, so the remaining rows still run.
    std::string from_text = outcome_of(ky::json::read_text<T>(text));
    // With exceptions off, malformed text gives a discarded value. There is then nothing for the
    // value reader to read, and the text reader's error stands alone.
    auto parsed = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    if (!parsed.is_discarded()) {
        std::string from_value = outcome_of(ky::json::read_value<T>(parsed));
        EXPECT_EQ(from_value, from_text) << "the value reader disagrees";
    }
    return from_text;
}

// Holds every optional part and puts several numbers at the limit of their type, so a narrower
// type or a lost sign would change the written text. The values differ enough that two swapped
// members would show as well.
DetailsActorSummary full_summary()
{
    DetailsActorSummary summary;
    summary.actor_id = -2147483647 - 1;
    summary.nickname = "\"Aria\"\\\n";
    summary.job = "\xEA\xB2\x80\xEC\x84\xB1";
    summary.job_id = 11;
    summary.party_heal = 9223372036854775807;
    summary.regen = -1;
    // Past the 32-bit range, so the damage total must be held in a wider integer.
    summary.damage_received = 5000000000;
    summary.hits_received = 2147483647;
    summary.received = ReceivedHits { 1, 2, 3, 4, 5 };
    summary.dbid = 18446744073709551615ULL;
    summary.server_id = 65535;
    summary.is_supporter = true;
    summary.level = 45;
    summary.gear_score = 3100;
    summary.combat_power = 123456789012;
    summary.parse = ranks::Parse { 87, 120, 1700000000000, std::nullopt };
    // The four ranks cover different gaps. Here the percentage is missing, which is written as
    // "pct":null, while missing figures leave out the "fig" key altogether.
    summary.parse_now = ranks::Parse { std::nullopt, 0, 0, std::nullopt };
    summary.parse_cp = ranks::Parse { 42, 9, 1, ranks::Figures { 120000, 1500, 2250, 3000 } };
    summary.parse_cp_now = ranks::Parse { 100, 1, 2, std::nullopt };
    return summary;
}

// Equality alone would not show which optional parts are held, so they are also checked one by
// one. The count of 14 guards the constant itself: a key added to or lost from it fails here.
TEST(ActorSummary, writes_fourteen_keys_when_nothing_optional_is_held)
{
    DetailsActorSummary plain { .actor_id = 7, .nickname = "Aria" };
    EXPECT_EQ(ky::json::to_text(plain), PLAIN_SUMMARY);
    auto back = ky::json::read_text<DetailsActorSummary>(PLAIN_SUMMARY);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, plain);
    EXPECT_FALSE(back->received.has_value());
    EXPECT_FALSE(back->parse || back->parse_now || back->parse_cp || back->parse_cp_now);
    EXPECT_EQ(nlohmann::json::parse(PLAIN_SUMMARY).size(), 14u);
}

TEST(ActorSummary, writes_optional_keys_in_their_places_only_when_present)
{
    // The received hits stand between hitsReceived and dbid, and the ranks follow combatPower. A
    // saved summary may also be read as an array, where place decides meaning, so this order is
    // part of the format.
    EXPECT_EQ(ky::json::to_text(full_summary()),
        R"({"actorId":-2147483648,"nickname":"\"Aria\"\\\n","job":"검성","jobId":11,"partyHeal":9223372036854775807,"regen":-1,)"
        R"("damageReceived":5000000000,"hitsReceived":2147483647,"received":{"shieldBlock":1,"perfectBlock":2,"parry":3,"perfectParry":4,"ironWall":5},)"
        R"("dbid":18446744073709551615,"serverId":65535,"isSupporter":true,"level":45,"gearScore":3100,"combatPower":123456789012,)"
        R"("parse":{"pct":87,"n":120,"builtMs":1700000000000},"parseNow":{"pct":null,"n":0,"builtMs":0},)"
        R"("parseCp":{"pct":42,"n":9,"builtMs":1,"fig":{"cp":120000,"typ":1500,"p75":2250,"p90":3000}},"parseCpNow":{"pct":100,"n":1,"builtMs":2}})");

    // One rank present, its neighbours absent: no null is written for them.
    DetailsActorSummary one_rank { .actor_id = 1, .nickname = "B" };
    // The third of the four ranks is set, so there is an absent one on either side of it. Its key
    // must follow combatPower directly.
    one_rank.parse_cp = ranks::Parse { 5, 6, 7, std::nullopt };
    std::string text = ky::json::to_text(one_rank);
    EXPECT_NE(text.find(R"("combatPower":0,"parseCp":{"pct":5,"n":6,"builtMs":7}})"), std::string::npos) << text;
    // The rank has its percentage, so no null can be legitimate anywhere in this text.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
}

// Only actorId and nickname are required; the other keys fall back to zero, false, an empty text
// or absence, which is why so many rows expect the plain text. In the array form the same holds by
// place: [7,"Aria"] is complete, while [7] fails with length 1 because the nickname is missing. A
// null received means absent, but an empty object means present with five zeros, and the two are
// written differently. A whole number written as 1.0 is still refused for an integer.
TEST(ActorSummary, reading_rules)
{
    // Expected by every row whose input says no more than the defaults. The rows for serverId and
    // dbid patch one key of this text: 12 and 8 are the lengths of "serverId":0 and "dbid":0 with
    // their quotes, so the counts must change if those fragments do.
    std::string const plain = "ok: " + std::string(PLAIN_SUMMARY);
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    } const cases[] = {
        { "only the two required keys", R"({"actorId":7,"nickname":"Aria"})", plain },
        { "keys in any order", R"({"nickname":"Aria","actorId":7})", plain },
        { "no actorId", R"({"nickname":"Aria"})", "error: missing field `actorId`" },
        { "neither required key names actorId first", R"({"job":"x"})", "error: missing field `actorId`" },
        { "no nickname", R"({"actorId":7})", "error: missing field `nickname`" },
        { "an array of two", R"([7,"Aria"])", plain },
        { "an array of one", "[7]", "error: invalid length 1, expected struct DetailsActorSummary with 19 elements" },
        { "an empty array", "[]", "error: invalid length 0, expected struct DetailsActorSummary with 19 elements" },
        { "an array ending after received", R"([7,"Aria","",0,0,0,0,0,null])", plain },
        { "an array of all 19",
            R"([7,"Aria","",0,0,0,0,0,[1,2,3,4,5],0,0,false,0,0,0,[1,2,3],null,{"n":4,"builtMs":5},[null,6,7,[1,2,3,4]]])",
            R"(ok: {"actorId":7,"nickname":"Aria","job":"","jobId":0,"partyHeal":0,"regen":0,"damageReceived":0,"hitsReceived":0,)"
            R"("received":{"shieldBlock":1,"perfectBlock":2,"parry":3,"perfectParry":4,"ironWall":5},"dbid":0,"serverId":0,"isSupporter":false,)"
            R"("level":0,"gearScore":0,"combatPower":0,"parse":{"pct":1,"n":2,"builtMs":3},"parseCp":{"pct":null,"n":4,"builtMs":5},)"
            R"("parseCpNow":{"pct":null,"n":6,"builtMs":7,"fig":{"cp":1,"typ":2,"p75":3,"p90":4}}})" },
        { "an array of 20", R"([7,"Aria","",0,0,0,0,0,null,0,0,false,0,0,0,null,null,null,null,0])",
            "error: invalid length 20, expected struct DetailsActorSummary with 19 elements" },
        { "parse null", R"({"actorId":7,"nickname":"Aria","parse":null})", plain },
        { "received and every rank null", R"({"actorId":7,"nickname":"Aria","received":null,"parse":null,"parseNow":null,"parseCp":null,"parseCpNow":null})", plain },
        { "received as an empty object", R"({"actorId":7,"nickname":"Aria","received":{}})",
            "ok: " + std::string(PLAIN_SUMMARY.substr(0, PLAIN_SUMMARY.find(R"("dbid")"))) + R"("received":{"shieldBlock":0,"perfectBlock":0,"parry":0,"perfectParry":0,"ironWall":0},)"
                + std::string(PLAIN_SUMMARY.substr(PLAIN_SUMMARY.find(R"("dbid")"))) },
        { "serverId 70000", R"({"actorId":7,"nickname":"Aria","serverId":70000})", "error: invalid value: integer `70000`, expected u16" },
        { "serverId -1", R"({"actorId":7,"nickname":"Aria","serverId":-1})", "error: invalid value: integer `-1`, expected u16" },
        { "serverId 65535", R"({"actorId":7,"nickname":"Aria","serverId":65535})",
            "ok: " + std::string(PLAIN_SUMMARY).replace(std::string(PLAIN_SUMMARY).find(R"("serverId":0)"), 12, R"("serverId":65535)") },
        { "the largest dbid", R"({"actorId":7,"nickname":"Aria","dbid":18446744073709551615})",
            "ok: " + std::string(PLAIN_SUMMARY).replace(std::string(PLAIN_SUMMARY).find(R"("dbid":0)"), 8, R"("dbid":18446744073709551615)") },
        { "a negative dbid", R"({"actorId":7,"nickname":"Aria","dbid":-1})", "error: invalid value: integer `-1`, expected u64" },
        { "actorId past 32 bits", R"({"actorId":2147483648,"nickname":"Aria"})", "error: invalid value: integer `2147483648`, expected i32" },
        { "level 1.0", R"({"actorId":7,"nickname":"Aria","level":1.0})", "error: invalid type: floating point `1.0`, expected i32" },
        { "nickname null", R"({"actorId":7,"nickname":null})", "error: invalid type: null, expected a string" },
        { "isSupporter as a number", R"({"actorId":7,"nickname":"Aria","isSupporter":1})", "error: invalid type: integer `1`, expected a boolean" },
        { "a rank without builtMs", R"({"actorId":7,"nickname":"Aria","parse":{"pct":1,"n":2}})", "error: missing field `builtMs`" },
        { "an unknown key nesting deeply", R"({"actorId":7,"extra":{"a":[1,[2,{"b":[{"c":null}]}],"x"],"d":{}},"nickname":"Aria"})", plain },
        { "an unknown key holding scalars", R"({"actorId":7,"nickname":"Aria","x":null,"y":"s","z":-1.5e300})", plain },
        { "not a record", R"("Aria")", R"(error: invalid type: string "Aria", expected struct DetailsActorSummary)" },
        { "null", "null", "error: invalid type: null, expected struct DetailsActorSummary" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_both<DetailsActorSummary>(c.text), c.expected);
    }
}

TEST(ActorSummary, text_errors_carry_their_position)
{
    test::check_reads<DetailsActorSummary>({
        { "no nickname", R"({"actorId":7})", "error: missing field `nickname` at line 1 column 13" },
        { "serverId out of range", "{\"actorId\":7,\n\"nickname\":\"A\",\"serverId\":70000}", "error: invalid value: integer `70000`, expected u16 at line 2 column 31" },
        { "text after the value", R"({"actorId":7,"nickname":"A"} x)",
            "error: syntax error while parsing value - invalid literal; last read: '\"A\"} x'; expected end of input at line 1 column 30" },
        { "white space after the value", "{\"actorId\":7,\"nickname\":\"A\"} \r\n\t", R"(ok: {"actorId":7,"nickname":"A","job":"","jobId":0,"partyHeal":0,"regen":0,)"
                                                                                      R"("damageReceived":0,"hitsReceived":0,"dbid":0,"serverId":0,"isSupporter":false,"level":0,"gearScore":0,"combatPower":0})" },
        // Only text can hold a key twice: a parsed value has kept one of them.
        { "a key twice", R"({"actorId":7,"nickname":"Aria","actorId":8})", "error: duplicate field `actorId` at line 1 column 40" },
    });
}

// One bad summary refuses the whole list, and the earliest one decides the error: with a missing
// nickname in the second and a bad serverId in the third, the nickname is reported. Objects and
// arrays may be mixed as elements.
TEST(ActorSummary, a_list_fails_whole_at_its_first_bad_summary)
{
    struct Case {
        char const* name;
        std::string text;
        // Empty for the row that succeeds, whose list is checked member by member below.
        std::string expected;
    } const cases[] = {
        { "empty", "[]", "ok: []" },
        { "three good", R"([{"actorId":1,"nickname":"A"},[2,"B"],{"actorId":3,"nickname":"C","serverId":1001}])", "" },
        { "the second lacks its nickname", R"([{"actorId":1,"nickname":"A"},{"actorId":2},{"actorId":3,"nickname":"C"}])", "error: missing field `nickname`" },
        { "the third has a bad serverId after a bad second", R"([{"actorId":1,"nickname":"A"},{"actorId":2},{"actorId":3,"nickname":"C","serverId":-1}])",
            "error: missing field `nickname`" },
        { "an element that is no record", R"([{"actorId":1,"nickname":"A"},5])", "error: invalid type: integer `5`, expected struct DetailsActorSummary" },
        { "an object instead of a list", R"({"actorId":1,"nickname":"A"})", "error: invalid type: map, expected a sequence" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result = read_both<std::vector<DetailsActorSummary>>(c.text);
        // An outcome is never empty, so an empty expectation can safely mark this case. The list
        // is read again because read_both returns text and not the summaries.
        if (c.expected.empty()) {
            auto list = ky::json::read_text<std::vector<DetailsActorSummary>>(c.text);
            ASSERT_TRUE(list);
            // Stops the test before the indexing below could run past the end of a shorter list.
            ASSERT_EQ(list->size(), 3u);
            EXPECT_EQ((*list)[1].nickname, "B");
            EXPECT_EQ((*list)[2].server_id, 1001);
        } else {
            EXPECT_EQ(result, c.expected);
        }
    }
}

// Covers an empty list, a summary of defaults, and a full one next to one whose received hits are
// present but all zero. That last one must come back as present: a writer that skipped zeros would
// make it absent and the lists unequal.
TEST(ActorSummary, summaries_read_back_what_they_wrote)
{
    std::vector<DetailsActorSummary> const lists[] = {
        {},
        { DetailsActorSummary {} },
        { full_summary(), DetailsActorSummary { .actor_id = 2, .nickname = "", .received = ReceivedHits {} } },
    };
    for (auto const& list : lists) {
        std::string text = ky::json::to_text(list);
        SCOPED_TRACE(text);
        auto from_text = ky::json::read_text<std::vector<DetailsActorSummary>>(text);
        ASSERT_TRUE(from_text) << from_text.error().message();
        EXPECT_EQ(*from_text, list);
        // Goes through a value without any text in between, so a fault in the value reader or
        // writer cannot be hidden by the text pair.
        auto from_value = ky::json::read_value<std::vector<DetailsActorSummary>>(ky::json::to_value(list));
        ASSERT_TRUE(from_value) << from_value.error().message();
        EXPECT_EQ(*from_value, list);
    }
}

}
}
