/*
 * Checks that setting the same hash seed again repeats a map's iteration order, and that two seeds
 * drawn in a row differ.
 */
#include "base/hash_map.h"

#include <gtest/gtest.h>
#include <vector>

namespace ky {
namespace {

std::vector<std::uint32_t> iteration_order()
{
    HashMap<std::uint32_t, int> map;
    for (std::uint32_t id = 1; id <= 64; ++id)
        map.emplace(id * 7'919u, 0);
    std::vector<std::uint32_t> order;
    for (auto const& [id, value] : map)
        order.push_back(id);
    return order;
}

TEST(HashMap, repeatable_seeds_fill_containers_in_the_same_order)
{
    use_repeatable_hash_seeds(42);
    auto const first = iteration_order();
    // Setting 42 again restarts the seed sequence; without it the second map could draw another
    // seed and another order.
    use_repeatable_hash_seeds(42);
    EXPECT_EQ(iteration_order(), first);
}

TEST(HashMap, seeds_differ_between_containers)
{
    use_repeatable_hash_seeds(7);
    std::uint64_t const a = fresh_hash_seed();
    std::uint64_t const b = fresh_hash_seed();
    EXPECT_NE(a, b);
}

}
}
