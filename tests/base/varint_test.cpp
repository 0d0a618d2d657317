// The LEB128 readers of the wire side by side: one table of byte strings, and
// what each reader makes of them.

#include "base/varint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::varint {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte carries seven value bits, lowest group first, and a set bit 7 announces another byte:
// C8 01 is 0x48 + (1 << 7) = 72 + 128 = 200. The readers part ways at zero, at the fifth byte,
// whose bits start at bit 28 of the value, and at a sixth byte.
TEST(Varint, readers_differ_only_where_their_wire_places_do)
{
    // nullopt: the reader refuses the bytes. Frame lengths also refuse 0.
    struct Case {
        char const* name;
        Bytes bytes;
        // Bits 4 to 6 of the fifth byte are dropped: 0x71 leaves 1, which gives 1 << 28 =
        // 0x10000000. 0x7F is refused because its bit 3 is set.
        std::optional<std::uint32_t> field; // a message field (fifth byte 0..7 used, bit 3 clear)
        // The fifth byte's low four bits land on bits 28 to 31; a higher one would not fit, so
        // 0x71 is refused here.
        std::optional<std::uint32_t> number; // a 32-bit number (fifth byte at most 0x0F)
        std::optional<std::uint32_t> frame; // a frame length (bit 31 and 0 invalid)
        // The continuation bits decide this, so a prefix can have a length where its value is
        // refused: five bytes ending in 0x7F give 5.
        std::optional<std::size_t> prefix; // the length of a message's prefix
        // A fifth byte of 0x7F reaches bit 34 of the value; the bits above 31 are dropped, which
        // leaves 0xFFFFFFFF.
        std::optional<std::uint32_t> record; // a record field (fifth byte below 0x80, low 32 bits kept)
        // The fifth byte counts in full, so 0x71 gives 0x71 << 28 = 0x710000000, and a sixth byte
        // starts at bit 35.
        std::optional<std::uint64_t> table; // a table field (up to six bytes, 42 bits)
        std::optional<std::size_t> table_prefix; // the length of a table message's prefix
    };
    Case const cases[] = {
        { "one byte", { 0x05 }, 5, 5, 5, 1, 5, 5, 1 },
        { "zero", { 0x00 }, 0, 0, std::nullopt, 1, 0, 0, 1 },
        { "two bytes", { 0xC8, 0x01 }, 200, 200, 200, 2, 200, 200, 2 },
        { "five bytes, bits 28 to 30", { 0xFF, 0xFF, 0xFF, 0xFF, 0x07 }, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 5, 0x7FFFFFFF, 0x7FFFFFFF, 5 },
        { "fifth byte with bit 3: bit 31", { 0x80, 0x80, 0x80, 0x80, 0x08 }, std::nullopt, 0x80000000, std::nullopt, 5, 0x80000000, 0x80000000, 5 },
        { "fifth byte 0x0F", { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, std::nullopt, 0xFFFFFFFF, std::nullopt, 5, 0xFFFFFFFF, 0xFFFFFFFF, 5 },
        { "fifth byte with bits 4 to 6", { 0x80, 0x80, 0x80, 0x80, 0x71 }, 0x10000000, std::nullopt, 0x10000000, 5, 0x10000000, 0x710000000, 5 },
        { "fifth byte 0x7F: only records keep the low bits", { 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, std::nullopt, std::nullopt, std::nullopt, 5,
            0xFFFFFFFF, 0x7FFFFFFFF, 5 },
        { "fifth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x81 }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt },
        { "six bytes: only tables read them", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            1ULL << 35, 6 },
        { "six bytes, all bits: 42 bits", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            (1ULL << 42) - 1, 6 },
        { "sixth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x81 }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt },
        { "ends at the first byte below 0x80", { 0xFF, 0x01, 0x04 }, 0xFF, 0xFF, 0xFF, 2, 0xFF, 0xFF, 2 },
        { "runs past the end", { 0x80, 0x80 }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "empty", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const field = message_field(c.bytes);
        // The result is reduced to its value, so this table does not check how many bytes the
        // reader used.
        EXPECT_EQ(field ? std::optional(field->value) : std::nullopt, c.field);
        Number32 const number = number32(c.bytes);
        EXPECT_EQ(number.status == Number32Status::Ok ? std::optional(number.varint.value) : std::nullopt, c.number);
        FrameLength const frame = frame_length(c.bytes, 0);
        EXPECT_EQ(frame.status == FrameLengthStatus::Ok ? std::optional(frame.value) : std::nullopt, c.frame);
        EXPECT_EQ(message_prefix_length(c.bytes), c.prefix);
        auto const record = record_field(c.bytes);
        EXPECT_EQ(record ? std::optional(record->value) : std::nullopt, c.record);
        auto const table = table_field(c.bytes);
        EXPECT_EQ(table ? std::optional(static_cast<std::uint64_t>(table->value)) : std::nullopt, c.table);
        EXPECT_EQ(table_prefix_length(c.bytes), c.table_prefix);
    }
}

// Nine bytes carry 63 bits, just enough for INT64_MAX. The tenth byte's lowest bit lands on bit
// 63, the sign; the value is then 0, but the result still reports all ten bytes, so it stays
// distinct from a refusal.
TEST(Varint, wide_fields_run_to_ten_bytes_and_read_negatives_as_zero)
{
    struct Case {
        char const* name;
        Bytes bytes;
        std::optional<Varint64> expected;
    };
    Case const cases[] = {
        { "one byte", { 0x05 }, Varint64 { 5, 1 } },
        { "past 32 bits", { 0x80, 0x80, 0x80, 0x80, 0x10 }, Varint64 { 1LL << 32, 5 } },
        { "nine bytes, the largest positive", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, Varint64 { INT64_MAX, 9 } },
        { "ten bytes reaching bit 63: negative, so 0", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, Varint64 { 0, 10 } },
        { "the tenth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81 }, std::nullopt },
        { "runs past the end", { 0x80 }, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wide_field(c.bytes), c.expected);
    }
}

// The black market's page runs one byte longer than a message's prefix: the
// same bytes side by side.
TEST(Varint, black_market_fields_run_to_six_bytes)
{
    struct Case {
        char const* name;
        Bytes bytes;
        // A sixth byte of 00 adds nothing to the value yet counts in the length: 81 80 80 80 80 00
        // is 1 in six bytes.
        std::optional<Varint64> page;
        std::optional<std::size_t> prefix; // a message's own prefix rule
    };
    Case const cases[] = {
        { "one byte", { 0x40 }, Varint64 { 64, 1 }, 1 },
        { "five bytes", { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, Varint64 { 0xFFFF'FFFF, 5 }, 5 },
        { "a sixth byte ends it", { 0x81, 0x80, 0x80, 0x80, 0x80, 0x00 }, Varint64 { 1, 6 }, std::nullopt },
        { "six bytes, the widest value", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F }, Varint64 { (std::int64_t { 1 } << 42) - 1, 6 }, std::nullopt },
        { "the sixth byte continues", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x00 }, std::nullopt, std::nullopt },
        { "runs past the end", { 0x80, 0x80 }, std::nullopt, std::nullopt },
        { "empty", {}, std::nullopt, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(black_market_field(c.bytes), c.page);
        // The prefix rule stops at five bytes, so both six-byte rows have a page but no prefix.
        EXPECT_EQ(message_prefix_length(c.bytes), c.prefix);
    }
}

TEST(Varint, message_fields_are_read_at_a_position)
{
    struct Case {
        char const* name;
        Bytes bytes;
        std::size_t position;
        // The length counts from the position, not from the start of the bytes: 7F at offset 1 has
        // length 1.
        std::optional<Varint> expected;
    };
    Case const cases[] = {
        { "at the start", { 0xC8, 0x01 }, 0, Varint { 200, 2 } },
        { "at an offset", { 0xFF, 0x7F }, 1, Varint { 0x7F, 1 } },
        { "at the end", { 0x01 }, 1, std::nullopt },
        { "past the end", { 0x01 }, 2, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A position at or past the end gives nullopt, as an empty input does.
        EXPECT_EQ(message_field_at(c.bytes, c.position), c.expected);
    }
}

// The limit applies to the value, not to the number of bytes. C0 84 3D is 64 + 4 * 128 + 61 *
// 16384 = 1,000,000 and passes; C1 in front adds one and is refused. A 1 padded to five bytes
// passes as well.
TEST(Varint, content_entry_values_are_message_fields_of_at_most_a_million)
{
    struct Case {
        char const* name;
        Bytes bytes;
        std::size_t position;
        std::optional<Varint> expected;
    };
    Case const cases[] = {
        { "one byte", { 0x05 }, 0, Varint { 5, 1 } },
        { "1,000,000 in three bytes", { 0xC0, 0x84, 0x3D }, 0, Varint { 1'000'000, 3 } },
        { "1,000,001", { 0xC1, 0x84, 0x3D }, 0, std::nullopt },
        { "a field of bits 28 to 30 is far too large", { 0xFF, 0xFF, 0xFF, 0xFF, 0x07 }, 0, std::nullopt },
        { "fifth byte with bit 3 fails as a message field does", { 0x80, 0x80, 0x80, 0x80, 0x08 }, 0, std::nullopt },
        { "five bytes with a small value", { 0x81, 0x80, 0x80, 0x80, 0x00 }, 0, Varint { 1, 5 } },
        { "at an offset", { 0xFF, 0x64 }, 1, Varint { 100, 1 } },
        { "runs past the end", { 0x05, 0x80 }, 1, std::nullopt },
        { "past the end", { 0x01 }, 2, std::nullopt },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content_entry_value_at(c.bytes, c.position), c.expected);
        // content_entry_value takes no position, so only the rows that start at 0 apply to it.
        if (c.position == 0)
            EXPECT_EQ(content_entry_value(c.bytes), c.expected);
    }
}

TEST(Varint, frame_lengths_tell_why_they_fail)
{
    struct Case {
        char const* name;
        Bytes bytes;
        // Incomplete means the bytes ended while the last one announced another. Overlong means
        // the fifth byte still announced one. Invalid is a length that is complete but not
        // allowed, here zero.
        FrameLengthStatus status;
    };
    Case const cases[] = {
        { "ok", { 0x10 }, FrameLengthStatus::Ok },
        { "ends inside the length", { 0x80 }, FrameLengthStatus::Incomplete },
        { "a sixth byte announced", { 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, FrameLengthStatus::Overlong },
        { "zero", { 0x00 }, FrameLengthStatus::Invalid },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_length(c.bytes, 0).status, c.status);
    }
}

// The candidates end at the byte before FF FF and come longest first: for 81 80 01, three bytes
// give 1 + (1 << 14) = 16385, two give 1 << 7 = 128, and the last alone gives 1. In these rows a
// longer form appears only where the byte added in front has bit 7 set, so 05 before 83 01 adds
// none.
TEST(Varint, embedded_bundle_lengths_are_read_backwards_in_three_forms)
{
    struct Case {
        char const* name;
        Bytes bytes; // the length bytes, then FF FF
        // Signed, because the one-byte form is read as a signed byte: 0x90 is 144 - 256 = -112.
        std::vector<std::int64_t> lengths;
    };
    Case const cases[] = {
        { "one byte", { 0x05, 0x10, 0xFF, 0xFF }, { 0x10 } },
        { "one byte read signed", { 0x05, 0x90, 0xFF, 0xFF }, { -112 } },
        { "two bytes, then one", { 0x05, 0x83, 0x01, 0xFF, 0xFF }, { 131, 1 } },
        { "three bytes, two, one", { 0x81, 0x80, 0x01, 0xFF, 0xFF }, { 16'385, 128, 1 } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the index of the first FF, where the length bytes end.
        EXPECT_EQ(embedded_bundle_lengths(c.bytes, c.bytes.size() - 2), c.lengths);
    }
}

}
}
