#pragma once

#include "base/byte_reader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ky::data_files {

// A name field of the game's messages: a 16-bit number that travels with the name,
// a length byte (1..48) and that many bytes of UTF-8.
struct TaggedName {
    std::string name;
    std::uint16_t tag { 0 };

    bool operator==(const TaggedName&) const = default;
};

inline constexpr std::size_t MAX_TAGGED_NAME_BYTES = 48;

// Reads one tagged name at the reader's position. Gives nothing for a length of 0 or
// above 48, a name cut short, bytes that are not UTF-8 or a control character. A
// failed read leaves the reader after what it consumed: the number and the length byte
// once they were there, and the name once it was there.
std::optional<TaggedName> read_tagged_name(ByteReader& reader);

}
