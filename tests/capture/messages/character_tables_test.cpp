/*
 * Builds raw character-sheet messages from field structs, decodes them, and compares the decoded
 * tables or the rejection text with what each case expects. The skill-level and speciality tests
 * fold both results into one Outcome, so a single comparison covers accepted and refused messages.
 * The genus tests describe sent and decoded lines with a pair of helpers that use the same
 * numbers. Refusal cases mostly start from a valid message and change one thing, while the
 * clamping cases also capture the log, because a clamped value is reported there and not as an
 * error.
 */
#include "capture/messages/character_tables.h"

#include "support/character_messages.h"
#include "support/decode_outcome.h"
#include "support/log_capture.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace ky::capture {
namespace {

using character_sheets::Genus;
using character_sheets::Insight;
using character_sheets::Line;
using character_sheets::Preset;
using character_sheets::SkillLevel;
using character_sheets::Specialities;
using test::Bytes;

using test::Outcome;
using test::outcome_of;

TEST(CharacterTables, skill_levels_check_each_entry_and_the_end)
{
    using Levels = std::vector<SkillLevel>;
    // The expected values below show what these defaults encode: skill 11,020,000 at level 5 with
    // base level 3. Each variant copies them and changes only what its case is about.
    test::SkillLevelFields const plain {};
    test::SkillLevelFields longer = plain;
    longer.flags = 0x04;
    longer.skill = 11'030'000;
    test::SkillLevelFields sum_off = plain;
    sum_off.x = 2;
    test::SkillLevelFields padded = plain;
    padded.padding = 1;
    test::SkillLevelFields base_only = plain;
    // Level and base level are equal and x and y are both 0, which the decoder must accept: a zero
    // there is no error by itself.
    base_only.level = 9;
    base_only.base_level = 9;
    base_only.x = 0;
    base_only.y = 0;
    struct Case {
        char const* name;
        Bytes message;
        Outcome<Levels> expected;
    };
    // The second argument of skill_levels_message overrides the count written ahead of the
    // entries, and the third appends raw bytes. std::nullopt keeps the count in step with the
    // entries, so a case with an extra byte fails for that byte and not for a wrong count.
    Case const cases[] = {
        { "a count of 0 and nothing else is an empty list", test::skill_levels_message({}), Levels {} },
        { "a count of 0 and one more byte", test::skill_levels_message({}, std::nullopt, { 0x00 }), "bytes_after_table" },
        { "level in the low byte, base level in the high one", test::skill_levels_message({ plain }), Levels { { 11'020'000, 5, 3 } } },
        { "x and y may both be 0", test::skill_levels_message({ base_only }), Levels { { 11'020'000, 9, 9 } } },
        { "bit 2 of the flags makes a 17-byte entry", test::skill_levels_message({ longer, plain }),
            Levels { { 11'030'000, 5, 3 }, { 11'020'000, 5, 3 } } },
        { "a check byte sum off by one", test::skill_levels_message({ sum_off }), "check_sum_off" },
        { "a padding byte not zero", test::skill_levels_message({ padded }), "padding_not_zero" },
        { "fewer entries than counted", test::skill_levels_message({ plain }, 2), "truncated" },
        { "a byte after the entries", test::skill_levels_message({ plain }, std::nullopt, { 0x00 }), "bytes_after_table" },
        { "no body", test::message(0x5100), "truncated" },
    };
    for (Case const& c : cases) {
        // Names the case in a failure's output; the loop's failures would otherwise all point at
        // the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_skill_levels(make_message(c.message))), c.expected);
    }
}

TEST(CharacterTables, specialities_keep_filled_slots_of_the_main_skills_family)
{
    using List = std::vector<Specialities>;
    struct Case {
        char const* name;
        Bytes message;
        Outcome<List> expected;
    };
    // The cases agree with a family being the code divided by 10,000: 12,345,678 and 12,340,000
    // both give 1234, while 12,350,000 gives 1235 and refuses the whole table. The last number of
    // an expected entry counts the slots sent, so it is 2 when one of two slots is empty and 1 for
    // a lone slot numbered 4. A count of 0 is refused here, although the skill-level table takes
    // it as an empty list.
    Case const cases[] = {
        { "a slot of the same family", test::specialities_message({ { 12'340'000, { { 1, 12'345'678 } } } }),
            List { { 12'340'000, { { 1, 12'345'678 } }, 1 } } },
        { "a slot of another family refuses the table", test::specialities_message({ { 12'350'000, { { 1, 12'345'678 } } } }),
            "skill_of_another_family" },
        { "an empty slot is passed over but counted", test::specialities_message({ { 12'340'000, { { 1, 0 }, { 2, 12'340'005 } } } }),
            List { { 12'340'000, { { 2, 12'340'005 } }, 2 } } },
        { "no slots", test::specialities_message({ { 12'340'000, {} } }), List { { 12'340'000, {}, 0 } } },
        { "two entries", test::specialities_message({ { 12'340'000, {} }, { 13'000'000, { { 4, 13'009'999 } } } }),
            List { { 12'340'000, {}, 0 }, { 13'000'000, { { 4, 13'009'999 } }, 1 } } },
        { "a count of 0", test::specialities_message({}), "empty_table" },
        { "a byte after the entries", test::specialities_message({ { 12'340'000, {} } }, { 0x01 }), "bytes_after_table" },
        { "a slot cut short", test::message(0x3900, test::join({ { 0x01 }, test::u32_le(12'340'000), { 0x01, 0x01, 0x00 } })), "truncated" },
        { "no body", test::message(0x3900), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_specialities(make_message(c.message))), c.expected);
    }
}

