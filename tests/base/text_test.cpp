#include "base/text.h"

#include <gtest/gtest.h>

namespace ky {
namespace {

TEST(Text, trims_unicode_white_space_at_both_ends)
{
    struct Case {
        char const* name;
        std::string_view input;
        std::string_view expected;
    } const cases[] = {
        { "ascii", "  a b \t\r\n", "a b" },
        { "no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x" },
        { "only space", " \t ", "" },
        { "empty", "", "" },
        { "inner kept", "a \xC2\xA0 b", "a \xC2\xA0 b" },
        { "non-space multibyte kept", "\xEC\x95\x88 ", "\xEC\x95\x88" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_whitespace(c.input), c.expected);
    }
}

TEST(Text, prefix_never_splits_a_character)
{
    // The Hangul syllable EA B0 80 is three bytes and must stay whole.
    std::string text = std::string(236, 'a') + "\xEA\xB0\x80" + "tail";
    EXPECT_EQ(prefix_at_char_boundary(text, 237).size(), 236u);
    EXPECT_EQ(prefix_at_char_boundary(text, 239).size(), 239u);
    EXPECT_EQ(prefix_at_char_boundary("short", 237), "short");
}

TEST(Text, utf8_validation)
{
    EXPECT_TRUE(is_valid_utf8("plain \xEA\xB0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF")); // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(is_valid_utf8("\xEA\xB0")); // truncated
}

}
}

namespace ky {
namespace {

TEST(Text, replaces_malformed_utf8)
{
    EXPECT_EQ(to_valid_utf8("ok \xEA\xB0\x80"), "ok \xEA\xB0\x80");
    EXPECT_EQ(to_valid_utf8("a\xFF"
                            "b"),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(to_valid_utf8("\xEA\xB0"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, prefix_counts_utf16_units)
{
    std::string long_title(300, 'x');
    EXPECT_EQ(prefix_in_utf16_units(long_title, 255).size(), 255u);
    // U+1F600 needs two units: it does not fit after 254 single units.
    std::string emoji = std::string(254, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(prefix_in_utf16_units(emoji, 255).size(), 254u);
    EXPECT_EQ(prefix_in_utf16_units(emoji, 256).size(), 258u);
}

}
}
