#include "capture/pcap/game_window_gate.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

TEST(GameWindowGate, asks_at_most_every_ten_seconds_and_counts_what_it_holds_back)
{
    std::uint64_t now = 50'000;
    bool present = false;
    int looks = 0;
    GameWindowGate gate([&] { ++looks; return present; }, [&] { return now; });

    EXPECT_FALSE(gate.admits());
    present = true;
    now += 9'999;
    EXPECT_FALSE(gate.admits()); // the last answer stands
    EXPECT_EQ(looks, 1);
    now += 1;
    EXPECT_TRUE(gate.admits());
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(gate.ignored(), 2u);
    present = false;
    now += 10'000;
    EXPECT_FALSE(gate.admits());
    EXPECT_EQ(gate.ignored(), 3u);
}

}
}