// Stat and value are derived from the slot so that a line read from the wrong place shows up as a
// mismatch: slot 7 is sent with stat 107 and value 1,007.
test::GenusLineFields line(std::uint8_t slot, bool locked = false, std::uint8_t grade = 3)
{
    return { slot, grade, static_cast<std::uint16_t>(100 + slot), 1'000u + slot, locked };
}

// The decoded counterpart of line(): equal arguments must describe the same line, so the two
// formulas have to be changed together.
Line kept(std::uint8_t slot, bool locked = false, std::uint8_t grade = 3)
{
    return { slot, grade, static_cast<std::uint16_t>(100 + slot), 1'000 + slot, locked };
}

TEST(CharacterTables, genus_reads_lock_bits_across_presets_and_insights)
{
    // Lines 0 | 1 2 3 4 5: the fifth line of the second preset follows the lock
    // byte read after the first line of the second group of four.
    test::GenusFields fields;
    // The second total is above 2,147,483,647, so reading it as a signed 32-bit number would fail
    // the comparison.
    fields.totals = { { 1, 1'001 }, { 2, 4'000'000'000u } };
    fields.insights = {
        { 2, 30, 5'000, { { 1, { line(0, true) } }, { 2, { line(1), line(2, true), line(3), line(4, true), line(5, true) } } } },
        { 5, 7, 0, { { 3, { line(6), line(7, false, 0), line(8, true) } } } },
    };
    fields.preset = 2;
    Genus const expected {
        2,
        {
            Insight { 2, 30, 5'000, { Preset { 1, 1, { kept(0, true) } }, Preset { 2, 5, { kept(1), kept(2, true), kept(3), kept(4, true), kept(5, true) } } } },
            Insight { 5, 7, 0, { Preset { 3, 3, { kept(6), kept(8, true) } } } },
        },
        { { 1, 1'001 }, { 2, 4'000'000'000u } },
    };
    auto const genus = decode_genus(make_message(test::genus_message(fields)));
    ASSERT_TRUE(genus) << genus.error().message();
    EXPECT_EQ(*genus, expected);
}

TEST(CharacterTables, genus_refuses_what_breaks_its_layout)
{
    // Applies one change to a valid message with one insight, one preset and two lines, so a
    // rejection can be put down to that change. The lambdas take the fields by reference; a copy
    // would leave the message as it was.
    auto with = [](auto change) {
        test::GenusFields fields;
        fields.insights = { { 1, 12, 3'400, { { 1, { line(0), line(1) } } } } };
        change(fields);
        return test::genus_message(fields);
    };
    struct Case {
        char const* name;
        Bytes message;
        std::string rejection; // empty: decoded
    };
    // The last two bodies are written by hand: four bytes, then a count byte for each skipped
    // block. 0x7F claims 127 entries with nothing behind it, and two zero counts skip nothing but
    // leave no insights to read.
    Case const cases[] = {
        { "the plain message", with([](test::GenusFields&) {}), "" },
        { "no skipped entries", with([](test::GenusFields& f) { f.first_block = 0, f.second_block = 0; }), "" },
        { "a byte after the active preset", with([](test::GenusFields& f) { f.trailing = { 0x00 }; }), "bytes_after_genus" },
        { "no insights", with([](test::GenusFields& f) { f.insights.clear(); }), "insight_count_out_of_range" },
        { "nine insights", with([](test::GenusFields& f) { f.insights.assign(9, f.insights.front()); }), "insight_count_out_of_range" },
        { "insight genus 0", with([](test::GenusFields& f) { f.insights[0].genus = 0; }), "genus_out_of_range" },
        { "insight genus 9", with([](test::GenusFields& f) { f.insights[0].genus = 9; }), "genus_out_of_range" },
        // Values that do not fit the sheet's types are clamped, not refused.
        { "an exp below 0", with([](test::GenusFields& f) { f.insights[0].exp = -1; }), "" },
        { "a line value past the i64 range", with([](test::GenusFields& f) { f.insights[0].presets[0].lines[1].value = 1ULL << 63; }), "" },
        { "cut inside the last line", test::without_last(with([](test::GenusFields&) {}), 6), "truncated" },
        { "a skipped block past the end", test::message(0x9000, Bytes { 0, 0, 0, 0, 0x7F }), "truncated" },
        { "nothing after the skipped blocks", test::message(0x9000, Bytes { 0, 0, 0, 0, 0, 0 }), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const genus = decode_genus(make_message(c.message));
        // A decoded message is turned into an empty string, which matches the empty rejection of
        // the accepted cases.
        EXPECT_EQ(genus ? std::string() : genus.error().message(), c.rejection);
    }
}
// A value outside its type is kept at the type's nearest bound with a DEBUG
// line, and everything else of the genus stays as read.
TEST(CharacterTables, genus_clamps_a_value_that_does_not_fit_its_type_and_keeps_the_rest)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        char const* name;
        std::int64_t exp;
        std::uint64_t value;
        std::uint64_t kept_exp;
        std::int64_t kept_value;
        std::vector<std::string> debug;
    };
    // 1ULL << 63 is 9,223,372,036,854,775,808, one more than the largest i64, and ~0ULL is the
    // largest value the field can send. When both values are clamped, the exp line is expected
    // before the stat line, since the vectors are compared in order.
    Case const cases[] = {
        { "both fit", 3'400, 1'001, 3'400, 1'001, {} },
        { "the largest i64 value fits", 0, largest, 0, largest, {} },
        { "an exp of -1", -1, 1'001, 0, 1'001, { "genus: insight 1 exp -1 is below 0, kept as 0" } },
        { "the lowest exp", std::numeric_limits<std::int64_t>::min(), 1'001, 0, 1'001,
            { "genus: insight 1 exp -9223372036854775808 is below 0, kept as 0" } },
        { "a value one past the i64 range", 3'400, 1ULL << 63, 3'400, largest,
            { "genus: line of stat 101 value 9223372036854775808 is past the i64 range, kept as 9223372036854775807" } },
        { "both at once", -5, ~0ULL, 0, largest,
            { "genus: insight 1 exp -5 is below 0, kept as 0",
                "genus: line of stat 101 value 18446744073709551615 is past the i64 range, kept as 9223372036854775807" } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        test::GenusFields fields;
        // Slot 1 gives stat 101, the number the expected log texts name.
        auto odd = line(1, true);
        odd.value = c.value;
        // The second insight and the totals follow the odd values, so they match only if clamping
        // leaves the reader at the right place in the message.
        fields.insights = { { 1, 12, c.exp, { { 1, { line(0), odd } } } }, { 4, 2, 9, { { 2, { line(2) } } } } };
        fields.totals = { { 3, 70 } };
        fields.preset = 1;
        Line kept_odd = kept(1, true);
        kept_odd.value = c.kept_value;
        Genus const expected {
            1,
            {
                Insight { 1, 12, c.kept_exp, { Preset { 1, 2, { kept(0), kept_odd } } } },
                Insight { 4, 2, 9, { Preset { 2, 1, { kept(2) } } } },
            },
            { { 3, 70 } },
        };
        // Has to exist before the decoder runs, or the lines it logs would be missed.
        test::LogCapture log;
        auto const genus = decode_genus(make_message(test::genus_message(fields)));
        ASSERT_TRUE(genus) << genus.error().message();
        EXPECT_EQ(*genus, expected);
        // Compares the whole list, so a case with an empty list also fails when a value that fits
        // is logged.
        EXPECT_EQ(log.messages(logging::Level::Debug), c.debug);
    }
}

}
}
