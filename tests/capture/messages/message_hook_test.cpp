/*
 * Checks that a CachedMessageHook hands out whatever hook the shared slot holds at the moment of
 * asking, as the slot is emptied, filled, replaced and emptied again. Each installed hook writes
 * its tag into one list, which shows who ran and in what order.
 */
#include "capture/messages/message_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::capture {
namespace {

// A hook that writes its own tag for every message it sees.
MessageHook tagging_hook(std::vector<std::string>& seen, std::string tag)
{
    // The list is held by reference and has to outlive the hook; the tag is copied.
    return std::make_shared<const std::function<void(std::span<const std::uint8_t>)>>(
        [&seen, tag](std::span<const std::uint8_t>) { seen.push_back(tag); });
}

TEST(MessageHook, a_cached_hook_follows_every_change_of_the_slot)
{
    std::vector<std::string> seen;
    std::uint8_t const bytes[] = { 0x05, 0x01, 0x02 };
    CachedMessageHook cached;
    auto offer = [&] {
        // An empty slot gives null, so nothing is written.
        if (auto const* hook = cached.current())
            (*hook)(bytes);
    };

    set_message_hook(nullptr);
    offer();
    set_message_hook(tagging_hook(seen, "first"));
    offer();
    offer();
    // Another caller's copy, taken before the change, follows it as well.
    CachedMessageHook other;
    // Asking once makes this copy hold the first hook before the slot changes.
    ASSERT_NE(other.current(), nullptr);
    set_message_hook(tagging_hook(seen, "second"));
    offer();
    if (auto const* hook = other.current())
        (*hook)(bytes);
    set_message_hook(nullptr);
    offer();
    EXPECT_EQ(other.current(), nullptr);

    EXPECT_EQ(seen, (std::vector<std::string> { "first", "first", "second", "second" }));
}

}
}
