#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ky {

// A fresh random seed for one map or set, so that ids chosen by the far end of
// the connection cannot be lined up on one bucket. Any thread.
std::uint64_t fresh_hash_seed();

// From now on, seeds follow a fixed sequence from `seed`, so that the same input
// fills every container in the same order. Only for tools that replay a file the
// user chose, where the output must be the same from run to run; never in the
// meter, whose input comes from the network. Any thread.
void use_repeatable_hash_seeds(std::uint64_t seed);

// Hashes entity ids (also as the signed ids of the pages' records), (id, flag)
// pairs and names with a per-container seed.
class SeededHash {
public:
    SeededHash()
        : m_seed(fresh_hash_seed())
    {
    }

    std::size_t operator()(std::uint32_t value) const { return mix(value); }
    std::size_t operator()(std::int32_t value) const { return mix(static_cast<std::uint32_t>(value)); }
    std::size_t operator()(std::uint64_t value) const { return mix(value); }
    // Cannot throw, so the maps keep no copy of it in each entry: the combat
    // store holds an entry per skill of every attacker on every target, and the
    // hash is cheap to work out again.
    std::size_t operator()(std::pair<std::uint32_t, bool> key) const noexcept
    {
        return mix((static_cast<std::uint64_t>(key.first) << 1) | (key.second ? 1u : 0u));
    }
    std::size_t operator()(std::pair<std::uint32_t, std::uint32_t> key) const
    {
        return mix((static_cast<std::uint64_t>(key.first) << 32) | key.second);
    }
    std::size_t operator()(std::string_view text) const { return mix(std::hash<std::string_view> {}(text)); }
    std::size_t operator()(std::string const& text) const { return (*this)(std::string_view(text)); }

private:
    // splitmix64's finaliser over the seeded value.
    std::size_t mix(std::uint64_t value) const noexcept
    {
        std::uint64_t z = value + m_seed + 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return static_cast<std::size_t>(z ^ (z >> 31));
    }

    std::uint64_t m_seed;
};

template<typename K, typename V>
using HashMap = std::unordered_map<K, V, SeededHash>;

template<typename K>
using HashSet = std::unordered_set<K, SeededHash>;

}
