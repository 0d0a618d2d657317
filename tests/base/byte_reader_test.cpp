/*
 * Tests ByteReader, a cursor over a run of bytes, and the search function find_byte_at_least. One
 * rule runs through the reader's tests: a successful read moves the position by the bytes it used,
 * and a failed one leaves it alone and names its error. The variable-length integers come in four
 * forms that differ in what they accept: varint32, varint_low32, varint64 and varint31. Their
 * tables list the input bytes, the value, the bytes consumed and the error text.
 */
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky {
namespace {

TEST(ByteReader, reads_each_width_in_its_named_byte_order)
{
    // All eight bytes differ, so a wrong order or offset changes the value. The first reader takes
    // 2 + 2 + 4 bytes and ends exactly at the end.
    std::vector<std::uint8_t> bytes { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08 };
    ByteReader reader(bytes);
    EXPECT_EQ(*reader.u16_le(), 0x0201);
    EXPECT_EQ(*reader.u16_be(), 0x0304);
    EXPECT_EQ(*reader.u32_le(), 0x08070605u);
    EXPECT_TRUE(reader.at_end());

    ByteReader again(bytes);
    EXPECT_EQ(*again.u64_le(), 0x0807060504030201ull);
    ByteReader big(bytes);
    EXPECT_EQ(*big.u64_be(), 0x0102030405060708ull);
}

TEST(ByteReader, a_short_read_fails_without_moving)
{
    std::vector<std::uint8_t> bytes { 0xAA, 0xBB, 0xCC };
    ByteReader reader(bytes);
    EXPECT_FALSE(reader.u32_le());
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_FALSE(reader.bytes(4));
    EXPECT_FALSE(reader.skip(4));
    // Still the first byte, after three requests for four bytes have failed on a buffer of three.
    EXPECT_EQ(*reader.u8(), 0xAA);
    EXPECT_EQ(reader.remaining(), 2u);
}

TEST(ByteReader, sub_reader_cannot_run_past_its_limit)
{
    std::vector<std::uint8_t> bytes { 1, 2, 3, 4, 5 };
    ByteReader reader(bytes);
    // Taking the sub-reader moves the parent past both bytes at once, which is why the parent goes
    // on with 3. The sub-reader fails on its third read although the buffer holds more.
    auto sub = reader.sub(2);
    ASSERT_TRUE(sub);
    EXPECT_EQ(*sub->u8(), 1);
    EXPECT_EQ(*sub->u8(), 2);
    EXPECT_FALSE(sub->u8());
    EXPECT_EQ(*reader.u8(), 3);
    // Two bytes are left, 4 and 5, so a part of three is refused.
    EXPECT_FALSE(reader.sub(3));
}

TEST(ByteReader, peek_looks_ahead_without_moving)
{
    std::vector<std::uint8_t> bytes { 0x10, 0x20, 0x30 };
    ByteReader reader(bytes);
    ASSERT_TRUE(reader.u8());
    // The offset counts from the next unread byte: with one byte read, 0 means the second byte, 1
    // the third, and 2 is past the end.
    EXPECT_EQ(*reader.peek(), 0x20);
    EXPECT_EQ(*reader.peek(1), 0x30);
    auto past = reader.peek(2);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "truncated");
    EXPECT_EQ(reader.position(), 1u);
}

struct VarintCase {
    char const* name;
    std::vector<std::uint8_t> bytes;
    // Decides which fields count: value and consumed for a success, error for a failure, where the
    // position has to stay at 0.
    bool ok;
    std::uint32_t value;
    std::size_t consumed;
    char const* error;
};

TEST(ByteReader, varint32_cases)
{
    // Each byte gives seven bits, lowest first, and its top bit announces another. AC 02 is 44 + 2
    // * 128 = 300. The fifth byte starts at bit 28 and has room for four bits, so 0F is the
    // largest allowed and 1F overflows. If it announces a sixth byte, the number is too long.
    VarintCase const cases[] = {
        { "one byte", { 0x05 }, true, 5, 1, "" },
        { "zero", { 0x00 }, true, 0, 1, "" },
        { "two bytes", { 0xAC, 0x02 }, true, 300, 2, "" },
        { "five bytes max", { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, true, 0xFFFFFFFFu, 5, "" },
        { "five bytes overflow", { 0xFF, 0xFF, 0xFF, 0xFF, 0x1F }, false, 0, 0, "varint_overflow" },
        { "six bytes", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, false, 0, 0, "varint_too_long" },
        { "truncated", { 0x80, 0x80 }, false, 0, 0, "truncated" },
        { "empty", {}, false, 0, 0, "truncated" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.bytes);
        auto value = reader.varint32();
        ASSERT_EQ(value.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*value, c.value);
            EXPECT_EQ(reader.position(), c.consumed);
        } else {
            EXPECT_EQ(value.error().message(), c.error);
            EXPECT_EQ(reader.position(), 0u);
        }
    }
}

TEST(ByteReader, varints_follow_one_another)
{
    // The three numbers take 1, 2 and 1 bytes. The last byte, 80, announces a successor that is
    // not there, so the reader stays in front of it at position 4.
    std::vector<std::uint8_t> bytes { 0x05, 0xAC, 0x02, 0x7F, 0x80 };
    ByteReader reader(bytes);
    EXPECT_EQ(*reader.varint32(), 5u);
    EXPECT_EQ(*reader.varint32(), 300u);
    EXPECT_EQ(*reader.varint32(), 127u);
    EXPECT_FALSE(reader.varint32());
    EXPECT_EQ(reader.position(), 4u);
}

TEST(ByteReader, record_and_wide_varints_move_only_on_success)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        // Chooses the function under test: varint64 when true, varint_low32 when false.
        bool wide;
        std::optional<std::int64_t> value;
        std::size_t consumed;
        char const* error;
    };
    // The low-32 form drops the surplus bits of a fifth byte such as 7F, which varint32 would
    // refuse, and leaves the following 01 unread. In the wide form the sixth byte starts at bit
    // 35, giving 1 << 35. The 01 in the tenth byte lands on bit 63, the sign, so the number is
    // negative and reads as 0 with all ten bytes consumed.
    Case const cases[] = {
        { "record: the low 32 bits of a full fifth byte", { 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01 }, false, 0xFFFFFFFF, 5, "" },
        { "record: a sixth byte announced", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, false, std::nullopt, 0, "varint_too_long" },
        { "record: runs past the end", { 0x80 }, false, std::nullopt, 0, "truncated" },
        { "wide: six bytes", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, true, 1LL << 35, 6, "" },
        { "wide: negative reads as 0", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, true, 0, 10, "" },
        { "wide: runs past the end", { 0x80, 0x80 }, true, std::nullopt, 0, "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.bytes);
        std::optional<std::int64_t> value;
        std::string error;
        if (c.wide) {
            auto read = reader.varint64();
            // Both branches are cast to void because a conditional expression needs matching
            // types, and the two assignments have different ones.
            read ? void(value = *read) : void(error = read.error().message());
        } else {
            auto read = reader.varint_low32();
            read ? void(value = *read) : void(error = read.error().message());
        }
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reader.position(), c.consumed);
    }
}

