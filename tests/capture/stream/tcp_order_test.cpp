/*
 * Runs TcpReorderBuffer through pushes of sequence number, payload and capture time, and compares
 * the chunks each push returns. A push answers at once: with new bytes in order, with a gap and
 * the bytes behind it, or with nothing when the segment is held or dropped. The table covers
 * ordering, trimming, the 250 ms wait and the window, with a new buffer per case. The later tests
 * cover the limits on held segments and bytes, and waits on several holes at once.
 */
#include "capture/stream/tcp_order.h"

#include <gtest/gtest.h>
#include <numeric>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stream bytes whose value tells their offset, so a chunk shows where it came from.
Bytes payload_range(std::uint32_t from, std::uint32_t size)
{
    // Values repeat every 256 bytes, so two chunks of equal size whose offsets differ by a
    // multiple of 256 compare equal.
    Bytes bytes(size);
    for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(from + i);
    return bytes;
}

ReorderChunk data(std::uint32_t from, std::uint32_t size) { return { ReorderChunk::Bytes { payload_range(from, size) } }; }
ReorderChunk gap(std::uint32_t size) { return { ReorderChunk::Gap { size } }; }

struct Push {
    std::uint32_t offset; // from the base sequence number
    std::uint32_t size;
    // 0 means the capture time is unknown; no hole is given up by age when either the held segment
    // or the new one has it.
    std::int64_t now_ms;
    std::vector<ReorderChunk> expected;
};

struct ReorderCase {
    const char* name;
    // The buffer is never told this value: the first segment with a payload sets where the stream
    // starts.
    std::uint32_t base_seq;
    std::vector<Push> pushes;
};

// Used only for the failure message. An empty byte chunk prints -1 as its first value, since
// front() on an empty vector is undefined.
std::string describe_chunks(const std::vector<ReorderChunk>& chunks)
{
    std::string text;
    for (const auto& chunk : chunks) {
        if (auto* bytes = std::get_if<ReorderChunk::Bytes>(&chunk.item))
            text += "bytes[" + std::to_string(bytes->bytes.empty() ? -1 : bytes->bytes.front()) + "+" + std::to_string(bytes->bytes.size()) + "] ";
        else
            text += "gap(" + std::to_string(std::get<ReorderChunk::Gap>(chunk.item).size) + ") ";
    }
    return text;
}

TEST(TcpReorderBuffer, orders_trims_and_gives_up_as_the_table_says)
{
    // A hole's age runs from the arrival of the first held segment: held at 1000, it still waits
    // at 1249 and ends at 1250, with gap(6) for offsets 4 to 9. With offset 4 due next, a start up
    // to 0x400000 ahead is held; one further restarts the stream there, drops what was held and
    // reports gap(0), a gap of unknown size. In the wrap case the held segment has sequence number
    // 2 while 0xFFFFFFFE is due, so a plain unsigned comparison would take it for old data.
    const ReorderCase cases[] = {
        { "first_segment_is_delivered_whole", 123456, { { 0, 10, 0, { data(0, 10) } } } },
        { "segment_at_next_seq_and_retransmission_before_it", 5000,
            { { 0, 10, 0, { data(0, 10) } }, { 10, 5, 0, { data(10, 5) } }, { 2, 8, 0, {} }, { 0, 15, 0, {} } } },
        { "overlap_yields_only_new_bytes", 5000, { { 0, 10, 0, { data(0, 10) } }, { 6, 10, 0, { data(10, 6) } } } },
        { "three_contiguous_arriving_last_first", 0,
            { { 0, 4, 0, { data(0, 4) } }, { 12, 4, 0, {} }, { 8, 4, 0, {} }, { 4, 4, 0, { data(4, 4), data(8, 4), data(12, 4) } } } },
        { "duplicate_of_a_held_segment_is_dropped", 0,
            { { 0, 4, 0, { data(0, 4) } }, { 8, 4, 0, {} }, { 8, 4, 0, {} }, { 8, 2, 0, {} }, { 4, 4, 0, { data(4, 4), data(8, 4) } } } },
        { "longer_copy_at_same_seq_adds_only_its_tail", 0,
            { { 0, 4, 0, { data(0, 4) } }, { 8, 4, 0, {} }, { 8, 6, 0, {} }, { 4, 4, 0, { data(4, 4), data(8, 4), data(12, 2) } } } },
        { "hole_given_up_after_250_ms", 0,
            { { 0, 4, 1000, { data(0, 4) } }, { 10, 4, 1000, {} }, { 14, 4, 1249, {} }, { 18, 4, 1250, { gap(6), data(10, 4), data(14, 4), data(18, 4) } } } },
        { "unknown_capture_time_waits_for_the_limits", 0,
            { { 0, 4, 0, { data(0, 4) } }, { 10, 4, 0, {} }, { 14, 4, 100000, {} } } },
        { "unknown_time_of_held_segment_waits_too", 0,
            { { 0, 4, 1000, { data(0, 4) } }, { 10, 4, 0, {} }, { 14, 4, 100000, {} } } },
        { "window_edge_is_held", 0, { { 0, 4, 0, { data(0, 4) } }, { 4 + 0x400000, 4, 0, {} } } },
        { "past_window_restarts_with_unknown_gap", 0,
            { { 0, 4, 0, { data(0, 4) } }, { 20, 4, 0, {} }, { 4 + 0x400001, 4, 0, { gap(0), data(4 + 0x400001, 4) } }, { 8 + 0x400001, 1, 0, { data(8 + 0x400001, 1) } } } },
        { "far_behind_restarts_with_unknown_gap", 0x10000000,
            { { 0, 4, 0, { data(0, 4) } }, { static_cast<std::uint32_t>(4 - 0x400001), 4, 0, { gap(0), data(static_cast<std::uint32_t>(4 - 0x400001), 4) } } } },
        { "wrap_past_2_pow_32", 0xFFFFFFFA,
            { { 0, 4, 0, { data(0, 4) } }, { 8, 4, 0, {} }, { 4, 4, 0, { data(4, 4), data(8, 4) } } } },
        { "empty_payload_changes_nothing", 0, { { 0, 0, 0, {} }, { 7, 3, 0, { data(7, 3) } } } },
    };

    for (const ReorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TcpReorderBuffer buffer;
        for (std::size_t i = 0; i < c.pushes.size(); ++i) {
            SCOPED_TRACE("push " + std::to_string(i));
            const Push& push = c.pushes[i];
            // The sum wraps modulo 2^32, which the wrap case needs and which turns the huge offset
            // of the far-behind case into a step back of 0x3FFFFD from the base.
            auto chunks = buffer.push(c.base_seq + push.offset, payload_range(push.offset, push.size), push.now_ms);
            EXPECT_EQ(chunks, push.expected) << describe_chunks(chunks);
        }
    }
}

