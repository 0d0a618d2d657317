// The saved fight as the history keeps it and as a page hands it in: which fields a
// file may lack, which it may not, which are left out again on writing, and the
// ranges a stored number must fit.

#include "combat/records/fight_record.h"

#include "support/record_reads.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::combat {
namespace {

// The least target details that read.
constexpr std::string_view DETAILS = R"({"targetId":7,"totalTargetDamage":0,"battleTime":0,"skills":[]})";
// How those details are written back.
constexpr std::string_view DETAILS_WRITTEN = R"({"targetId":7,"maxHp":0,"totalTargetDamage":0,"battleTime":0,"startTime":0,"skills":[],"pingHistory":[],"healSkills":[]})";

// The nine required keys, then `extra` before the closing brace.
std::string record_with(std::string_view extra, std::string_view jobs = R"(["a"])")
{
    // `extra` is pasted in as it stands, so it must be empty or begin with a comma. `jobs` is raw
    // JSON too, brackets included.
    return R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1000,"durationMs":6000,"totalDamage":50,"jobs":)" + std::string(jobs)
        + R"(,"details":)" + std::string(DETAILS) + R"(,"actors":[])" + std::string(extra) + "}";
}

// What a record with the nine required keys and no other is written as, with
// `optional` in place of the eight left-out fields.
std::string written(std::string_view optional = "", std::string_view jobs = R"(["a"])")
{
    // `optional` lands after `serverId`, which suits the fields written there.
    // `worldBossObservedDamage` is written between `totalDamage` and `jobs`, so a case that keeps
    // it has to spell out its whole text.
    return R"(ok: {"id":"f1","bossName":"B","targetId":7,"startTimeMs":1000,"durationMs":6000,"totalDamage":50,"jobs":)" + std::string(jobs)
        + R"(,"jobIds":[],"details":)" + std::string(DETAILS_WRITTEN) + R"(,"actors":[],"isTrain":false,"appVersion":"","mobCode":0,"dungeonId":0,"serverId":0)"
        + std::string(optional) + "}";
}

// Gives `ok: ` and the record written out again, or `error: ` and the message; `written` starts
// with the same `ok: ` so that the two compare directly.
std::string outcome(std::string const& text) { return test::read_outcome<FightRecord>(text); }

// The error without its position.
std::string error_of(std::string const& text)
{
    // A record that reads gives the word `read`, which stands for success wherever this is
    // compared.
    auto result = ky::json::read_text<FightRecord>(text);
    if (result)
        return "read";
    auto const& message = result.error().message();
    // The position is cut off because it would move with the length of the details pasted into the
    // text. A message without one is kept whole, since a failed search makes `substr` run to the
    // end.
    return message.substr(0, message.find(" at line"));
}

TEST(FightRecord, missing_optional_fields_stay_absent_and_are_left_out)
{
    // Null and a missing key mean the same for an optional field, and neither is written back. An
    // empty list or a false is a value and stays: `"buffs":[]` and `"killed":false` come out
    // again. In the case with all eight keys `playerStats` is null, so seven are written, in the
    // writer's order and not in that of the input.
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    } const cases[] = {
        { "none of the eight, the plain fields defaulted", record_with(""), written() },
        { "killed null is absent", record_with(R"(,"killed":null,"worldBossObservedDamage":null)"), written() },
        { "an empty buffs list stays present", record_with(R"(,"buffs":[])"), written(R"(,"buffs":[])") },
        { "empty jobs read", record_with("", "[]"), written("", "[]") },
        { "an unknown key is lost", record_with(R"(,"comment":{"x":[1,2]},"zone":"a")"), written() },
        { "all eight present, in their order",
            record_with(R"(,"playerGenus":{"preset":1,"insights":[]},"playerStats":null,"maxHpFromSpawn":true,"killed":false,"localActorId":-3,)"
                        R"("stagger":[],"buffs":[],"worldBossObservedDamage":900)"),
            R"(ok: {"id":"f1","bossName":"B","targetId":7,"startTimeMs":1000,"durationMs":6000,"totalDamage":50,"worldBossObservedDamage":900,"jobs":["a"],)"
            R"("jobIds":[],"details":)"
                + std::string(DETAILS_WRITTEN)
                + R"(,"actors":[],"isTrain":false,"appVersion":"","mobCode":0,"dungeonId":0,"serverId":0,"buffs":[],"stagger":[],"localActorId":-3,)"
                  R"("killed":false,"maxHpFromSpawn":true,"playerGenus":{"preset":1,"insights":[]}})" },
        { "white space after the value", record_with("") + " \r\n\t", written() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(c.text), c.expected);
    }
}

