#include "capture/stream/character_names.h"

#include "support/wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::capture {
namespace {

test::Bytes name_bytes(std::string const& text) { return test::Bytes(text.begin(), text.end()); }

TEST(CharacterNames, player_names_are_one_to_twelve_name_characters_with_a_letter)
{
    struct Case {
        char const* what;
        std::string bytes;
        bool valid;
    };
    Case const cases[] = {
        { "latin letters and digits", "Alda77", true },
        { "twelve characters", "Abcdefghijkl", true },
        { "thirteen characters", "Abcdefghijklm", false },
        { "digits only", "12345", false },
        { "hangul counts characters, not bytes", "\xEA\xB2\x80\xEC\x84\xB1\xEA\xB2\x80\xEC\x84\xB1\xEA\xB2\x80\xEC\x84\xB1", true },
        { "feminine ordinal is a letter", "\xC2\xAAz", true },
        { "the not sign is neither", "A\xC2\xAC", false },
        { "superscript one is a number", "A\xC2\xB9", true },
        { "superscript two is a number", "A\xC2\xB2", true },
        { "a space", "Al da", false },
        { "an underscore", "Al_da", false },
        { "empty", "", false },
        { "not UTF-8", "Al\xC3", false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const name = valid_player_name(name_bytes(c.bytes));
        EXPECT_EQ(name.has_value(), c.valid);
        if (name)
            EXPECT_EQ(*name, c.bytes);
    }
}

TEST(CharacterNames, clean_names_keep_the_leading_run_of_name_characters)
{
    struct Case {
        char const* what;
        std::string text;
        std::optional<std::string> cleaned;
    };
    Case const cases[] = {
        { "two Latin letters", "Al", "Al" },
        { "one Latin letter", "A", std::nullopt },
        { "one Hangul syllable", "\xEA\xB0\x80", "\xEA\xB0\x80" },
        { "cut before a space", "Alda Bren", "Alda" },
        { "cut at a NUL", std::string("Alda\0Bren", 9), "Alda" },
        { "cut at a byte that is not UTF-8", "Alda\xFFzen", "Alda" },
        { "cut at a control character", "Alda\x07", "Alda" },
        { "cut at U+FFFD", "Alda\xEF\xBF\xBD", "Alda" },
        { "digits only", "1234", std::nullopt },
        { "starts with a space", " Alda", std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clean_name(c.text), c.cleaned);
    }
}

TEST(CharacterNames, names_read_at_a_place_refuse_bytes_that_are_not_utf8)
{
    test::Bytes const message = test::join({ { 0x01, 0x02 }, name_bytes("Alda Bren"), { 0xC3 } });
    EXPECT_EQ(read_name_at(message, 2, 9), (NameAt { "Alda", 2, 6 }));
    EXPECT_EQ(read_name_at(message, 2, 10), std::nullopt) << "the field ends inside a character";
    EXPECT_EQ(read_name_at(message, 2, 11), std::nullopt) << "past the end";
    EXPECT_EQ(read_name_at(message, 20, 1), std::nullopt);
}

}
}
