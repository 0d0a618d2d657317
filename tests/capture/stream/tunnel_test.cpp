/*
 * Feeds TunnelReader byte buffers built from records and checks how many bytes it consumes and
 * which payload it collects. A new reader is inactive and returns nullopt until it finds two
 * records in a row; from then on it returns a count, which may be 0. The caller must remove the
 * consumed bytes and pass the rest again with whatever arrives next. Payload piles up inside the
 * reader until consume_payload takes it away, so several tests empty it before the step they
 * check.
 */
#include "capture/stream/tunnel.h"
#include "support/wire.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using test::Bytes;

// The record of the examples: L = 9, one payload item 05 23 02 AA BB.
const Bytes SMALL_RECORD { 0x01, 0x09, 0x00, 0x00, 0x05, 0x01, 0x01, 0x00, 0x05, 0x23, 0x02, 0xAA, 0xBB };

// A one-byte payload gives 12 bytes: the four-byte header, the opening item 05 01 01 00 and the
// item 05 23 01 xx.
Bytes payload_record(std::span<const std::uint8_t> payload)
{
    return test::tunnel_record(test::tunnel_short_item(TunnelReader::PAYLOAD_TAG, payload));
}

TEST(TunnelReader, two_records_make_the_stream_tunnelled)
{
    TunnelReader reader;
    Bytes input = test::join({ SMALL_RECORD, SMALL_RECORD });
    EXPECT_EQ(reader.unwrap(input), input.size());
    EXPECT_TRUE(reader.active());
    EXPECT_EQ(reader.payload(), (Bytes { 0xAA, 0xBB, 0xAA, 0xBB }));
}

// nullopt tells the caller that the stream is not known to be tunnelled, while 0 from an active
// reader only means that nothing could be consumed yet.
TEST(TunnelReader, one_record_is_not_enough_until_active)
{
    TunnelReader reader;
    EXPECT_EQ(reader.unwrap({}), std::nullopt);
    EXPECT_EQ(reader.unwrap(SMALL_RECORD), std::nullopt);
    EXPECT_FALSE(reader.active());
    EXPECT_TRUE(reader.payload().empty());

    ASSERT_TRUE(reader.unwrap(test::join({ SMALL_RECORD, SMALL_RECORD })).has_value());
    // Asking for more than the four bytes held empties the payload, so the check below sees only
    // the new record's bytes.
    reader.consume_payload(100);
    EXPECT_EQ(reader.unwrap(SMALL_RECORD), SMALL_RECORD.size());
    EXPECT_EQ(reader.payload(), (Bytes { 0xAA, 0xBB }));
    EXPECT_EQ(reader.unwrap({}), 0u);
}

TEST(TunnelReader, bytes_before_the_first_pair_are_consumed_unread)
{
    TunnelReader reader;
    // The prefix ends in 01 09, which together with the record's first bytes reads as a header of
    // length 0x090109, far past the limit. The true pair starts one byte after that false 01.
    Bytes input = test::join({ Bytes { 0x23, 0x05, 0x23, 0x01, 0x09 }, SMALL_RECORD, SMALL_RECORD });
    EXPECT_EQ(reader.unwrap(input), input.size());
    EXPECT_EQ(reader.payload(), (Bytes { 0xAA, 0xBB, 0xAA, 0xBB }));
}

