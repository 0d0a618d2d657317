/*
 * Checks the helpers that read, compare and print message bytes, the two parsers for the bytes
 * that follow a hit's amount, and the numbering of damage events. The inputs are short handwritten
 * byte lists, so each expected position can be counted by hand. Positions outside the bytes must
 * give an empty optional, false or empty text. The tail parsers likewise return an empty optional
 * when the bytes do not fit the amount or the form.
 */
#include "capture/messages/hit_bytes.h"
#include "capture/messages/hit_tail.h"
#include "combat/store/recording/damage_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HitBytes, reads_u32_only_when_four_bytes_are_there)
{
    Bytes bytes { 0x01, 0x02, 0x03, 0x04, 0x05 };
    // The lowest byte comes first, so 01 02 03 04 reads as 0x04030201.
    EXPECT_EQ(read_u32_at(bytes, 0), 0x04030201u);
    EXPECT_EQ(read_u32_at(bytes, 1), 0x05040302u);
    // Position 1 is the last with four bytes left of the five; from position 2 there are three.
    EXPECT_FALSE(read_u32_at(bytes, 2).has_value());
    // A position past the end must be caught before any size minus position, which would wrap
    // around in unsigned arithmetic.
    EXPECT_FALSE(read_u32_at(bytes, 9).has_value());
}

TEST(HitBytes, bytes_at_needs_both_bytes_in_place)
{
    Bytes const bytes { 0x04, 0x38, 0x01, 0x00 };
    struct Case {
        char const* name;
        std::size_t position;
        std::uint8_t first;
        std::uint8_t second;
        // One byte short asks for 00 00 at the last byte, which is 00 itself: the missing second
        // byte must not count as 0.
        bool found;
    };
    Case const cases[] = {
        { "at the start", 0, 0x04, 0x38, true },
        { "the last two bytes", 2, 0x01, 0x00, true },
        { "second byte differs", 0, 0x04, 0x39, false },
        { "first byte differs", 1, 0x04, 0x01, false },
        { "one byte short", 3, 0x00, 0x00, false },
        { "at the end", 4, 0x00, 0x00, false },
        { "past the end", 9, 0x00, 0x00, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytes_at(bytes, c.position, c.first, c.second), c.found);
    }
    EXPECT_FALSE(bytes_at({}, 0, 0x00, 0x00)) << "empty";
}

TEST(HitBytes, writes_hex_text_with_clamped_ends)
{
    Bytes bytes { 0x04, 0x38, 0xAB };
    EXPECT_EQ(hex_text(bytes, 0, 3), "04 38 AB");
    // An end of 99 is cut back to 3, and a start past the end leaves nothing to print.
    EXPECT_EQ(hex_text(bytes, 1, 99), "38 AB");
    EXPECT_EQ(hex_text(bytes, 5, 9), "");
    EXPECT_EQ(hex_text({}, 0, 1), "");
}

TEST(HitBytes, maps_flag_bits_to_codes)
{
    EXPECT_EQ(flag_codes(0x00), (std::vector<std::uint8_t> {}));
    // Bits 0 to 6 give these codes in order, with 6 left out, and bit 7 gives none. So 0x11, bits
    // 0 and 4, gives 2 and 7.
    EXPECT_EQ(flag_codes(0x7F), (std::vector<std::uint8_t> { 2, 3, 4, 5, 7, 8, 9 }));
    EXPECT_EQ(flag_codes(0x80), (std::vector<std::uint8_t> {}));
    EXPECT_EQ(flag_codes(0x11), (std::vector<std::uint8_t> { 2, 7 }));
}

TEST(HitTail, structured_and_heuristic_tails)
{
    struct Case {
        char const* name;
        Bytes tail;
        std::uint32_t kind;
        std::uint32_t amount;
        bool structured;
        // Hint, parts, part sum, amount and end. In the first row 0x64 is 100 and C8 01 is the
        // varint 200, so two parts make 300 and the reader ends at 5. For kind 0x36 nine equal
        // parts of 100 make 900, which leaves 100 of the 1,000.
        std::optional<HitTail> expected;
    };
    Case const cases[] = {
        { "structured hint and parts", { 0x03, 0x02, 0x64, 0xC8, 0x01 }, 0x24, 1000, true, HitTail { 3, 2, 300, 1000, 5 } },
        { "structured parts must stay below the amount", { 0x03, 0x02, 0x64, 0xC8, 0x01 }, 0x24, 300, true, std::nullopt },
        { "structured tail ends at a separator", { 0x02, 0x01, 0x00 }, 0x04, 1000, true, HitTail { 2, 0, 0, 1000, 1 } },
        { "structured tail must end", { 0x02, 0x05 }, 0x04, 1000, true, std::nullopt },
        { "heuristic equal parts of kind 0x36", { 0x00, 0x09, 0x64 }, 0x36, 1000, false, HitTail { 9, 9, 900, 100, 3 } },
        { "heuristic hint of 26 takes the next value", { 0x1A, 0x02, 0x64, 0x64 }, 0x04, 1000, false, HitTail { 2, 2, 200, 1000, 4 } },
        { "heuristic part below 50 gives none", { 0x02, 0x10 }, 0x04, 1000, false, HitTail { 2, 0, 0, 1000, 2 } },
        { "heuristic stops at a boundary", { 0x03, 0x64, 0x04, 0x38 }, 0x04, 1000, false, HitTail { 3, 1, 100, 1000, 2 } },
        { "heuristic refuses a huge amount", {}, 0x04, 100'000'000, false, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader const reader(c.tail);
        // The structured parser takes the low four bits of the kind as well as the whole kind:
        // 0x24 passes 4 and 0x24.
        auto tail = c.structured ? parse_hit_tail(reader, c.kind & 0x0F, c.kind, c.amount) : parse_heuristic_tail(reader, c.kind, c.amount);
        ASSERT_EQ(tail.has_value(), c.expected.has_value());
        if (!tail)
            continue;
        EXPECT_EQ(tail->hint, c.expected->hint);
        EXPECT_EQ(tail->parts, c.expected->parts);
        EXPECT_EQ(tail->part_sum, c.expected->part_sum);
        EXPECT_EQ(tail->amount, c.expected->amount);
        EXPECT_EQ(tail->end, c.expected->end);
    }
}

TEST(DamageEvent, numbers_events_in_order)
{
    auto first = combat::DamageEvent::make_new();
    auto second = combat::DamageEvent::make_new();
    // The number may have moved on before this test, so the first event has just a lower bound and
    // the step of one is what is fixed.
    EXPECT_GE(first.seq, 1u);
    EXPECT_EQ(second.seq, first.seq + 1);
    EXPECT_TRUE(second.flags.empty());
    EXPECT_FALSE(second.is_dot);
}

}
}
