/*
 * Holds buff lanes, stagger windows, their hits and the reply that carries both lists to exact
 * JSON text, and holds the readers to exact results and error positions. A reading case pairs an
 * input with either `ok: ` and the record written out again or `error: ` and the message, so a
 * change in a writer also shows in the reading cases. One helper builds the window that a writing
 * test and the list test share. The list test sends the same records through text and through a
 * parsed value and compares the records themselves.
 */
#include "combat/records/buff_track.h"

#include "json/json.h"

#include "support/record_reads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ky::combat {
namespace {

// A false `summon` or `passive`, a zero `skill` and empty `segs` are left out, but `up` is written
// even at 0.
TEST(BuffTrack, writes_only_the_keys_that_carry_something)
{
    EXPECT_EQ(ky::json::to_text(BuffTrack { .on = 7, .id = 101, .by = 7 }), R"({"on":7,"id":101,"by":7,"up":0})");
    // Values without names follow the order of the fields: on, summon, id, by, skill, passive,
    // segs, up. The keys come out in that same order, and 4294967295 is the largest id a u32
    // holds.
    EXPECT_EQ(ky::json::to_text(BuffTrack { -3, true, 4'294'967'295u, -9, 12'340'000, true, "-3000,500,2,10", 9'000 }),
        R"({"on":-3,"summon":true,"id":4294967295,"by":-9,"skill":12340000,"passive":true,"segs":"-3000,500,2,10","up":9000})");
}

TEST(BuffTrack, reads_objects_and_arrays_with_defaults_after_the_caster)
{
    // In both forms the first four fields up to `by` must be there, apart from `summon`, which an
    // object may leave out. An array has to fill that place, so `[7,false,101,7]` reads and `[7]`
    // does not. Columns count from 1 at the point where the reader gives up: `{"on":7,"id":101}`
    // has 17 characters, and the lack of `by` is known at the closing brace, column 17. A repeated
    // key is refused at the key itself, before its value is read.
    test::check_reads<BuffTrack>({
        { "the four keys", R"({"on":7,"id":101,"by":7})", R"(ok: {"on":7,"id":101,"by":7,"up":0})" },
        { "without the caster", R"({"on":7,"id":101})", "error: missing field `by` at line 1 column 17" },
        { "every key, any order", R"({"up":5,"segs":"0,5,1,1","passive":false,"skill":3,"by":2,"id":1,"summon":true,"on":9})",
            R"(ok: {"on":9,"summon":true,"id":1,"by":2,"skill":3,"segs":"0,5,1,1","up":5})" },
        { "an unknown key with a nested value", R"({"on":7,"id":101,"by":7,"lane":{"x":[1,{}]}})", R"(ok: {"on":7,"id":101,"by":7,"up":0})" },
        { "a key twice", R"({"on":7,"id":101,"by":7,"on":8})", "error: duplicate field `on` at line 1 column 28" },
        { "a negative skill", R"({"on":7,"id":101,"by":7,"skill":-1})", "error: invalid value: integer `-1`, expected u32 at line 1 column 34" },
        { "a negative id", R"({"on":7,"id":-101,"by":7})", "error: invalid value: integer `-101`, expected u32 at line 1 column 17" },
        { "skill 1.0", R"({"on":7,"id":101,"by":7,"skill":1.0})", "error: invalid type: floating point `1.0`, expected u32 at line 1 column 35" },
        { "summon null", R"({"on":7,"summon":null,"id":101,"by":7})", "error: invalid type: null, expected a boolean at line 1 column 21" },
        { "array ending after the caster", "[7,false,101,7]", R"(ok: {"on":7,"id":101,"by":7,"up":0})" },
        { "whole array", R"([7,true,101,8,5,false,"1,2,1,1",1])", R"(ok: {"on":7,"summon":true,"id":101,"by":8,"skill":5,"segs":"1,2,1,1","up":1})" },
        { "array ending after on fails at the id", "[7]", "error: invalid length 2, expected struct BuffTrack with 8 elements at line 1 column 3" },
        { "array one too long", R"([7,true,101,8,5,false,"",1,0])", "error: invalid length 9, expected struct BuffTrack with 8 elements at line 1 column 29" },
        { "not a record", "7", "error: invalid type: integer `7`, expected struct BuffTrack at line 1 column 1" },
    });
}

// A window with `incomplete` and its hit's `ambiguous` both true, so the two keys that are left
// out when false get written. Its one hit of 40 does not add up to the max of 1000: neither
// writing nor reading compares the two.
StaggerWindow window_with_one_hit()
{
    StaggerWindow window;
    window.entity = 7100;
    window.mob_code = 2'100'003;
    window.max = 1'000;
    window.start = -250;
    window.end = 4'000;
    window.result = StaggerResult::Break;
    window.ended = StaggerEnd::Break;
    window.missing = 0;
    window.incomplete = true;
    window.hits = { { 900, 5, -77, 40, true } };
    return window;
}

TEST(StaggerWindow, writes_every_key_but_a_false_incomplete)
{
    // The start of -250 and the hit's skill of -77 keep their signs; both fields are signed,
    // unlike `max` and the hit's `value`.
    EXPECT_EQ(ky::json::to_text(window_with_one_hit()),
        R"({"entity":7100,"mobCode":2100003,"max":1000,"start":-250,"end":4000,"result":"break","ended":"break","missing":0,)"
        R"("incomplete":true,"hits":[{"t":900,"actor":5,"skill":-77,"value":40,"ambiguous":true}]})");
    // With `incomplete` false its key goes, while the unset mob code stays as 0 and the empty hits
    // as `[]`.
    StaggerWindow open { .entity = 1, .max = 10, .start = 0, .end = 5, .result = StaggerResult::Missed, .ended = StaggerEnd::FightEnd, .missing = 10 };
    EXPECT_EQ(ky::json::to_text(open), R"({"entity":1,"mobCode":0,"max":10,"start":0,"end":5,"result":"missed","ended":"fightEnd","missing":10,"hits":[]})");
}

TEST(StaggerWindow, end_names_are_written_as_given)
{
    // The text includes its quotes, since an enum alone is written as a JSON string. The same text
    // then serves both ways, as the expected output and as the input to read back, so a name
    // changed on one side alone fails.
    struct NameCase {
        StaggerEnd end;
        char const* text;
    };
    NameCase const cases[] = {
        { StaggerEnd::Break, R"("break")" },
        { StaggerEnd::Reset, R"("reset")" },
        { StaggerEnd::Death, R"("death")" },
        { StaggerEnd::Despawn, R"("despawn")" },
        { StaggerEnd::FightEnd, R"("fightEnd")" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ky::json::to_text(c.end), c.text);
        EXPECT_EQ(ky::json::read_text<StaggerEnd>(c.text).value(), c.end);
    }
    EXPECT_EQ(ky::json::to_text(StaggerResult::Missed), R"("missed")");
}

TEST(StaggerWindow, reads_with_required_ends_and_hits)
{
    // The shared opening is 59 characters long and the expected columns count it. Adding
    // `"hits":[]}`, 10 more, puts the closing brace at column 69, where the missing `ended` is
    // reported. A change to this text moves the columns in the cases built on it.
    constexpr std::string_view head = R"({"entity":7,"max":100,"start":0,"end":50,"result":"missed",)";
    auto text = [&](std::string_view rest) { return std::string(head) + std::string(rest); };
    std::string const plain = R"(ok: {"entity":7,"mobCode":0,"max":100,"start":0,"end":50,"result":"missed","ended":"fightEnd","missing":0,"hits":[]})";
    // Each case owns its strings because `text` returns a temporary; a view of it would dangle
    // once the array is built.
    struct OwnedCase {
        char const* name;
        std::string text;
        std::string expected;
    };
    // An object may leave out `mobCode`, `missing` and `incomplete`, but not `ended` or `hits`. In
    // an array `hits` comes last of the ten, so nine elements are refused and nothing can be left
    // off the end. The end may also be an object of one key whose value is null; a value of 1 or
    // an empty object is refused. Those errors call the type `End`, not by its C++ name.
    OwnedCase const cases[] = {
        { "no mobCode and missing read as 0", text(R"("ended":"fightEnd","hits":[]})"), plain },
        { "the end as a one-key object", text(R"("ended":{"fightEnd":null},"hits":[]})"), plain },
        { "without ended", text(R"("hits":[]})"), "error: missing field `ended` at line 1 column 69" },
        { "without hits", text(R"("ended":"fightEnd"})"), "error: missing field `hits` at line 1 column 78" },
        { "ended with a capital", text(R"("ended":"FightEnd","hits":[]})"),
            "error: unknown variant `FightEnd`, expected one of `break`, `reset`, `death`, `despawn`, `fightEnd` at line 1 column 77" },
        { "ended as an object with a value", text(R"("ended":{"fightEnd":1},"hits":[]})"),
            "error: invalid type: map, expected enum End at line 1 column 81" },
        { "ended as an empty object", text(R"("ended":{},"hits":[]})"), "error: invalid type: map, expected enum End at line 1 column 69" },
        { "result miss", R"({"entity":7,"max":100,"start":0,"end":50,"result":"miss","ended":"reset","hits":[]})",
            "error: unknown variant `miss`, expected `break` or `missed` at line 1 column 56" },
        { "a negative max", R"({"entity":7,"max":-1,"start":0,"end":50,"result":"missed","ended":"reset","hits":[]})",
            "error: invalid value: integer `-1`, expected u32 at line 1 column 20" },
        { "a negative missing", text(R"("ended":"reset","missing":-2,"hits":[]})"),
            "error: invalid value: integer `-2`, expected u32 at line 1 column 87" },
        { "array up to hits", R"([7,0,100,0,50,"missed","reset",0,false,[]])",
            R"(ok: {"entity":7,"mobCode":0,"max":100,"start":0,"end":50,"result":"missed","ended":"reset","missing":0,"hits":[]})" },
        { "array without hits", R"([7,0,100,0,50,"missed","reset",0,false])",
            "error: invalid length 9, expected struct StaggerWindow with 10 elements at line 1 column 39" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison covers the whole outcome, so a case that reads also proves which defaults
        // were filled in.
        EXPECT_EQ(test::read_outcome<StaggerWindow>(c.text), c.expected);
    }
}

TEST(StaggerHit, reads_with_ambiguous_left_out)
{
    // A hit's skill may be negative, while a buff lane's may not; the hit's `value` is unsigned.
    // `ambiguous` is the fifth and last element, so an array of four reads with it false and is
    // written back without it.
    test::check_reads<StaggerHit>({
        { "array of four", "[900, 5, 77, 40]", R"(ok: {"t":900,"actor":5,"skill":77,"value":40})" },
        { "array of three", "[900, 5, 77]", "error: invalid length 3, expected struct StaggerHit with 5 elements at line 1 column 12" },
        { "a negative skill", R"({"t":1,"actor":0,"skill":-77,"value":40})", R"(ok: {"t":1,"actor":0,"skill":-77,"value":40})" },
        { "a negative value", R"({"t":1,"actor":0,"skill":77,"value":-40})", "error: invalid value: integer `-40`, expected u32 at line 1 column 39" },
        { "ambiguous", R"({"t":1,"actor":2,"skill":3,"value":4,"ambiguous":true})", R"(ok: {"t":1,"actor":2,"skill":3,"value":4,"ambiguous":true})" },
    });
}

TEST(StaggerWindow, lists_read_from_a_parsed_value_as_from_text)
{
    StaggerWindow window = window_with_one_hit();
    // The default window beside the full one makes the round trip cover fields at their defaults
    // as well as set ones.
    std::vector<StaggerWindow> windows { window, StaggerWindow {} };
    auto value = ky::json::to_value(windows);
    // The parsed value and the text go through separate read calls, and both must give records
    // equal to the originals.
    EXPECT_EQ(ky::json::read_value<std::vector<StaggerWindow>>(value).value(), windows);
    EXPECT_EQ(ky::json::read_text<std::vector<StaggerWindow>>(ky::json::to_text(windows)).value(), windows);
    std::vector<BuffTrack> tracks { { 7, true, 101, 8, 5, false, "1,2,1,1", 1 }, { .on = 1, .id = 2, .by = 3 } };
    EXPECT_EQ(ky::json::read_value<std::vector<BuffTrack>>(ky::json::to_value(tracks)).value(), tracks);
    // An error from a parsed value has no line and column, as there is no text to point into. An
    // object is refused even when empty; it does not count as an empty list.
    EXPECT_EQ(ky::json::read_value<std::vector<BuffTrack>>(nlohmann::json::object()).error().message(), "invalid type: map, expected a sequence");
}

TEST(FightBuffs, an_empty_reply_still_writes_all_five_keys_in_order)
{
    // Unlike the optional keys of a lane, the two lists are written as `[]` when empty.
    EXPECT_EQ(ky::json::to_text(FightBuffs { .target_id = 7100, .start_time_ms = 1'000, .duration_ms = 2'500 }),
        R"({"targetId":7100,"startTimeMs":1000,"durationMs":2500,"buffs":[],"stagger":[]})");
    // The nested records keep their own rules inside the reply: the hit's false `ambiguous` is
    // left out, while the window's unset fields are written with their defaults, `missed` and
    // `fightEnd` among them.
    FightBuffs full { 7100, 1'000, 2'500, { { .on = 7, .id = 101, .by = 7 } }, { StaggerWindow { .entity = 7100, .max = 5, .hits = { { 1, 2, 3, 4, false } } } } };
    EXPECT_EQ(ky::json::to_text(full),
        R"({"targetId":7100,"startTimeMs":1000,"durationMs":2500,"buffs":[{"on":7,"id":101,"by":7,"up":0}],)"
        R"("stagger":[{"entity":7100,"mobCode":0,"max":5,"start":0,"end":0,"result":"missed","ended":"fightEnd","missing":0,)"
        R"("hits":[{"t":1,"actor":2,"skill":3,"value":4}]}]})");
}

}
}