// All times are 0, so age cannot end the wait and only the count can.
TEST(TcpReorderBuffer, segment_count_limit_ends_the_wait_on_the_513th_segment)
{
    TcpReorderBuffer buffer;
    ASSERT_EQ(buffer.push(0, payload_range(0, 1), 0).size(), 1u);
    // A two-byte hole at 1..2, then one-byte segments from 3 on.
    for (std::uint32_t i = 0; i < 512; ++i)
        ASSERT_TRUE(buffer.push(3 + i, payload_range(3 + i, 1), 0).empty());
    EXPECT_EQ(buffer.pending_count(), 512u);

    // One segment more than the 512 allowed gives up the hole: one gap and 513 one-byte chunks
    // make 514, and nothing stays held.
    auto chunks = buffer.push(3 + 512, payload_range(3 + 512, 1), 0);
    ASSERT_EQ(chunks.size(), 514u);
    EXPECT_EQ(chunks.front(), gap(2));
    for (std::uint32_t i = 0; i < 513; ++i)
        EXPECT_EQ(chunks[1 + i], data(3 + i, 1));
    EXPECT_EQ(buffer.pending_count(), 0u);
    EXPECT_EQ(buffer.pending_bytes(), 0u);
}

// Two blocks of 0x20000 bytes reach the limit of 0x40000 without passing it; the next single byte
// does. Byte 0 was delivered, so the hole covers offsets 1 to 99.
TEST(TcpReorderBuffer, byte_limit_ends_the_wait)
{
    TcpReorderBuffer buffer;
    ASSERT_EQ(buffer.push(0, payload_range(0, 1), 0).size(), 1u);
    Bytes big(0x20000, 0xAB);
    EXPECT_TRUE(buffer.push(100, big, 0).empty());
    EXPECT_TRUE(buffer.push(100 + 0x20000, big, 0).empty()); // exactly 0x40000 held
    auto chunks = buffer.push(100 + 0x40000, Bytes { 1 }, 0);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], gap(99));
    EXPECT_EQ(buffer.pending_bytes(), 0u);
}

TEST(TcpReorderBuffer, give_up_repeats_over_several_holes)
{
    TcpReorderBuffer buffer;
    ASSERT_EQ(buffer.push(0, payload_range(0, 2), 1000).size(), 1u);
    EXPECT_TRUE(buffer.push(4, payload_range(4, 2), 1000).empty());
    EXPECT_TRUE(buffer.push(10, payload_range(10, 2), 1100).empty());
    // The first held segment is 300 ms old, the second 200 ms: only the first hole ends.
    auto chunks = buffer.push(20, payload_range(20, 1), 1300);
    EXPECT_EQ(chunks, (std::vector<ReorderChunk> { gap(2), data(4, 2) }));
    // The segment at 10 is now 260 ms old, so the hole at 6 to 9 ends. The one at 20 has waited
    // only 60 ms and stays held behind its own hole.
    chunks = buffer.push(30, payload_range(30, 1), 1360);
    EXPECT_EQ(chunks, (std::vector<ReorderChunk> { gap(4), data(10, 2) }));
}

}
}
