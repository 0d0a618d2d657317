/*
 * Checks the buffer that joins packets into a stream before a StreamProcessor splits it. feed()
 * appends a packet, looks for a frame start first if a resync is pending, and returns whether
 * bytes were consumed; what is unfinished stays buffered for the next call. The tests watch that
 * return value, the buffer left over, and the messages or times that reach the far side.
 */
#include "capture/messages/message_dispatcher.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "support/log_capture.h"
#include "support/message_recorder.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ky::capture {
namespace {

using test::Bytes;

// A frame of 9 bytes: length 2 + 6 + 4 = 12 in one byte, a two-byte opcode and six tag bytes that
// tell the messages apart.
Bytes plain(std::uint8_t tag)
{
    return test::message(0x3602, Bytes(6, tag));
}

constexpr std::int64_t ACCUMULATOR_TIME = 1'760'000'000'000;

// The store is not handed back, so callers observe the buffer, the return value or a
// MessageRecorder instead.
StreamProcessor new_processor()
{
    auto store = std::make_shared<combat::DataStorage>();
    return StreamProcessor(std::make_unique<MessageDispatcher>(store, std::make_shared<i18n::SkillNames>()));
}

// The limit is tested before appending, and a buffer of exactly BUFFER_LIMIT is not over it. One
// push can therefore take it past the limit, and the push after that empties it, logs an error and
// keeps only its own bytes.
TEST(PacketAccumulator, an_overfull_buffer_is_emptied_before_the_next_push)
{
    test::LogCapture log;
    PacketAccumulator accumulator;
    accumulator.push(Bytes(PacketAccumulator::BUFFER_LIMIT, 0));
    accumulator.push(Bytes { 1 });
    EXPECT_EQ(accumulator.buffer().size(), PacketAccumulator::BUFFER_LIMIT + 1);
    EXPECT_TRUE(log.messages(logging::Level::Error).empty());

    accumulator.push(Bytes { 2, 3 });
    EXPECT_EQ(Bytes(accumulator.buffer().begin(), accumulator.buffer().end()), (Bytes { 2, 3 }));
    EXPECT_EQ(log.messages(logging::Level::Error), std::vector<std::string> { "PacketAccumulator buffer exceeded limit, resetting" });
}

TEST(PacketAccumulator, resync_waits_for_a_frame_start_then_gives_up_at_16384_bytes)
{
    auto processor = new_processor();
    PacketAccumulator accumulator;
    accumulator.set_needs_resync(true);
    // Zeros never form a frame start, so one byte below the threshold they are all still held and
    // nothing is consumed.
    EXPECT_FALSE(accumulator.feed(Bytes(PacketAccumulator::RESYNC_GIVE_UP - 1, 0), processor, ACCUMULATOR_TIME));
    EXPECT_EQ(accumulator.buffer().size(), PacketAccumulator::RESYNC_GIVE_UP - 1);
    EXPECT_TRUE(accumulator.needs_resync());

    // Reaching the threshold ends the resync without a start being found. The normal split then
    // steps over the zeros, which empties the buffer.
    EXPECT_TRUE(accumulator.feed(Bytes { 0 }, processor, ACCUMULATOR_TIME));
    EXPECT_FALSE(accumulator.needs_resync());
    EXPECT_TRUE(accumulator.buffer().empty());
}

TEST(PacketAccumulator, resync_drops_the_bytes_before_a_frame_start)
{
    test::MessageRecorder recorder;
    auto processor = new_processor();
    PacketAccumulator accumulator;
    // Puts the accumulator into resync, so the five stray bytes are dropped and the first message
    // is a whole plain(1), length byte included.
    accumulator.restart_after_gap();
    Bytes const stream = test::join({ Bytes { 0x01, 0x02, 0x03, 0x01, 0x02 }, plain(1), plain(2), plain(3) });
    EXPECT_TRUE(accumulator.feed(stream, processor, ACCUMULATOR_TIME));
    auto const messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], plain(1));
    EXPECT_TRUE(accumulator.buffer().empty());
}

