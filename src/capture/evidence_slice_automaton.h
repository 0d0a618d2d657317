#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::capture {

// An Aho-Corasick automaton over byte patterns: one pass over a buffer finds
// every occurrence of every pattern, overlapping ones included. The slice
// builder searches each kept message for all the fight's names at once with it.
// Built once, then read only; any thread may search a built automaton.
class NameAutomaton {
public:
    // Past this many states the table would take too much memory for a search
    // that the plain one (below) can do as well, only slower.
    static constexpr std::size_t MAX_STATES = 16'384;

    // Nothing when a pattern is empty or the patterns need more than MAX_STATES
    // states.
    static std::optional<NameAutomaton> create(std::span<const std::string> patterns);

    // The indices of the patterns that occur in `bytes`, ascending, each once.
    std::vector<std::size_t> patterns_in(std::span<const std::uint8_t> bytes) const;

    // Whether some pattern occurs in `bytes` as [a, b) with b > start and a < end.
    bool occurs_across(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end) const;

private:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    struct State {
        std::size_t output { NONE }; // the first pattern that ends here, if any
        std::size_t next_output { NONE }; // the nearest shorter suffix state where a pattern ends
    };

    NameAutomaton() = default;
    std::uint32_t step(std::uint32_t state, std::uint8_t byte) const { return m_next[state * 256u + byte]; }
    // Calls on_match(pattern, end) for every occurrence, ends excluded; stops when it returns true.
    template<typename OnMatch>
    bool search(std::span<const std::uint8_t> bytes, OnMatch&& on_match) const;

    std::vector<std::uint32_t> m_next; // 256 transitions per state, failures folded in
    std::vector<State> m_states;
    std::vector<std::size_t> m_lengths; // per pattern
    std::vector<std::size_t> m_same; // per pattern: the next pattern of the same bytes, if any
};

// The same answers as NameAutomaton::patterns_in, one pattern at a time.
std::vector<std::size_t> plain_patterns_in(std::span<const std::string> patterns, std::span<const std::uint8_t> bytes);

}
