/*
 * Checks which texts SkillNames accepts and how it falls back from one code to a related one. A
 * load either replaces the whole table or leaves it alone. On top of the plain get, name_of
 * retries short codes in a longer form, and canonical_code maps a variant to its base by comparing
 * their names.
 */
#include "i18n/skill_names.h"

#include <gtest/gtest.h>

namespace ky::i18n {
namespace {

TEST(SkillNames, load_keeps_signed_decimal_keys_only)
{
    SkillNames names;
    // Bad keys are skipped without failing the load. 2147483648 is one more than a signed 32-bit
    // code can hold, and "1 " is refused for its trailing blank, so code 1 stays unnamed.
    ASSERT_TRUE(names.load(R"({"-5": "minus", "+7": "plus", "abc": "x", "2147483648": "big", "1 ": "space", "": "empty", "12": "twelve"})"));
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.get(-5), "minus");
    EXPECT_EQ(names.get(7), "plus");
    EXPECT_EQ(names.get(12), "twelve");
    EXPECT_EQ(names.get(1), "");
}

TEST(SkillNames, a_text_that_does_not_parse_keeps_the_table)
{
    SkillNames names;
    ASSERT_TRUE(names.load(R"({"1": "Glide"})"));
    // A value that is not a string rejects the whole text, unlike a bad key, and so does anything
    // after the closing brace.
    for (const char* bad : { "", "[]", R"({"1": 5})", R"({"1": "a"} x)", "{", R"({"1": null})" }) {
        SCOPED_TRACE(bad);
        auto loaded = names.load(bad);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(names.get(1), "Glide");
    }
}

TEST(SkillNames, load_replaces_the_whole_table)
{
    SkillNames names;
    ASSERT_TRUE(names.load(R"({"1": "a", "2": "b"})"));
    ASSERT_TRUE(names.load(R"({"2": "c"})"));
    EXPECT_EQ(names.get(1), "");
    EXPECT_EQ(names.get(2), "c");
}

TEST(SkillNames, name_of_retries_short_codes)
{
    SkillNames names;
    // 3000123 has no entry, so it is retried as 30001231, the code with a 1 appended. 3100000 gets
    // no such retry although 31000001 exists, and 3000200 uses its own entry.
    ASSERT_TRUE(names.load(R"({"30001231": "long form", "31000001": "other", "3000200": "own"})"));
    EXPECT_EQ(names.name_of(3'000'123), "long form");
    EXPECT_EQ(names.name_of(3'100'000), "");
    EXPECT_EQ(names.name_of(3'000'200), "own");
    EXPECT_EQ(names.name_of(5), "");
}

TEST(SkillNames, canonical_code_folds_variants_onto_their_base)
{
    struct Case {
        const char* name;
        const char* table;
        std::int32_t code;
        std::int32_t expected;
    };
    // In these rows the base is the code with its last four digits set to zero: 11010003 gives
    // 11010000. Folding needs a base with a non-empty name and a variant whose name is equal,
    // empty or absent. Codes 30000005 and 30999999 stay as they are despite a named base, while
    // 31000005 folds again.
    const Case cases[] = {
        { "same_name_as_base", R"({"11010000": "Blow", "11010003": "Blow"})", 11'010'003, 11'010'000 },
        { "no_own_name", R"({"11010000": "Blow"})", 11'010'003, 11'010'000 },
        { "empty_own_name", R"({"11010000": "Blow", "11010003": ""})", 11'010'003, 11'010'000 },
        { "different_name", R"({"11010000": "Blow", "11010003": "Other"})", 11'010'003, 11'010'003 },
        { "base_without_name", R"({"11010003": "Other"})", 11'010'003, 11'010'003 },
        { "base_with_empty_name", R"({"11010000": "", "11010003": "Other"})", 11'010'003, 11'010'003 },
        { "exempt_range", R"({"30000000": "Same", "30000005": "Same"})", 30'000'005, 30'000'005 },
        { "exempt_range_upper_end", R"({"30990000": "Same"})", 30'999'999, 30'999'999 },
        { "just_past_exempt_range", R"({"31000000": "Same"})", 31'000'005, 31'000'000 },
        { "base_is_itself", R"({"11010000": "Blow"})", 11'010'000, 11'010'000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkillNames names;
        ASSERT_TRUE(names.load(c.table));
        EXPECT_EQ(names.canonical_code(c.code), c.expected);
    }
}

}
}
