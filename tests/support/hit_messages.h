#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace ky::test {

// One hit record of message 04 38, field by field as the game writes it.
struct HitRecord {
    std::uint32_t target { 5000 };
    std::uint32_t kind { 0x04 };
    std::uint32_t attacker { 6000 };
    std::uint32_t raw_skill { 11'020'000 };
    std::uint32_t result { 0 };
    // Kinds with bit 0x02 open their block with a flag byte, a varint and the byte G.
    std::uint8_t flag_byte { 0 };
    std::uint8_t g { 0 };
    std::uint32_t lead { 1 };
    std::uint32_t amount { 1000 };
    // Bytes after the amount (hint, parts, group bytes) as the case needs them.
    Bytes tail;
    std::optional<std::uint32_t> trailer;
};

// The bytes of one record (without separator).
Bytes hit_record(HitRecord const& record);

// A 04 38 message of the records, joined by the 01 00 separator.
Bytes hit_message(std::vector<HitRecord> const& records);

// A 05 38 damage-over-time tick.
struct DotTick {
    std::uint32_t target { 5000 };
    std::uint8_t kind { 2 };
    std::uint32_t source { 6000 };
    std::uint32_t raw_skill { 1'234'500 };
    std::uint32_t amount { 100 };
};

Bytes dot_message(DotTick const& tick);

// The builders above write a message's whole length in its prefix; on the wire
// the length counts the body plus four. The message as the stream carries it.
Bytes on_the_wire(Bytes const& message);

}