TEST(ByteReader, varint31_reads_message_fields_and_names_its_failures)
{
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> value;
        std::size_t consumed;
        char const* error;
    };
    // The result has 31 bits: four bytes give 28 and the fifth adds three, so 07 yields 7FFFFFFF.
    // Bit 3 of that byte would be bit 31 of the value and is refused. Too large and too long share
    // the name "varint_malformed" here, where varint32 tells them apart.
    Case const cases[] = {
        { "one byte", { 0x05, 0x01 }, 5, 1, "" },
        { "five bytes", { 0xFF, 0xFF, 0xFF, 0xFF, 0x07 }, 0x7FFFFFFF, 5, "" },
        { "fifth byte with bit 3", { 0x80, 0x80, 0x80, 0x80, 0x08 }, std::nullopt, 0, "varint_malformed" },
        { "fifth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, std::nullopt, 0, "varint_malformed" },
        { "runs past the end", { 0x80, 0x80 }, std::nullopt, 0, "truncated" },
        { "empty", {}, std::nullopt, 0, "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.bytes);
        auto value = reader.varint31();
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value)
            EXPECT_EQ(*value, *c.value);
        else
            EXPECT_EQ(value.error().message(), c.error);
        EXPECT_EQ(reader.position(), c.consumed);
    }
}

TEST(ByteReader, find_byte_at_least_finds_the_first_byte_at_or_above_the_floor)
{
    // One byte at the floor among bytes just below it (and among 7F, whose low
    // bits are all set) at every place of 20 bytes, so that it falls in the
    // whole eight-byte steps and in the tail, searched from before and after it.
    for (std::uint8_t floor : { 0x80, 0xA3, 0xF0, 0xFF }) {
        for (std::uint8_t below : { static_cast<std::uint8_t>(floor - 1), std::uint8_t { 0x7F } }) {
            for (std::size_t place = 0; place < 20; ++place) {
                std::vector<std::uint8_t> bytes(20, below);
                bytes[place] = floor;
                // Searches from the start, from the byte itself, from just behind it and from 25,
                // which lies beyond the 20 bytes. With place 19 the third start is 20, exactly the
                // end. The last two must find nothing.
                for (std::size_t from : { std::size_t { 0 }, place, place + 1, std::size_t { 25 } }) {
                    SCOPED_TRACE(testing::Message() << "floor " << int(floor) << ", below " << int(below) << ", at " << place << ", from " << from);
                    std::optional<std::size_t> const expected = from <= place ? std::optional(place) : std::nullopt;
                    EXPECT_EQ(find_byte_at_least(bytes, from, floor), expected);
                }
            }
        }
    }
    // FA lies above the floor F0 and the later F0 equals it, so the first hit need not be an exact
    // match. Starting at 4 gives 5 and not 1: the result counts from the beginning of the bytes,
    // not from the start of the search.
    std::vector<std::uint8_t> const two = { 0x00, 0x00, 0x00, 0xFA, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00 };
    EXPECT_EQ(find_byte_at_least(two, 0, 0xF0), 3u) << "the first of two";
    EXPECT_EQ(find_byte_at_least(two, 4, 0xF0), 5u);
    EXPECT_EQ(find_byte_at_least({}, 0, 0xF0), std::nullopt) << "empty";
}

}
}
