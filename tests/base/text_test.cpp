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
