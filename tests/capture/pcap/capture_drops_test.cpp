// The capture's drop counters: they add up per device, survive a device's
// restart and never wrap.

#include "capture/pcap/capture_drops.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace ky::capture {
namespace {

constexpr std::uint64_t TOP = std::numeric_limits<std::uint64_t>::max();
// The library's own counters are 32 bits wide, the totals kept from them 64.
constexpr std::uint32_t TOP32 = std::numeric_limits<std::uint32_t>::max();

// In plain unsigned arithmetic TOP - 1 plus 5 would wrap to 3, and a huge loss would read as
// almost none.
TEST(SaturatingCounter, adds_and_stays_at_the_top_instead_of_wrapping)
{
    struct Case {
        char const* name;
        std::vector<std::uint64_t> amounts;
        std::uint64_t total;
    } const cases[] = {
        { "small counts add up", { 1, 2, 3 }, 6 },
        { "one short of the top", { TOP - 1, 1 }, TOP },
        { "past the top stays there", { TOP - 1, 5 }, TOP },
        { "more after the top changes nothing", { TOP, 1, TOP }, TOP },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SaturatingCounter counter;
        for (auto amount : c.amounts)
            counter.add(amount);
        EXPECT_EQ(counter.load(), c.total);
    }
}

TEST(SaturatingCounter, threads_adding_at_once_lose_nothing)
{
    SaturatingCounter counter;
    {
        // A jthread joins when destroyed, so the end of this block waits for all four adders and
        // the total, 4 x 10,000, is read with none still running. An add made of a separate load
        // and store could lose counts here.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&counter] {
                for (int i = 0; i < 10'000; ++i)
                    counter.add(1);
            });
    }
    EXPECT_EQ(counter.load(), 40'000u);
}

// The step is the 32-bit unsigned difference: from 2^32 - 2 to 2 it passes 2^32 - 1, 0 and 1 and
// counts 4. A lower value therefore reads as a wrap, so a new handle has to start from a previous
// value of 0.
TEST(CaptureDrops, a_library_counter_that_went_round_counts_the_step_across_the_wrap)
{
    struct Case {
        char const* name;
        std::uint32_t previous;
        std::uint32_t current;
        std::uint64_t step;
    } const cases[] = {
        { "unchanged", 7, 7, 0 },
        { "rose", 7, 10, 3 },
        { "from the start of a new handle", 0, 42, 42 },
        { "wrapped past 2^32", TOP32 - 1, 2, 4 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(library_counter_step(c.previous, c.current), c.step);
    }
}

TEST(CaptureDrops, keeps_each_device_by_label_across_its_restarts)
{
    CaptureDrops drops;
    drops.device("veth1")->library.add(5);
    drops.device("lo (loopback)")->channel.add(1);
    // The device's next capture thread counts on where the last one stopped.
    auto again = drops.device("veth1");
    again->library.add(2);
    again->channel.add(3);
    // "lo" comes first although veth1 was asked for first; veth1's 7 is 5 from before the restart
    // plus 2 after it.
    EXPECT_EQ(drops.read(), (std::vector<CaptureDrops::Reading> { { "lo (loopback)", 0, 1 }, { "veth1", 7, 3 } }));
}

}
}
