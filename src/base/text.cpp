/*
 * Decodes, checks, trims, cuts and converts text held as raw bytes, keeping no state between
 * calls. The functions that must understand UTF-8 step through the text with decode_utf8_at, and
 * each settles for itself what a malformed byte means: is_valid_utf8 gives up, trim_whitespace
 * stops there, to_valid_utf8 replaces it and prefix_in_utf16_units counts it as one unit.
 * Trimming, splitting and prefix functions return views into the caller's bytes, which must
 * outlive the result; functions that change bytes build a new string.
 */
#include "base/text.h"

#include <cstdint>
#include <fmt/format.h>

namespace ky {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::optional<Utf8Character> decode_utf8_at(std::string_view text, std::size_t index)
{
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x80)
        return Utf8Character { byte, 1 };
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this many bytes. A smaller result is an overlong form: C0
    // 80 decodes to 0, below 0x80, and is refused.
    char32_t minimum = 0;
    if ((byte & 0xE0) == 0xC0) {
        length = 2;
        code = byte & 0x1F;
        minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        code = byte & 0x0F;
        minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        code = byte & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, so that the reads at index + i stay inside the view.
    if (index + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[index + i]);
        if (!is_continuation(next))
            return std::nullopt;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The bit patterns alone would let through more than Unicode allows: four bytes can spell
    // values up to 0x1FFFFF, and three can spell the surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Utf8Character { code, length };
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        auto character = decode_utf8_at(text, index);
        if (!character)
            return false;
        index += character->length;
    }
    return true;
}

std::string_view trim_ascii_blanks(std::string_view text)
{
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::pair<std::string_view, std::string_view>> split_at_first(std::string_view text, char separator)
{
    auto const at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    // A separator in last place gives an empty second part, since substr accepts a start equal to
    // the size. Later separators stay in the second part: "a=b=c" gives "a" and "b=c".
    return std::pair { text.substr(0, at), text.substr(at + 1) };
}

std::string quoted_literal(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

std::string_view trim_whitespace(std::string_view text)
{
    // Leading side: decode forwards.
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto character = decode_utf8_at(text, begin);
        if (!character || !is_white_space(character->code))
            break;
        begin += character->length;
    }
    // Trailing side: step back to each character's first byte.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        auto character = decode_utf8_at(text, start);
        // The character must end exactly at `end`. In "a", space, 0x80 the walk back from the
        // stray byte lands on the space, whose one byte does not reach the end, so nothing is cut.
        if (!character || start + character->length != end || !is_white_space(character->code))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view prefix_at_char_boundary(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    // text[end] is the first byte left out, and it exists because the text is longer than
    // max_bytes. If it continues a character, the cut moves back to that character's start: E2 82
    // AC cut at 2 gives an empty prefix.
    while (end > 0 && is_continuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string to_valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        auto character = decode_utf8_at(text, index);
        if (!character) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so valid characters right after a broken sequence
            // survive: E2 82 41 becomes two replacement characters and "A".
            ++index;
            continue;
        }
        out.append(text.substr(index, character->length));
        index += character->length;
    }
    return out;
}

std::string_view prefix_in_utf16_units(std::string_view text, std::size_t max_units)
{
    std::size_t index = 0;
    std::size_t units = 0;
    while (index < text.size()) {
        // A stray byte counts as one unit, as its replacement character would.
        auto character = decode_utf8_at(text, index).value_or(Utf8Character { 0, 1 });
        // A character past U+FFFF is a surrogate pair in UTF-16. With only one unit left it is
        // left out whole, never split.
        std::size_t needed = character.code > 0xFFFF ? 2 : 1;
        if (units + needed > max_units)
            break;
        units += needed;
        index += character.length;
    }
    return text.substr(0, index);
}

std::string to_ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = to_ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i]))
            return false;
    }
    return true;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte and the low six into the second: E9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}