// An inactive reader takes the lowest offset where a confirmed pair starts; near
// misses before it (a lone record, an opening item without a record type, a bad
// length) are passed over and consumed unread.
TEST(TunnelReader, the_first_confirmed_pair_starts_the_tunnel)
{
    struct Case {
        char const* name;
        Bytes input;
        std::optional<std::size_t> consumed;
        Bytes payload;
    };
    Bytes const pair = test::join({ SMALL_RECORD, SMALL_RECORD });
    // Its length field says 7, one below the smallest accepted area of 8.
    Bytes const bad_length { 0x01, 0x07, 0x00, 0x00, 0x05, 0x01, 0x01, 0x00 };
    // A consumed count covers the skipped bytes and the pair of 26: 4 + 26 = 30, 8 + 26 = 34, and
    // 13 + 1 + 26 = 40 for the lone record, whose own payload is lost.
    Case const cases[] = {
        { "opening items at the very start", test::join({ Bytes { 0x05, 0x05, 0x05, 0x01 }, pair }), 30, { 0xAA, 0xBB, 0xAA, 0xBB } },
        { "a header with a bad length", test::join({ bad_length, pair }), 34, { 0xAA, 0xBB, 0xAA, 0xBB } },
        { "a lone record, then a pair", test::join({ SMALL_RECORD, Bytes { 0x77 }, pair }), 40, { 0xAA, 0xBB, 0xAA, 0xBB } },
        { "a pair cut short", test::join({ SMALL_RECORD, Bytes(SMALL_RECORD.begin(), SMALL_RECORD.end() - 1) }), std::nullopt, {} },
        { "opening items without record types", Bytes { 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0x01, 0x00, 0x05, 0x01, 0x01, 0x00 }, std::nullopt, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelReader reader;
        EXPECT_EQ(reader.unwrap(c.input), c.consumed);
        EXPECT_EQ(reader.active(), c.consumed.has_value());
        EXPECT_EQ(reader.payload(), c.payload);
    }
}

TEST(TunnelReader, long_item_of_256_bytes)
{
    Bytes value(256);
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>(i);
    // Item type 0x09 has a two-byte length, low byte first, so 00 01 is 256, one more than the
    // one-byte length of a type 0x05 item can hold.
    Bytes record = test::tunnel_record(test::join({ Bytes { 0x09, 0x23, 0x00, 0x01 }, value }));
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ record, SMALL_RECORD })).has_value());
    EXPECT_EQ(reader.payload(), test::join({ value, Bytes { 0xAA, 0xBB } }));
}

TEST(TunnelReader, header_length_limits)
{
    struct Case {
        std::uint32_t area;
        bool recognised;
    };
    // Both ends of the range 8 to 65,536 are accepted. 65,536 is also the first value that needs
    // the third length byte.
    for (Case c : { Case { 7, false }, Case { 8, true }, Case { 65'536, true }, Case { 65'537, false } }) {
        SCOPED_TRACE(c.area);
        // The opening item fills the area's first 4 bytes; the rest is filler of tag 0x00.
        Bytes record { 0x01, static_cast<std::uint8_t>(c.area), static_cast<std::uint8_t>(c.area >> 8), static_cast<std::uint8_t>(c.area >> 16), 0x05, 0x01, 0x01, 0x00 };
        // The four header bytes are not counted in the area. The max keeps the opening item whole
        // for an area under 4; the smallest here, 7, gives 11 bytes.
        record.resize(4 + std::max<std::uint32_t>(c.area, 4), 0x00);
        TunnelReader reader;
        // An inactive reader answers only to a pair, so the record is given twice.
        EXPECT_EQ(reader.unwrap(test::join({ record, record })).has_value(), c.recognised);
    }
}

TEST(TunnelReader, active_reader_keeps_a_header_still_arriving)
{
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ SMALL_RECORD, SMALL_RECORD })).has_value());
    // The tail holds a full header but only the first byte of the opening item. It is neither
    // consumed nor skipped as garbage, so the next call can complete it.
    Bytes input = test::join({ SMALL_RECORD, Bytes(SMALL_RECORD.begin(), SMALL_RECORD.begin() + 5) });
    EXPECT_EQ(reader.unwrap(input), SMALL_RECORD.size());
}

TEST(TunnelReader, active_reader_keeps_an_incomplete_record)
{
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ SMALL_RECORD, SMALL_RECORD })).has_value());
    reader.consume_payload(4);
    // The second record lacks only its last byte. Its 0xAA is already there but is not handed out:
    // payload comes from whole records only.
    Bytes input = test::join({ SMALL_RECORD, Bytes(SMALL_RECORD.begin(), SMALL_RECORD.end() - 1) });
    EXPECT_EQ(reader.unwrap(input), SMALL_RECORD.size());
    EXPECT_EQ(reader.payload(), (Bytes { 0xAA, 0xBB }));
}

