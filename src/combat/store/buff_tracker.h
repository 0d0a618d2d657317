#pragma once

#include <cstdint>
#include <span>

namespace ky::combat {

// Buffs and debuffs of every entity. A side store of DataStorage, behind its
// own mutex.
// TODO: the buff records; every message reaches it already.
class BuffTracker {
public:
    void observe(std::span<const std::uint8_t>, std::int64_t) { }
};

}
