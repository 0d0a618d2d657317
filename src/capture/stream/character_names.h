#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The rules a character name on the wire must pass before any record is trusted
// with it. Names are UTF-8 and are compared byte for byte; bytes that are not
// UTF-8 are refused, never repaired. Pure; any thread.
namespace ky::capture {

// A name as the game writes it into self, player and spawn records: 1 to 12
// characters, each an ASCII letter or digit, a letter from U+00AA on or a number
// from U+00B2 on, at least one of them a letter. Nothing for anything else.
std::optional<std::string> valid_player_name(std::span<const std::uint8_t> bytes);

// The name at the front of a text found among other bytes: cut at the first NUL
// and the first byte that is not UTF-8, then the leading run of name characters
// (as above). Accepted when that run holds a letter and has two characters or
// more, or holds a CJK letter.
std::optional<std::string> clean_name(std::string_view text);

// A cleaned name read from a message, and the bytes it stands on.
struct NameAt {
    std::string name;
    std::size_t start { 0 };
    std::size_t end { 0 };

    bool operator==(NameAt const&) const = default;
};

// The `length` bytes at `position` of `bytes`: they must lie inside, be UTF-8 as a
// whole and be accepted by clean_name; the result covers the cleaned name only.
std::optional<NameAt> read_name_at(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t length);

}
