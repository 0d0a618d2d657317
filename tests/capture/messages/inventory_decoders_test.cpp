// The item stacks of the whole inventory (11 56) and of slot changes (1B 56):
// where a stack is found among other bytes, which stacks count, the expiry
// time after a stack, and long messages read in one pass.

#include "capture/messages/inventory_decoders.h"
#include "support/progress_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ky::capture {
namespace {

using combat::ItemStack;
using test::Bytes;
using test::join;
using test::StackFields;

// Lies inside the window of plausible expiry times, whose end at 1,900,000,000,000 is tested
// below.
constexpr std::int64_t EXPIRES = 1'770'000'000'000;

TEST(InventoryDecoders, the_whole_inventory_keeps_the_stacks_of_its_places_by_slot)
{
    StackFields const bag { .slot = 1, .item = 100'000'001, .count = 3, .place = 1 };
    StackFields const warehouse { .slot = 2, .item = 100'000'002, .count = 1, .place = 15, .expires = EXPIRES };
    // Takes the largest count that still makes a stack, 2^40 - 1. A row below shows that 2^40
    // itself is refused.
    StackFields const server { .slot = 3, .item = 999'999'999, .count = (std::int64_t { 1 } << 40) - 1, .place = 2 };
    // Three filler bytes put the stacks at uneven distances, so each must be found by its own
    // bytes and not by a fixed step.
    Bytes const gap { 0x31, 0x32, 0x33 };
    struct Case {
        char const* name;
        Bytes message;
        // An empty optional means the body could not be read. An empty map means it was read and
        // held no valid stack, as with a body of 8 bytes against one of 7.
        std::optional<std::map<std::uint32_t, ItemStack>> expected;
    };
    Case const cases[] = {
        { "three places", test::bag_message({ test::item_stack(bag), gap, test::item_stack(warehouse), gap, test::item_stack(server) }),
            std::map<std::uint32_t, ItemStack> { { 1, { 1, 100'000'001, 3, 1, std::nullopt } }, { 2, { 2, 100'000'002, 1, 15, EXPIRES } },
                { 3, { 3, 999'999'999, (std::uint64_t { 1 } << 40) - 1, 2, std::nullopt } } } },
        { "a later stack of a slot wins", test::bag_message({ test::item_stack(bag), gap, test::item_stack({ .slot = 1, .item = 100'000'009, .count = 2 }) }),
            std::map<std::uint32_t, ItemStack> { { 1, { 1, 100'000'009, 2, 1, std::nullopt } } } },
        { "count 0, place 3, a count of 2^40 and slot 0 are no stacks",
            test::bag_message({ test::item_stack({ .count = 0 }), gap, test::item_stack({ .slot = 5, .place = 3 }), gap,
                test::item_stack({ .slot = 6, .count = std::int64_t { 1 } << 40 }), gap, test::item_stack({ .slot = 0 }) }),
            std::map<std::uint32_t, ItemStack> {} },
        { "an item id below the range", test::bag_message({ test::item_stack({ .item = 99'999'999 }) }), std::map<std::uint32_t, ItemStack> {} },
        { "a byte other than 0 right before the item", test::bag_message({ test::item_stack({ .before_item = 1 }) }), std::map<std::uint32_t, ItemStack> {} },
        { "the two bytes before it are not read", test::bag_message({ test::item_stack({ .middle = 0xFFFF }) }),
            std::map<std::uint32_t, ItemStack> { { 1, { 1, 100'000'001, 1, 1, std::nullopt } } } },
        { "a body of 20 bytes is empty", test::message(0x5611, Bytes(20, 0x01)), std::map<std::uint32_t, ItemStack> {} },
        { "a body of 8 bytes is empty", test::message(0x5611, Bytes(8, 0x01)), std::map<std::uint32_t, ItemStack> {} },
        { "a body of 7 bytes is none", test::message(0x5611, Bytes(7, 0x01)), std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const stacks = parse_bag(make_message(c.message));
        // Both must agree before either branch below runs, since one reads the value and the other
        // the error.
        ASSERT_EQ(stacks.has_value(), c.expected.has_value());
        if (stacks)
            EXPECT_EQ(*stacks, *c.expected);
        else
            EXPECT_EQ(stacks.error().message(), "truncated");
    }
}

// A time may start 0 to 11 bytes after the place, and the first value inside the window is taken.
TEST(InventoryDecoders, the_expiry_is_the_first_plausible_time_after_the_place)
{
    Bytes const stack = test::item_stack({});
    struct Case {
        char const* name;
        Bytes after;
        std::optional<std::uint64_t> expires;
    };
    // With two zero bytes in front, the read one byte too early gives 256 times the time, about
    // 453,120,000,000,000. That is past the window, so the search moves on to the right offset.
    // The window's end is itself excluded, and a time needs all eight of its bytes.
    Case const cases[] = {
        { "right after the place", test::u64_le(EXPIRES), EXPIRES },
        { "two bytes later", join({ Bytes { 0x00, 0x00 }, test::u64_le(EXPIRES) }), EXPIRES },
        { "eleven bytes later, the last offset looked at", join({ Bytes(11, 0x00), test::u64_le(EXPIRES) }), EXPIRES },
        { "twelve bytes later is too far", join({ Bytes(12, 0x00), test::u64_le(EXPIRES) }), std::nullopt },
        { "the window's end is no time", test::u64_le(1'900'000'000'000), std::nullopt },
        { "a time cut by the body's end", Bytes { 0x80, 0x2E, 0x63, 0x1B, 0x9C, 0x01 }, std::nullopt },
        { "nothing after the stack", {}, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes const body = join({ stack, c.after });
        // Position 8 counts from the first byte of the stack, as no message header comes before it
        // in this body.
        auto const read = read_stack(body, 8, StackChange::Kept);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->expires, c.expires);
    }
}

// Kind 0 adds, 1 changes and 2 removes. A removal must have count 0 and an addition a count above
// 0, and a stack that breaks this is skipped without an error.
TEST(InventoryDecoders, slot_changes_are_added_changed_or_removed_by_their_kind)
{
    // Reused in the skipped rows with another kind or flag, so each of those differs from an
    // accepted change in one respect.
    StackFields const added { .slot = 4, .item = 100'000'004, .count = 2, .place = 1 };
    StackFields const removed { .slot = 5, .item = 100'000'005, .count = 0, .place = 1 };
    Bytes const gap { 0x41, 0x42 };
    struct Case {
        char const* name;
        Bytes message;
        // Kept in message order and not sorted by slot: the first row expects slots 4, 6, 5. Place
        // 3 counts here, although the whole inventory leaves it out.
        std::vector<ItemStack> expected;
    };
    Case const cases[] = {
        { "added, changed and removed in message order",
            test::changes_message({ test::stack_change(0, added), gap, test::stack_change(1, { .slot = 6, .count = 9, .place = 3 }, 1), gap,
                test::stack_change(2, removed) }),
            { { 4, 100'000'004, 2, 1, std::nullopt }, { 6, 100'000'001, 9, 3, std::nullopt }, { 5, 100'000'005, 0, 1, std::nullopt } } },
        { "a removal with a count is skipped", test::changes_message({ test::stack_change(2, added) }), {} },
        { "an addition of count 0 is skipped", test::changes_message({ test::stack_change(0, removed) }), {} },
        { "kind 3 is skipped", test::changes_message({ test::stack_change(3, added) }), {} },
        { "a flag of 2 is skipped", test::changes_message({ test::stack_change(0, added, 2) }), {} },
        { "a body of 23 bytes is empty", test::message(0x561B, Bytes(23, 0x00)), {} },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns a plain list, so a body too short for a change gives an empty one where
        // parse_bag can report an error.
        EXPECT_EQ(parse_changes(make_message(c.message)), c.expected);
    }
}

TEST(InventoryDecoders, longest_messages_of_stacks_read_every_stack)
{
    // 3,000 stacks of 21 bytes: each is found once, though every position of
    // the message is looked at.
    std::vector<Bytes> bag_parts;
    std::vector<Bytes> change_parts;
    // Slots start at 1 because slot 0 is no stack. The count repeats the slot, which keeps it
    // above 0 and shows if a count is read from a neighbouring stack.
    for (std::uint32_t slot = 1; slot <= 3'000; ++slot) {
        bag_parts.push_back(test::item_stack({ .slot = slot, .count = slot }));
        change_parts.push_back(test::stack_change(0, { .slot = slot, .count = slot }));
    }
    auto const bag = parse_bag(make_message(test::bag_message(bag_parts)));
    ASSERT_TRUE(bag);
    // The map would hide a stack found twice, since the later one replaces the earlier. The list
    // of changes below would show it as an extra entry.
    EXPECT_EQ(bag->size(), 3'000u);
    EXPECT_EQ(bag->at(3'000).count, 3'000u);
    std::vector<ItemStack> const changes = parse_changes(make_message(test::changes_message(change_parts)));
    // Must hold before back() is called, which needs a list that is not empty.
    ASSERT_EQ(changes.size(), 3'000u);
    EXPECT_EQ(changes.back().slot, 3'000u);
}

}
}
