#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ky::capture {

// The bytes of one character name in a message, without its length byte; `end`
// is exclusive.
struct NameSpan {
    std::size_t start { 0 };
    std::size_t end { 0 };

    auto operator<=>(NameSpan const&) const = default;
};

// Every range of `message` (from its length prefix on) that holds a character
// name as the name decoders read it: the message's own spawn, the summon
// owner's name, player records, name and player lists, spawn lists, entity
// mentions, self and player records and the members of party rosters. Sorted by start, then end, without
// repeats; overlapping ranges of different scanners are all kept. Reads no
// store. Pure; any thread.
std::vector<NameSpan> name_spans(std::span<const std::uint8_t> message);

}
