#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ky::capture {

// Where a message was cut from.
enum class MessagePlace : std::uint8_t {
    Stream, // a frame of the stream itself
    Bundle, // an inner frame of a compressed bundle
};

// What the stream processor hands on: every whole message it cuts, and the bytes
// outside whole messages that the second pass searches for records. Implemented
// by the message dispatcher; called on the thread that owns the stream processor.
// `time_ms` is the time of the packet being processed (Unix ms).
class MessageSink {
public:
    virtual ~MessageSink() = default;

    // One whole message, from its length prefix on.
    virtual void message(std::span<const std::uint8_t> message, MessagePlace place, std::int64_t time_ms) = 0;

    // A compressed bundle's contents start, or end: the bundle's own messages
    // (MessagePlace::Bundle) and its second pass lie between the two calls.
    virtual void bundle_started() = 0;
    virtual void bundle_finished() = 0;

    // An actor record (after a 44 36 or 45 36 opcode; `offset` just past it) or a
    // spawn the store does not know yet (40 36 or 41 36), found outside whole messages.
    virtual void actor_record(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms) = 0;
    virtual void spawn_record(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms) = 0;

    // Bytes outside whole messages, or the contents of a bundle embedded in a
    // message: first searched for self and player records, then for party rosters.
    virtual void self_and_player_records(std::span<const std::uint8_t> bytes, std::int64_t time_ms) = 0;
    virtual void party_roster(std::span<const std::uint8_t> bytes, std::int64_t time_ms) = 0;
};

}
