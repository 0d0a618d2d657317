/*
 * Checks that the packed lists of hit times and heals return exactly what was put in, in the same
 * order, whatever the size of the steps between entries. The tests compare the lists with plain
 * vectors after building, pushing, copying, moving, appending and clearing. They also limit the
 * memory used, since short lists must do without a heap block and a long fight must stay near two
 * bytes a hit.
 */
#include "combat/store/core/packed_hits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ky::combat {
namespace {

constexpr std::int64_t LOWEST = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t HIGHEST = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t FIGHT_START = 1'760'000'000'000;

TEST(PackedHits, every_list_of_times_comes_back_exactly_in_its_order)
{
    struct Case {
        std::string name;
        std::vector<std::int64_t> times;
    };
    // The rows include steps of zero, backward steps, steps wider than 32 bits, and jumps between
    // the ends of the range, whose difference does not fit in a signed 64-bit number.
    std::vector<Case> const cases {
        { "none", {} },
        { "a fight's hits", { FIGHT_START, FIGHT_START + 1'500, FIGHT_START + 1'500, FIGHT_START + 2'730 } },
        { "out of order", { FIGHT_START + 900, FIGHT_START, FIGHT_START + 40, FIGHT_START - 7 } },
        { "more than 2^32 ms apart", { 0, std::int64_t { 1 } << 32, (std::int64_t { 1 } << 33) + 5, 3 } },
        { "the i64 ends", { LOWEST, HIGHEST, LOWEST, 0, HIGHEST, -1, LOWEST + 1 } },
        { "negative and zero", { -5, 0, -5, -1'000'000'000'000 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        HitTimes packed(c.times.begin(), c.times.end());
        EXPECT_EQ(packed.size(), c.times.size());
        EXPECT_EQ(packed.empty(), c.times.empty());
        EXPECT_EQ(packed.to_vector(), c.times);
        // Pushing one at a time must give a list equal to the one built from the whole range.
        HitTimes pushed;
        for (std::int64_t at : c.times)
            pushed.push_back(at);
        EXPECT_TRUE(pushed == packed);
    }
}

TEST(PackedHits, a_fight_of_hits_seconds_apart_takes_two_bytes_a_hit)
{
    HitTimes times;
    std::int64_t at = FIGHT_START;
    for (int i = 0; i < 10'000; ++i) {
        // The steps vary from 400 to 7399 ms, all below the 8.19 s limit: i = 0 gives 400, and i =
        // 1 gives 400 + 919 = 1319.
        at += 400 + (i * 7'919) % 7'000;
        times.push_back(at);
    }
    // The first time costs its whole size; each step below 8.19 s takes two bytes.
    EXPECT_LE(times.heap_bytes(), 2 * 2 * times.size());
    std::int64_t last = 0;
    std::size_t count = 0;
    for (std::int64_t time : times) {
        // Holds because every step is at least 400 ms, so a lost or misread step would show up
        // here or in the final time.
        EXPECT_GT(time, last);
        last = time;
        ++count;
    }
    EXPECT_EQ(count, 10'000u);
    EXPECT_EQ(last, at);
}

TEST(PackedHits, short_lists_live_in_the_list_and_copies_and_moves_keep_every_hit)
{
    // One hit takes six bytes (its whole time), each next one two: up to two
    // hits fit in the list itself, a third needs a block of its own.
    for (std::size_t hits : { 0u, 1u, 2u, 3u, 12u, 13u, 40u }) {
        SCOPED_TRACE(hits);
        std::vector<std::int64_t> times;
        for (std::size_t i = 0; i < hits; ++i)
            times.push_back(FIGHT_START + static_cast<std::int64_t>(i) * 1'500);
        HitTimes const packed(times.begin(), times.end());
        EXPECT_EQ(packed.heap_bytes() == 0, hits <= 2);

        HitTimes copy = packed;
        EXPECT_EQ(copy.to_vector(), times);
        HitTimes moved = std::move(copy);
        EXPECT_EQ(moved.to_vector(), times);
        EXPECT_TRUE(copy.empty()) << "a moved-from list is left empty";
        // A moved-from list must be usable again as the target of an assignment.
        copy = moved;
        EXPECT_TRUE(copy == packed);
        // Starts with other hits, which the move assignment has to replace completely.
        HitTimes assigned { FIGHT_START - 1, FIGHT_START - 2, FIGHT_START - 3 };
        assigned = std::move(moved);
        EXPECT_EQ(assigned.to_vector(), times);

        // Growing a copy past the list's own room leaves the first as it was.
        copy.push_back(FIGHT_START + 999'999);
        // Source and target are the same list, so the append must not run on into the entries it
        // is adding.
        copy.append(copy);
        EXPECT_EQ(packed.to_vector(), times);
        std::vector<std::int64_t> grown = times;
        grown.push_back(FIGHT_START + 999'999);
        // A vector may not insert a range of its own elements, so the expected result is doubled
        // from a separate copy.
        std::vector<std::int64_t> const once = grown;
        grown.insert(grown.end(), once.begin(), once.end());
        EXPECT_EQ(copy.to_vector(), grown);
    }
}

TEST(PackedHits, heals_come_back_exactly_and_append_in_order)
{
    std::vector<HealHit> const first { { FIGHT_START, 1'200 }, { FIGHT_START + 1'000, 0 }, { FIGHT_START - 50, -3 } };
    // Extreme times and amounts in alternating directions, followed by values beyond 32 bits, test
    // the join between the two lists as well as the entries.
    std::vector<HealHit> const second { { LOWEST, HIGHEST }, { HIGHEST, LOWEST }, { std::int64_t { 1 } << 40, std::int64_t { 1 } << 35 } };
    HealHits heals(first.begin(), first.end());
    EXPECT_TRUE(heals == first);
    heals.append(HealHits(second.begin(), second.end()));
    std::vector<HealHit> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(heals.to_vector(), both);

    // A list appended to itself doubles, rather than reading what it writes.
    heals.append(heals);
    std::vector<HealHit> twice = both;
    twice.insert(twice.end(), both.begin(), both.end());
    EXPECT_EQ(heals.to_vector(), twice);
    EXPECT_EQ(heals.size(), twice.size());

    heals.clear();
    EXPECT_TRUE(heals.empty());
    // After clear the next entry is a first one again and must not be read as a step from the last
    // time before it.
    heals.push_back({ 7, 8 });
    EXPECT_EQ(heals, (HealHits { { 7, 8 } }));
}

}
}
