#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace ky {

// One character read from UTF-8 text: its code point and the bytes it took.
struct Utf8Character {
    char32_t code { 0 };
    std::size_t length { 0 };
};

// The well-formed character that starts at byte `index` of `text`; nothing when the
// bytes there begin none (a stray or truncated sequence, an overlong form, a
// surrogate, or a value past U+10FFFF). `index` must be inside the text. The one
// UTF-8 decoder of the program: every reader of UTF-8 steps through text with it.
std::optional<Utf8Character> decode_utf8_at(std::string_view text, std::size_t index);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Strips characters with the Unicode White_Space property from both ends.
// The text must be valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

// Strips the ASCII blanks (space, tab, line feed, carriage return, form feed,
// vertical tab) from both ends; any bytes.
std::string_view trim_ascii_blanks(std::string_view text);

// The parts before and after the first `separator`; none when the text holds
// no separator.
std::optional<std::pair<std::string_view, std::string_view>> split_at_first(std::string_view text, char separator);

// The text as a string literal for a message: in double quotes, with quotes and
// backslashes escaped and control bytes written as escapes (\n, \r, \t, \0,
// else \u{hex}); other bytes as they are.
std::string quoted_literal(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a
// multi-byte UTF-8 character.
std::string_view prefix_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The text with every malformed UTF-8 sequence replaced by U+FFFD, one
// replacement per byte that starts no valid character.
std::string to_valid_utf8(std::string_view text);

// The longest prefix of valid UTF-8 `text` that needs at most `max_units` UTF-16
// code units (characters past U+FFFF take two).
std::string_view prefix_in_utf16_units(std::string_view text, std::size_t max_units);

// Bytes seen as text and text seen as bytes, without a copy.
inline std::string_view text_of_bytes(std::span<const std::uint8_t> bytes) { return { reinterpret_cast<char const*>(bytes.data()), bytes.size() }; }
inline std::span<const std::uint8_t> bytes_of_text(std::string_view text) { return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() }; }

// The C0 controls, DEL and the C1 controls (U+0000..U+001F, U+007F..U+009F).
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The letter with A..Z turned into a..z; every other byte as it is.
constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A..Z turned into a..z; other bytes, UTF-8 included, unchanged.
std::string to_ascii_lower(std::string_view text);

// Whether the texts are equal once A..Z are taken as a..z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// ISO 8859-1 text (X11's STRING properties) as UTF-8: each byte is the code point.
std::string latin1_to_utf8(std::string_view text);

}
