/*
 * Finds many byte patterns in one pass with an Aho-Corasick automaton. Building makes a trie, then
 * a breadth-first pass turns it into a full transition table, so that a search takes one step per
 * byte and never goes back in its input. A single search routine reports the matches, and its
 * callback decides when to stop: one caller collects every pattern, another ends at the first
 * match touching a range. A plain substring search gives the same list without an automaton.
 */
#include "capture/evidence_slice_automaton.h"

#include <algorithm>
#include <deque>
#include <string_view>

namespace ky::capture {

std::optional<NameAutomaton> NameAutomaton::create(std::span<const std::string> patterns)
{
    for (std::string const& pattern : patterns) {
        if (pattern.empty())
            return std::nullopt;
    }
    NameAutomaton automaton;
    // The trie first; 0 marks a missing edge (the root is never an edge's target).
    std::vector<std::uint32_t> trie(256, 0);
    std::vector<State> states(1);
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        std::uint32_t state = 0;
        for (char const c : patterns[index]) {
            auto const byte = static_cast<std::uint8_t>(c);
            // Each state owns a row of 256 edges: state 2 with byte 0x41 is entry 577.
            if (trie[state * 256u + byte] == 0) {
                // The root counts towards the limit. Reaching it gives up the whole build, not
                // just this pattern.
                if (states.size() >= MAX_STATES)
                    return std::nullopt;
                trie[state * 256u + byte] = static_cast<std::uint32_t>(states.size());
                states.emplace_back();
                trie.resize(states.size() * 256u, 0);
            }
            state = trie[state * 256u + byte];
        }
        automaton.m_lengths.push_back(patterns[index].size());
        automaton.m_same.push_back(NONE);
        // Equal patterns end in the same state and are chained by index: 1, 4 and 6 give output 1,
        // then m_same[1] = 4 and m_same[4] = 6.
        if (states[state].output == NONE) {
            states[state].output = index;
        } else {
            std::size_t last = states[state].output;
            while (automaton.m_same[last] != NONE)
                last = automaton.m_same[last];
            automaton.m_same[last] = index;
        }
    }

    // Breadth first: a state's failure is known before its children's, so the
    // missing edges are filled from the failure's finished row.
    std::vector<std::uint32_t> failure(states.size(), 0);
    std::deque<std::uint32_t> queue;
    // States one byte deep keep the root as their failure. The root's missing edges stay 0, which
    // means staying at the root.
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (trie[byte] != 0)
            queue.push_back(trie[byte]);
    }
    while (!queue.empty()) {
        std::uint32_t const state = queue.front();
        queue.pop_front();
        std::uint32_t const fail = failure[state];
        // Links to the nearest shorter suffix that is itself a pattern: with "she" and "he", the
        // end of "she" leads to the end of "he".
        states[state].next_output = states[fail].output != NONE ? fail : states[fail].next_output;
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::uint32_t& edge = trie[state * 256u + byte];
            if (edge != 0) {
                // The failure is shallower than this state, so its row is already complete and one
                // lookup is enough.
                failure[edge] = trie[fail * 256u + byte];
                queue.push_back(edge);
            } else {
                edge = trie[fail * 256u + byte];
            }
        }
    }
    automaton.m_next = std::move(trie);
    automaton.m_states = std::move(states);
    return automaton;
}

template<typename OnMatch>
bool NameAutomaton::search(std::span<const std::uint8_t> bytes, OnMatch&& on_match) const
{
    std::uint32_t state = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        state = step(state, bytes[at]);
        // Patterns ending at this byte are reported longest first; the offset passed on is one
        // past the match's last byte.
        std::size_t hit = m_states[state].output != NONE ? state : m_states[state].next_output;
        while (hit != NONE) {
            for (std::size_t pattern = m_states[hit].output; pattern != NONE; pattern = m_same[pattern]) {
                if (on_match(pattern, at + 1))
                    return true;
            }
            hit = m_states[hit].next_output;
        }
    }
    return false;
}

std::vector<std::size_t> NameAutomaton::patterns_in(std::span<const std::uint8_t> bytes) const
{
    std::vector<bool> seen(m_lengths.size(), false);
    search(bytes, [&](std::size_t pattern, std::size_t) {
        seen[pattern] = true;
        // Returning false keeps the search going, so that every pattern is seen.
        return false;
    });
    std::vector<std::size_t> found;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        if (seen[index])
            found.push_back(index);
    }
    return found;
}

bool NameAutomaton::occurs_across(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end) const
{
    return search(bytes, [&](std::size_t pattern, std::size_t match_end) {
        // Half-open ranges: a 3-byte match ending at 7 covers 4 to 6, so it touches [6, 10) but
        // neither [7, 10) nor [2, 4).
        return match_end > start && match_end - m_lengths[pattern] < end;
    });
}

std::vector<std::size_t> plain_patterns_in(std::span<const std::string> patterns, std::span<const std::uint8_t> bytes)
{
    std::string_view const haystack(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    std::vector<std::size_t> found;
    for (std::size_t index = 0; index < patterns.size(); ++index) {
        // An empty pattern would be found at position 0 of any input, so it is skipped.
        if (!patterns[index].empty() && haystack.find(patterns[index]) != std::string_view::npos)
            found.push_back(index);
    }
    return found;
}

}
