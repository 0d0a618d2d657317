/*
 * Checks string helpers for trimming, splitting, quoting, cutting, case folding and UTF-8
 * handling. Many inputs are raw bytes written as escapes, so malformed sequences can be given as
 * exactly as valid ones. The two cutting tests differ in their unit: one limit counts bytes, the
 * other UTF-16 code units, and neither cut may leave part of a character. Validation, replacement
 * and decoding share much of their bad input, such as overlong and truncated sequences.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <optional>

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

TEST(Text, trims_ascii_blanks_of_any_bytes)
{
    EXPECT_EQ(trim_ascii_blanks(" \t\r\n\f\vab c\n"), "ab c");
    // C2 A0 is the no-break space, which trim_whitespace removes and this function keeps.
    EXPECT_EQ(trim_ascii_blanks("\xC2\xA0x"), "\xC2\xA0x") << "only ASCII blanks go";
    EXPECT_EQ(trim_ascii_blanks("\xFF "), "\xFF") << "bytes that are not UTF-8 are kept";
    EXPECT_EQ(trim_ascii_blanks(" \n "), "");
}

TEST(Text, splits_at_the_first_separator_only)
{
    using Parts = std::optional<std::pair<std::string_view, std::string_view>>;
    // Later separators stay in the second part, and the one split at belongs to neither.
    EXPECT_EQ(split_at_first("1,2,3", ','), (Parts { { "1", "2,3" } }));
    EXPECT_EQ(split_at_first(",", ','), (Parts { { "", "" } }));
    // nullopt tells a text with no separator from one whose parts are empty, as in the line above.
    EXPECT_EQ(split_at_first("12", ','), std::nullopt);
}

TEST(Text, quotes_a_text_as_a_literal)
{
    EXPECT_EQ(quoted_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The length is given because the text holds a NUL, where a view built from a plain pointer
    // would end after three bytes.
    EXPECT_EQ(quoted_literal(std::string_view("\n\r\t\0\x01\x7F", 6)), "\"\\n\\r\\t\\0\\u{1}\\u{7f}\"");
    EXPECT_EQ(quoted_literal("\xEC\x95\x88"), "\"\xEC\x95\x88\"") << "other bytes as they are";
}

TEST(Text, prefix_never_splits_a_character)
{
    // The Hangul syllable EA B0 80 is three bytes and must stay whole.
    std::string text = std::string(236, 'a') + "\xEA\xB0\x80" + "tail";
    // The syllable takes bytes 236 to 238. A limit of 237 would keep only its first byte, so the
    // cut moves back to 236; a limit of 239 takes all three.
    EXPECT_EQ(prefix_at_char_boundary(text, 237).size(), 236u);
    EXPECT_EQ(prefix_at_char_boundary(text, 239).size(), 239u);
    EXPECT_EQ(prefix_at_char_boundary("short", 237), "short");
}

TEST(Text, utf8_validation)
{
    EXPECT_TRUE(is_valid_utf8("plain \xEA\xB0\x80"));
    // C0 AF would carry 0x2F, the slash, which fits in one byte.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF")); // overlong
    // These bytes would give U+D800, a value reserved for UTF-16 pairs.
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80")); // surrogate
    EXPECT_FALSE(is_valid_utf8("\xEA\xB0")); // truncated
}

}
}

namespace ky {
namespace {

TEST(Text, replaces_malformed_utf8)
{
    struct Case {
        char const* name;
        std::string_view input;
        // EF BF BD in this column is U+FFFD, the replacement character, written once for each
        // stray byte.
        std::string_view expected;
    } const cases[] = {
        { "valid text unchanged", "ok \xEA\xB0\x80", "ok \xEA\xB0\x80" },
        { "stray byte between letters", "a\xFF"
                                        "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "truncated sequence: one replacement per byte", "\xEA\xB0", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "overlong: both bytes stray", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "past U+10FFFF: every byte stray", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "four-byte character kept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_valid_utf8(c.input), c.expected);
    }
}

TEST(Text, decodes_one_character_at_a_time)
{
    struct Case {
        char const* name;
        std::string_view input;
        // A byte offset, not a character count.
        std::size_t index;
        std::optional<char32_t> code;
        std::size_t length;
    } const cases[] = {
        { "ascii", "a", 0, U'a', 1 },
        { "two bytes", "\xC3\xA9", 0, U'\u00E9', 2 },
        { "three bytes after ascii", "x\xEA\xB0\x80", 1, U'\uAC00', 3 },
        { "four bytes", "\xF0\x9F\x98\x80", 0, U'\U0001F600', 4 },
        { "highest code point", "\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4 },
        { "continuation byte first", "\x80", 0, std::nullopt, 0 },
        { "overlong two bytes", "\xC0\xAF", 0, std::nullopt, 0 },
        { "overlong three bytes", "\xE0\x80\xAF", 0, std::nullopt, 0 },
        { "surrogate", "\xED\xA0\x80", 0, std::nullopt, 0 },
        { "past U+10FFFF", "\xF4\x90\x80\x80", 0, std::nullopt, 0 },
        { "truncated at the end", "\xEA\xB0", 0, std::nullopt, 0 },
        { "ascii where a continuation belongs", "\xEA"
                                                "a\x80",
            0, std::nullopt, 0 },
        { "five-byte lead", "\xF8\x88\x80\x80\x80", 0, std::nullopt, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto character = decode_utf8_at(c.input, c.index);
        // The length is compared only when a character was decoded, so the 0 in the refused rows
        // is a filler.
        ASSERT_EQ(character.has_value(), c.code.has_value());
        if (character) {
            EXPECT_EQ(character->code, *c.code);
            EXPECT_EQ(character->length, c.length);
        }
    }
}

TEST(Text, ascii_lower_case_leaves_other_bytes)
{
    // The row of signs holds the four ASCII neighbours of A to Z and a to z, so a letter range one
    // too wide at either end would show.
    struct Case {
        char const* name;
        std::string_view input;
        std::string_view lower;
    } const cases[] = {
        { "letters", "AION2.Exe", "aion2.exe" },
        { "already lower", "loopback", "loopback" },
        { "signs around the alphabet", "@[`{", "@[`{" },
        { "utf-8 untouched", "\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_ascii_lower(c.input), c.lower);
        EXPECT_TRUE(equals_ignoring_ascii_case(c.input, c.lower));
    }
    EXPECT_FALSE(equals_ignoring_ascii_case("eth0", "eth1"));
    // One text is the start of the other, so a comparison of the shared part alone is not enough.
    EXPECT_FALSE(equals_ignoring_ascii_case("eth", "eth0"));
    // Only ASCII letters fold: É and é differ.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));
}

TEST(Text, latin1_becomes_utf8)
{
    EXPECT_EQ(latin1_to_utf8(""), "");
    EXPECT_EQ(latin1_to_utf8("Notes 1"), "Notes 1");
    // Each byte from 80 up becomes two: E9 is binary 11 101001, so its top two bits give C3 and
    // its low six give A9.
    EXPECT_EQ(latin1_to_utf8("Caf\xE9 \xFF\x80"), "Caf\xC3\xA9 \xC3\xBF\xC2\x80");
}

TEST(Text, prefix_counts_utf16_units)
{
    std::string long_title(300, 'x');
    EXPECT_EQ(prefix_in_utf16_units(long_title, 255).size(), 255u);
    // U+1F600 needs two units: it does not fit after 254 single units.
    std::string emoji = std::string(254, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(prefix_in_utf16_units(emoji, 255).size(), 254u);
    // 254 single units and the pair make 256, so everything fits; size() counts bytes, 254 + 4 =
    // 258.
    EXPECT_EQ(prefix_in_utf16_units(emoji, 256).size(), 258u);
}

}
}
