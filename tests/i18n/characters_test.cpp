/*
 * Pins down which text the character checks accept, using fixed samples. Three tables of named
 * cases go through one function each: whole strings through only_letters_and_numbers and
 * contains_cjk, single code points through is_letter. Non-ASCII text is spelled as hex bytes, so
 * malformed and overlong sequences reach the decoder exactly as written.
 */
#include "i18n/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::i18n {
namespace {

TEST(Characters, letters_and_numbers_of_every_script_count_and_nothing_else)
{
    struct Case {
        const char* what;
        // A std::string, because the control character sample has a NUL in its middle and is built
        // with its length, 6. As a plain literal it would end at "Lu" and be accepted.
        std::string text;
        bool expected;
    };
    const Case cases[] = {
        { "latin letters", "Lumen", true },
        { "digits", "2024", true },
        { "hangul", "\xEA\xB2\x80\xEC\x84\xB1", true }, // 검성
        { "han", "\xE5\xA4\xA9", true },
        { "accented", "J\xC3\xA9r\xC3\xB4me", true },
        { "roman numeral (letter number)", "\xE2\x85\xA2", true },
        { "superscript two (other number)", "\xC2\xB2", true },
        { "a space", "Lu men", false },
        { "a hyphen", "Lu-men", false },
        { "an underscore", "Lu_men", false },
        { "an emoji", "Lu\xF0\x9F\x98\x80", false },
        { "a combining mark alone", "\xCC\x81", false },
        { "a control character", std::string("Lu\0men", 6), false },
        { "empty", "", false },
        { "malformed", "Lu\xC3", false },
        { "an overlong slash", "\xC0\xAF", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(only_letters_and_numbers(c.text), c.expected);
    }
    // Passed as numbers because valid UTF-8 cannot carry them: 0x110000 is one past the last code
    // point and 0xD800 is a surrogate.
    EXPECT_FALSE(is_letter_or_number(0x110000));
    EXPECT_FALSE(is_letter_or_number(0xD800));
}

TEST(Characters, letters_are_the_class_without_its_numbers)
{
    struct Case {
        const char* what;
        char32_t code;
        bool letter;
    };
    // The roman numeral 0x2162 is the character spelled E2 85 A2 in the table above: accepted
    // there as a number, refused here because it is no letter.
    const Case cases[] = {
        { "latin", U'a', true },
        { "hangul syllable", 0xAC00, true },
        { "feminine ordinal (a letter below 0xB2)", 0xAA, true },
        { "digit", U'7', false },
        { "fullwidth digit", 0xFF11, false },
        { "roman numeral", 0x2162, false },
        { "space", U' ', false },
        { "past the last code point", 0x110000, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_letter(c.code), c.letter);
    }
}

TEST(Characters, a_cjk_letter_is_one_of_five_blocks_wherever_it_stands)
{
    struct Case {
        const char* what;
        std::string text;
        bool expected;
    };
    // One CJK letter anywhere is enough, even in malformed text. In C3 E5 A4 A9 the C3 lacks its
    // continuation byte, and decoding has to resume at E5 to find U+5929; skipping E5 along with
    // C3 would lose it.
    const Case cases[] = {
        { "han", "Lu\xE5\xA4\xA9", true }, // U+5929
        { "hangul syllable", "\xEA\xB2\x80", true }, // U+AC80
        { "first hangul jamo", "\xE1\x84\x80", true }, // U+1100
        { "first of extension A", "\xE3\x90\x80", true }, // U+3400
        { "first of extension B", "\xF0\xA0\x80\x80", true }, // U+20000
        { "just past the hangul syllables", "\xED\x9E\xB0", false }, // U+D7B0
        { "hiragana", "\xE3\x81\x82", false }, // U+3042
        { "latin", "Lumen", false },
        { "after a byte that is not UTF-8", "\xC3\xE5\xA4\xA9", true },
        { "empty", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contains_cjk(c.text), c.expected);
    }
}

}
}
