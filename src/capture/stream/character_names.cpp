/*
 * Decides whether bytes from the wire can be a character name. Both checks decode one UTF-8
 * character at a time and share the same character classes, but one demands that the whole input
 * fits while the other keeps only the leading run that does. The positioned read puts bounds and
 * encoding checks in front of the second and reports which bytes the kept name covers.
 */
#include "capture/stream/character_names.h"

#include "base/text.h"
#include "i18n/characters.h"

namespace ky::capture {

namespace {

constexpr std::size_t MAX_PLAYER_NAME_CHARACTERS = 12;

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// ASCII letters and digits; past ASCII, letters from U+00AA and numbers from
// U+00B2 (the Latin-1 signs between them are neither).
bool is_name_character(char32_t c)
{
    if (c < 0x80)
        return is_ascii_letter(c) || is_ascii_digit(c);
    if (c < 0xAA)
        return false;
    if (c < 0xB2)
        return i18n::is_letter(c);
    return i18n::is_letter_or_number(c);
}

bool is_name_letter(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : c >= 0xAA && i18n::is_letter(c); }

}

std::optional<std::string> valid_player_name(std::span<const std::uint8_t> bytes)
{
    std::string_view const text = text_of_bytes(bytes);
    std::size_t characters = 0;
    bool letter = false;
    for (std::size_t index = 0; index < text.size();) {
        auto const character = decode_utf8_at(text, index);
        // The count is raised only for an accepted character, so a thirteenth one refuses the
        // name; nothing is cut to fit.
        if (!character || !is_name_character(character->code) || ++characters > MAX_PLAYER_NAME_CHARACTERS)
            return std::nullopt;
        letter = letter || is_name_letter(character->code);
        index += character->length;
    }
    if (characters == 0 || !letter)
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> clean_name(std::string_view text)
{
    std::size_t end = 0;
    std::size_t characters = 0;
    bool letter = false;
    // A NUL, a byte that is not UTF-8, a control character or U+FFFD is no name
    // character, so each ends the run like any other.
    while (end < text.size()) {
        auto const character = decode_utf8_at(text, end);
        if (!character || !is_name_character(character->code))
            break;
        letter = letter || is_name_letter(character->code);
        ++characters;
        end += character->length;
    }
    std::string_view const name = text.substr(0, end);
    // "A7" passes with a letter and two characters; "A" is too short and "77" has no letter.
    if (!letter || (characters < 2 && !i18n::contains_cjk(name)))
        return std::nullopt;
    return std::string(name);
}

std::optional<NameAt> read_name_at(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t length)
{
    // Testing position first keeps the subtraction from wrapping, and position + length, which
    // could overflow, is never formed.
    if (position > bytes.size() || length > bytes.size() - position)
        return std::nullopt;
    std::string_view const text = text_of_bytes(bytes.subspan(position, length));
    if (!is_valid_utf8(text))
        return std::nullopt;
    auto name = clean_name(text);
    if (!name)
        return std::nullopt;
    // Taken before the name is moved out. Eight bytes at 10 holding "Ana", a NUL and four more
    // letters give start 10 and end 13.
    std::size_t const end = position + name->size();
    return NameAt { std::move(*name), position, end };
}

}
