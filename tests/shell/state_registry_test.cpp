/*
 * Checks that a registry keeps values by type: an unregistered type gives null, a second value of
 * the same type is refused and the first stays, and another type gets a place of its own.
 */
#include "shell/state_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::shell {
namespace {

struct AppState {
    int value { 0 };
};

TEST(StateRegistry, holds_one_value_per_type_and_never_replaces_it)
{
    StateRegistry registry;
    EXPECT_EQ(registry.get<AppState>(), nullptr);
    EXPECT_TRUE(registry.manage(std::make_shared<AppState>(AppState { 1 })));
    EXPECT_FALSE(registry.manage(std::make_shared<AppState>(AppState { 2 })));
    ASSERT_NE(registry.get<AppState>(), nullptr);
    EXPECT_EQ(registry.get<AppState>()->value, 1);

    EXPECT_TRUE(registry.manage(std::make_shared<std::string>("other type")));
    EXPECT_EQ(*registry.get<std::string>(), "other type");
    EXPECT_EQ(registry.get<AppState>()->value, 1);
}

}
}