TEST(FightRecord, refuses_what_a_saved_fight_cannot_hold)
{
    // These three are written out in full because `record_with` supplies all nine required keys.
    // Each lacks exactly one, so the error can name no other.
    std::string const without_details = R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1,"durationMs":1,"totalDamage":1,"jobs":[],"actors":[]})";
    std::string const without_jobs = R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1,"durationMs":1,"totalDamage":1,"details":)" + std::string(DETAILS)
        + R"(,"actors":[]})";
    std::string const without_actors = R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1,"durationMs":1,"totalDamage":1,"jobs":[],"details":)"
        + std::string(DETAILS) + "}";
    // Numbers sit just past their limits: 65536 is one more than a u16 holds, 2147483648 one more
    // than an i32, and -2147483649 one less. Values are checked as they are met, while missing
    // keys are looked for at the end. That is why the target and start time cases can stop after a
    // few keys and still get the error about the number. A start time of 2.0 is refused for its
    // form, though it is whole, and null is refused for a plain field such as `isTrain`.
    struct Case {
        char const* name;
        std::string text;
        std::string expected;
    } const cases[] = {
        { "no details", without_details, "missing field `details`" },
        { "no jobs", without_jobs, "missing field `jobs`" },
        { "no actors", without_actors, "missing field `actors`" },
        { "a server of 65536", record_with(R"(,"serverId":65536)"), "invalid value: integer `65536`, expected u16" },
        { "a server of -1", record_with(R"(,"serverId":-1)"), "invalid value: integer `-1`, expected u16" },
        { "a target beyond 32 bits", R"({"id":"f1","bossName":"B","targetId":2147483648})", "invalid value: integer `2147483648`, expected i32" },
        { "a job id beyond 32 bits", record_with(R"(,"jobIds":[1,-2147483649])"), "invalid value: integer `-2147483649`, expected i32" },
        { "a start time with a fraction", R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":2.0})", "invalid type: floating point `2.0`, expected i64" },
        { "a key twice", record_with(R"(,"isTrain":true,"isTrain":false)"), "duplicate field `isTrain`" },
        { "null for a plain field", record_with(R"(,"isTrain":null)"), "invalid type: null, expected a boolean" },
        { "actors as an object", R"({"id":"f1","bossName":"B","targetId":7,"startTimeMs":1,"durationMs":1,"totalDamage":1,"jobs":[],"details":)" + std::string(DETAILS) + R"(,"actors":{}})",
            "invalid type: map, expected a sequence" },
        { "a string", R"("{\"id\":\"f1\"}")", R"(invalid type: string "{\"id\":\"f1\"}", expected struct FightRecord)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of(c.text), c.expected);
    }
    // The parser words this fault itself; what matters is that the record does not read.
    EXPECT_NE(error_of(record_with("") + " x"), "read");
}

// An array has no keys, so a field can be left out only by ending early. `jobIds` may be missing
// from an object but needs its place here, because `details` and `actors` come after it.
TEST(FightRecord, array_form_needs_its_first_eleven_elements)
{
    // The null in seventh place is the absent `worldBossObservedDamage`. The elements after
    // `actors` take their defaults, which gives the same record as an object with the nine
    // required keys.
    std::string const eleven = R"(["f1","B",7,1000,6000,50,null,["a"],[],)" + std::string(DETAILS) + ",[]]";
    EXPECT_EQ(outcome(eleven), written());

    // Without `actors` the count is ten, and the error gives the length found, not the name of a
    // field.
    std::string const ten = R"(["f1","B",7,1000,6000,50,null,["a"],[],)" + std::string(DETAILS) + "]";
    EXPECT_EQ(error_of(ten), "invalid length 10, expected struct FightRecord with 23 elements");

    // Eleven elements, five plain fields and seven nulls make 23. The bracket is left open so that
    // the checks below can close the array or add one more element first.
    std::string twenty_three = R"(["f1","B",7,1000,6000,50,null,["a"],[],)" + std::string(DETAILS) + ",[],false,\"\",0,0,0";
    for (int i = 0; i < 7; ++i) // the eight optional fields but the world boss damage, all null
        twenty_three += ",null";
    // Nulls in the optional places read as absent, so the full array gives the same record as the
    // one of eleven.
    EXPECT_EQ(outcome(twenty_three + "]"), written());
    // The extra null is refused for the count alone, although null would be accepted in the place
    // before it.
    EXPECT_EQ(error_of(twenty_three + ",null]"), "invalid length 24, expected struct FightRecord with 23 elements");
}

}
}