TEST(PacketAccumulator, one_feed_completes_two_frames)
{
    test::MessageRecorder recorder;
    auto processor = new_processor();
    PacketAccumulator accumulator;
    Bytes const stream = test::join({ plain(1), plain(2) });
    // Three of the 18 bytes cannot complete a 9-byte frame, so they wait. The other 15 complete
    // both frames in one call.
    EXPECT_FALSE(accumulator.feed(std::span(stream).first(3), processor, ACCUMULATOR_TIME));
    EXPECT_TRUE(accumulator.feed(std::span(stream).subspan(3), processor, ACCUMULATOR_TIME));
    EXPECT_EQ(recorder.count(), 2u);
    EXPECT_TRUE(accumulator.buffer().empty());
}

TEST(PacketAccumulator, nothing_to_process_returns_false)
{
    test::MessageRecorder recorder;
    auto processor = new_processor();
    PacketAccumulator accumulator;
    EXPECT_FALSE(accumulator.feed({}, processor, ACCUMULATOR_TIME));
    EXPECT_EQ(recorder.count(), 0u);
}
TEST(PacketAccumulator, a_stream_read_from_its_start_decodes_its_first_record_at_once)
{
    // Its opcode is none that a resynchronisation takes for a frame start.
    Bytes const login = test::message(0x0144, Bytes(6, 0x11));
    struct Case {
        char const* name;
        bool needs_resync;
        std::size_t decoded;
        std::size_t kept;
    } const cases[] = {
        { "from the start of the stream", false, 1, 0 },
        { "first seen mid-stream", true, 0, login.size() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageRecorder recorder;
        auto processor = new_processor();
        PacketAccumulator accumulator;
        accumulator.set_needs_resync(c.needs_resync);
        // In a resync the lone record proves no frame start, so feed() returns false and keeps it
        // whole for later evidence.
        EXPECT_EQ(accumulator.feed(login, processor, ACCUMULATOR_TIME), c.decoded != 0);
        EXPECT_EQ(recorder.count(), c.decoded);
        EXPECT_EQ(accumulator.buffer().size(), c.kept);
    }
}

// Keeps the time every call of the stream side carried.
class TimeRecordingSink : public MessageSink {
public:
    void message(std::span<const std::uint8_t>, MessagePlace, std::int64_t time_ms) override { times.push_back(time_ms); }
    void bundle_started() override { }
    void bundle_finished() override { }
    void actor_record(std::span<const std::uint8_t>, std::size_t, std::int64_t time_ms) override { times.push_back(time_ms); }
    void spawn_mention(std::span<const std::uint8_t>, std::size_t, std::uint32_t, std::optional<std::uint32_t>, std::int64_t time_ms) override
    {
        times.push_back(time_ms);
    }
    void spawn_list_entry(std::span<const std::uint8_t>, SpawnListEntry const&, std::int64_t time_ms) override { times.push_back(time_ms); }
    // This call and character_list carry no time, so there is nothing to record.
    void hp_record(std::uint32_t, std::uint32_t) override { }
    void character_list(std::span<const std::uint8_t>, std::size_t) override { }
    void self_and_player_records(std::span<const std::uint8_t>, std::int64_t time_ms) override { times.push_back(time_ms); }
    void party_roster(std::span<const std::uint8_t>, std::int64_t time_ms) override { times.push_back(time_ms); }

    std::vector<std::int64_t> times;
};

TEST(PacketAccumulator, the_packet_time_reaches_every_call_of_the_sink)
{
    auto owned = std::make_unique<TimeRecordingSink>();
    // The pointer is taken before ownership moves to the processor and stays valid only while the
    // processor lives.
    TimeRecordingSink const* sink = owned.get();
    StreamProcessor processor(std::move(owned));
    PacketAccumulator accumulator;
    Bytes const stream = test::join({ plain(1), plain(2) });
    // The first packet holds a frame and a half: the second frame is done by the next.
    EXPECT_TRUE(accumulator.feed(std::span(stream).first(12), processor, 1'000));
    // Splits the recorded calls by packet. The first 12 bytes are one 9-byte frame and 3 bytes of
    // the next, and that second frame must carry the time of the packet that completes it.
    std::size_t const after_first = sink->times.size();
    EXPECT_TRUE(accumulator.feed(std::span(stream).subspan(12), processor, 2'000));

    // Without calls on both sides of the split, the loop below could pass while proving nothing.
    ASSERT_GT(after_first, 0u);
    ASSERT_GT(sink->times.size(), after_first);
    for (std::size_t i = 0; i < sink->times.size(); ++i)
        EXPECT_EQ(sink->times[i], i < after_first ? 1'000 : 2'000) << i;
}

}
}
