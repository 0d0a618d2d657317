/*
 * Holds a search for many byte patterns at once to two standards: answers written by hand, and a
 * plain search run over the same generated input. Further tests ask whether a match shares bytes
 * with a given range, and which pattern lists are refused when the automaton is made. Creation can
 * fail, so each test checks the result before searching with it.
 */
#include "capture/evidence_slice_automaton.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string const& text) { return Bytes(text.begin(), text.end()); }

// Both searches give the same answers: the automaton is only the faster one.
TEST(NameAutomaton, finds_what_the_plain_search_finds)
{
    struct Case {
        char const* what;
        std::vector<std::string> patterns;
        std::string haystack;
        // Indices into patterns in rising order, each listed once however often it occurs: "abab"
        // stands twice in "ababab" but gives a single 0. Equal patterns each report their own
        // index.
        std::vector<std::size_t> found;
    };
    Case const cases[] = {
        { "nothing", { "Kaelen", "Lunara" }, "xxxxxxxx", {} },
        { "one name", { "Kaelen", "Lunara" }, "..Lunara..", { 1 } },
        { "a name inside another", { "Kaelen", "aele" }, "Kaelen", { 0, 1 } },
        { "overlapping occurrences", { "abab", "bab" }, "ababab", { 0, 1 } },
        { "a suffix reached through the failure links", { "abcd", "bc", "c" }, "xabcx", { 1, 2 } },
        { "the same bytes twice", { "\x02"
                                    "ab",
                                      "ab", "\x02"
                                            "ab" },
            "\x02"
            "ab",
            { 0, 1, 2 } },
        { "at both ends", { "ab", "yz" }, "ab----yz", { 0, 1 } },
        { "bytes above 0x7F", { "\xEC\x9D\x80\xEB\xB9\x9B" }, "\x05\xEC\x9D\x80\xEB\xB9\x9B", { 0 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const automaton = NameAutomaton::create(c.patterns);
        ASSERT_TRUE(automaton);
        EXPECT_EQ(automaton->patterns_in(bytes_of(c.haystack)), c.found);
        EXPECT_EQ(plain_patterns_in(c.patterns, bytes_of(c.haystack)), c.found);
    }
}

TEST(NameAutomaton, agrees_with_the_plain_search_over_many_generated_buffers)
{
    // A fixed sequence over a four-letter alphabet, so that patterns recur often.
    std::uint32_t state = 12'345;
    auto next = [&] {
        // The low bits of this kind of generator repeat quickly, the lowest one merely
        // alternating, so the letter comes from bits 16 and 17.
        state = state * 1'103'515'245u + 12'345u;
        return static_cast<char>('a' + ((state >> 16) % 4));
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> patterns(1 + round % 7);
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            // Lengths run from 1 to 5 and never reach 0, because an empty pattern would make
            // create refuse the whole list.
            patterns[i].resize(1 + (round + i) % 5);
            for (char& c : patterns[i])
                c = next();
        }
        // Round 0 and every fortieth round after it search an empty buffer.
        std::string haystack(round % 40, ' ');
        for (char& c : haystack)
            c = next();
        auto const automaton = NameAutomaton::create(patterns);
        ASSERT_TRUE(automaton);
        ASSERT_EQ(automaton->patterns_in(bytes_of(haystack)), plain_patterns_in(patterns, bytes_of(haystack))) << haystack;
    }
}

TEST(NameAutomaton, tells_a_match_that_touches_a_range_from_one_beside_it)
{
    std::vector<std::string> const patterns { "cde" };
    auto const automaton = NameAutomaton::create(patterns);
    ASSERT_TRUE(automaton);
    Bytes const text = bytes_of("abcdefg"); // "cde" stands at [2, 5)
    struct Case {
        std::size_t start;
        std::size_t end;
        bool across;
    };
    // Both ranges are half open. [0, 3) shares byte 2 with the match and [3, 4) lies inside it,
    // while [0, 2) and [5, 7) merely border on it.
    Case const cases[] = { { 0, 2, false }, { 0, 3, true }, { 4, 5, true }, { 5, 7, false }, { 3, 4, true } };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << ")");
        EXPECT_EQ(automaton->occurs_across(text, c.start, c.end), c.across);
    }
}

TEST(NameAutomaton, is_not_made_for_an_empty_pattern_or_too_many_states)
{
    std::vector<std::string> const empty { "ab", "" };
    EXPECT_FALSE(NameAutomaton::create(empty));
    // One state is taken before any pattern byte is stored, so a lone pattern of MAX_STATES bytes
    // is one too long and the next shorter one fits.
    std::vector<std::string> const huge { std::string(NameAutomaton::MAX_STATES, 'x') };
    EXPECT_FALSE(NameAutomaton::create(huge));
    std::vector<std::string> const fits { std::string(NameAutomaton::MAX_STATES - 1, 'x') };
    EXPECT_TRUE(NameAutomaton::create(fits));
}

}
}
