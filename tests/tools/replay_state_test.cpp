// What the store holds beside the fights, as the replay tool prints it.

#include "replay.h"

#include <gtest/gtest.h>

namespace ky::replay {
namespace {

TEST(ReplayState, an_empty_store_says_nothing_of_any_part)
{
    ReplayResult empty;
    empty.store = std::make_shared<combat::DataStorage>();
    EXPECT_EQ(state_reply(empty),
        R"({"inventory":null,"progress":null,"flightPower":null,"genus":null,"skills":null,"actorRows":null,"abyssSiege":null,"supplyBoards":null})");
}

}
}
