#pragma once

#include <cstdint>
#include <span>

namespace ky::combat {

// The messages of the current dungeon entry. A side store of DataStorage,
// behind its own mutex.
// TODO: keep the entry's messages; every message reaches it already.
class EntryLedger {
public:
    void observe(std::int64_t, std::span<const std::uint8_t>) { }
};

}
