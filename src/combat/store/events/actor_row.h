#pragma once

#include <cstdint>
#include <vector>

namespace ky::combat {

// One timed entry of an actor row.
struct ActorRowEntry {
    // Unix ms, or 0 when the entry carries no time.
    std::int64_t time { 0 };
    std::uint32_t id { 0 };
    std::uint8_t flag { 0 };

    bool operator==(ActorRowEntry const&) const = default;
};

// A per-key row of timed entries (message 01 91), kept by the store for the
// plugin feed.
struct ActorRow {
    std::uint32_t key { 0 };
    std::uint16_t tag { 0 };
    // The message's time, Unix ms.
    std::int64_t time { 0 };
    std::vector<ActorRowEntry> entries;

    bool operator==(ActorRow const&) const = default;
};

}
