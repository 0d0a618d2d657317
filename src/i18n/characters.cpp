/*
 * Classifies Unicode code points and applies the tests to whole UTF-8 strings. Letters and numbers
 * are judged by GLib's general category, CJK by fixed ranges. Both string scans advance by each
 * character's byte length but differ on malformed bytes: only_letters_and_numbers rejects the
 * text, while contains_cjk carries on past them.
 */
#include "i18n/characters.h"

#include "base/text.h"

#include <glib.h>

#include <cstdint>

namespace ky::i18n {

namespace {

bool is_cjk(std::uint32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x1100 && c <= 0x11FF);
}

// Combining marks are not letters here: "e" followed by U+0301 fails only_letters_and_numbers,
// while the single character U+00E9 passes.
bool letter_type(GUnicodeType type)
{
    switch (type) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
        return true;
    default:
        return false;
    }
}

}

bool is_letter(char32_t code)
{
    // The bound is tested first, so a value beyond the last code point never reaches GLib.
    return code <= 0x10FFFF && letter_type(g_unichar_type(static_cast<gunichar>(code)));
}

bool is_letter_or_number(char32_t code)
{
    if (code > 0x10FFFF)
        return false;
    GUnicodeType const type = g_unichar_type(static_cast<gunichar>(code));
    if (letter_type(type))
        return true;
    switch (type) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

bool only_letters_and_numbers(std::string_view text)
{
    if (text.empty())
        return false;
    std::size_t index = 0;
    while (index < text.size()) {
        auto character = decode_utf8_at(text, index);
        if (!character || !is_letter_or_number(character->code))
            return false;
        index += character->length;
    }
    return true;
}

bool contains_cjk(std::string_view text)
{
    // Bytes that do not decode are stepped over one at a time.
    for (std::size_t i = 0; i < text.size();) {
        auto const character = decode_utf8_at(text, i);
        if (!character) {
            ++i;
            continue;
        }
        if (is_cjk(character->code))
            return true;
        i += character->length;
    }
    return false;
}

}
