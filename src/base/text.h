#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ky {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Strips characters with the Unicode White_Space property from both ends.
// The text must be valid UTF-8.
std::string_view trim_whitespace(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not end inside a
// multi-byte UTF-8 character.
std::string_view prefix_at_char_boundary(std::string_view text, std::size_t max_bytes);

// The text with every malformed UTF-8 sequence replaced by U+FFFD, one
// replacement per byte that starts no valid character.
std::string to_valid_utf8(std::string_view text);

// The longest prefix of valid UTF-8 `text` that needs at most `max_units` UTF-16
// code units (characters past U+FFFF take two).
std::string_view prefix_in_utf16_units(std::string_view text, std::size_t max_units);

}
