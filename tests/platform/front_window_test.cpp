/*
 * Checks how the front window's process id and the game test decide who holds the front, and which
 * holders count as ours or the game.
 */
#include "platform/front_window.h"

#include <gtest/gtest.h>

namespace ky::front_window {
namespace {

TEST(FrontWindow, the_holder_follows_the_front_windows_process_and_the_game_test)
{
    constexpr std::uint32_t OWN = 4242;
    struct Case {
        char const* name;
        std::optional<std::uint32_t> pid;
        bool game_in_front;
        Holder expected;
        bool ours_or_game;
    };
    // No id means no front window, while id 0 means a window without a known process, so they
    // differ. For 777 the game flag alone decides.
    Case const cases[] = {
        { "no front window", std::nullopt, false, Holder::Nobody, true },
        { "a window of this process", OWN, false, Holder::Us, true },
        { "the game", 777, true, Holder::Game, true },
        { "another program", 777, false, Holder::Other, false },
        { "a window that names no process is not ours", 0, false, Holder::Other, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = holder_of(c.pid, OWN, c.game_in_front);
        EXPECT_EQ(holder, c.expected);
        EXPECT_EQ(ours_or_game(holder), c.ours_or_game);
    }
}

}
}