TEST(TunnelReader, active_reader_drops_garbage_but_keeps_the_last_65536_bytes)
{
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ SMALL_RECORD, SMALL_RECORD })).has_value());
    // 100,000 - 65,536 = 34,464. Each call is judged by the bytes it is given, so the 1,000 bytes
    // of the next call are all kept.
    EXPECT_EQ(reader.unwrap(Bytes(100'000, 0x77)), 34'464u);
    EXPECT_EQ(reader.unwrap(Bytes(1'000, 0x77)), 0u);
}

TEST(TunnelReader, active_reader_resynchronises_on_the_next_pair)
{
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ SMALL_RECORD, SMALL_RECORD })).has_value());
    reader.consume_payload(4);
    Bytes first = payload_record(Bytes { 0x11 });
    Bytes second = payload_record(Bytes { 0x22 });
    // The count takes in the garbage as well: 20 + 12 + 12 = 44 bytes, of which only 0x11 and 0x22
    // become payload.
    Bytes input = test::join({ Bytes(20, 0x77), first, second });
    EXPECT_EQ(reader.unwrap(input), input.size());
    EXPECT_EQ(reader.payload(), (Bytes { 0x11, 0x22 }));
}

TEST(TunnelReader, unknown_item_type_ends_the_record_but_not_the_stream)
{
    // Items: the opening 05 01 01 00, then type 0x07; the payload item after it is not read.
    Bytes broken = test::tunnel_record(test::join({ Bytes { 0x07, 0x23, 0x01, 0x99 }, test::tunnel_short_item(0x23, Bytes { 0x55 }) }));
    // The last item claims nine bytes but one is left in the area. The item before it was sound,
    // so its 0x44 is still delivered.
    Bytes overrun = test::tunnel_record(test::join({ test::tunnel_short_item(0x23, Bytes { 0x44 }), Bytes { 0x05, 0x23, 0x09, 0x01 } }));
    TunnelReader reader;
    // The two damaged records also serve as the pair that activates the reader, so faults in later
    // items do not stop a record from being recognised. The header's length still leads to the
    // next record.
    Bytes input = test::join({ broken, overrun, SMALL_RECORD });
    EXPECT_EQ(reader.unwrap(input), input.size());
    EXPECT_EQ(reader.payload(), (Bytes { 0x44, 0xAA, 0xBB }));
}

// Tags 0x22 and 0x24 are passed over in short and long form alike, and the item between them is
// still read. The record appears twice to activate the reader, hence two bytes of payload.
TEST(TunnelReader, other_tags_carry_no_payload)
{
    Bytes record = test::tunnel_record(test::join({ test::tunnel_short_item(0x22, Bytes { 0x01 }), test::tunnel_short_item(0x23, Bytes { 0x02 }), test::tunnel_long_item(0x24, Bytes { 0x03 }) }));
    TunnelReader reader;
    ASSERT_TRUE(reader.unwrap(test::join({ record, record })).has_value());
    EXPECT_EQ(reader.payload(), (Bytes { 0x02, 0x02 }));
}

}
}

namespace ky::capture {
namespace {

// Records arriving in two reads give the same payload as one read, wherever the cut.
TEST(TunnelReader, records_cut_anywhere_give_the_same_payload)
{
    Bytes stream = test::join({
        payload_record(Bytes { 1, 2, 3 }),
        payload_record(Bytes { 4 }),
        test::tunnel_record(test::tunnel_long_item(0x23, Bytes(300, 5))),
        payload_record(Bytes { 6, 7 }),
    });
    TunnelReader whole_reader;
    ASSERT_EQ(whole_reader.unwrap(stream), stream.size());
    const Bytes expected = whole_reader.payload();

    // Start the reader on the first two records, then cut the rest anywhere.
    std::size_t opening = payload_record(Bytes { 1, 2, 3 }).size() + payload_record(Bytes { 4 }).size();
    // A cut before this point would leave less than a pair, and the first unwrap would return
    // nullopt. At the last cut everything is read in the first call, and the second gets an empty
    // buffer and returns 0.
    for (std::size_t cut = opening; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        TunnelReader reader;
        Bytes pending(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        auto consumed = reader.unwrap(pending);
        ASSERT_TRUE(consumed.has_value());
        // Without this the records already read would be unwrapped again and their payload
        // doubled.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*consumed));
        pending.insert(pending.end(), stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
        EXPECT_EQ(reader.unwrap(pending), pending.size());
        EXPECT_EQ(reader.payload(), expected);
    }
}

}
}
