#pragma once

#include "capture/stream/player_ids.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

    // The records the second pass finds outside whole messages, each handed on once
    // (a record whose bytes were searched before is not handed on again):
    // An actor record (after a 44 36 or 45 36 opcode; `offset` just past it).
    virtual void actor_record(std::span<const std::uint8_t> bytes, std::size_t offset, std::int64_t time_ms) = 0;
    // A spawn mention (40 36 or 41 36; `offset` just past it) with the key its entity
    // is filed under and the NPC code the mention carries, if any: a spawn only when
    // the entity is not known with that code already.
    virtual void spawn_mention(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint32_t key, std::optional<std::uint32_t> npc_code,
        std::int64_t time_ms)
        = 0;
    // A record after 04 8D (a kill, or a name with its server) in `bytes`.
    virtual void spawn_list_entry(std::span<const std::uint8_t> bytes, SpawnListEntry const& entry, std::int64_t time_ms) = 0;
    // An HP record: 8D, the entity, 02 01 00, the HP (u32), 00 00 00 00.
    virtual void hp_record(std::uint32_t entity, std::uint32_t hp) = 0;
    // Bytes that may hold the account's character list; entries that end at or before
    // `fresh_from` were handed on before.
    virtual void character_list(std::span<const std::uint8_t> bytes, std::size_t fresh_from) = 0;

    // Bytes outside whole messages, or the contents of a bundle embedded in a
    // message: first searched for self and player records, then for party rosters.
    virtual void self_and_player_records(std::span<const std::uint8_t> bytes, std::int64_t time_ms) = 0;
    virtual void party_roster(std::span<const std::uint8_t> bytes, std::int64_t time_ms) = 0;
};

}
