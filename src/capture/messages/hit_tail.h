#pragma once

#include "base/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ky::capture {

// What the tail of a hit record says about extra hit parts.
struct HitTail {
    std::uint32_t hint { 0 }; // M: the hit-count hint, 0 when not read
    std::uint32_t parts { 0 }; // n: the number of part values taken
    std::uint64_t part_sum { 0 }; // S: their sum
    std::uint32_t amount { 0 }; // the record's amount, as the tail leaves it
    std::size_t end { 0 }; // the bytes the tail took: the record continues after them
};

// The structured tail for kind low nibble `nibble` (4 or 6), read from a copy of
// `reader` (positioned after the amount; it sees to the message's end). Nothing
// when any of its rules fails.
std::optional<HitTail> parse_hit_tail(ByteReader reader, std::uint32_t nibble, std::uint32_t kind, std::uint32_t amount);

// The heuristic tail, for records whose structured tail failed or was not
// tried. Nothing when the amount is implausible (above 99,999,999).
std::optional<HitTail> parse_heuristic_tail(ByteReader reader, std::uint32_t kind, std::uint32_t amount);

constexpr std::uint32_t MAX_HIT_AMOUNT = 99'999'999;

}
