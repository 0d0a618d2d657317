#pragma once

#include "base/byte_reader.h"
#include "base/result.h"
#include "capture/messages/decoder_state.h"
#include "combat/entity_id.h"

#include <cstdint>
#include <span>

namespace ky::combat {
class DataStorage;
}

namespace ky::capture {

// One damage-over-time tick or heal-over-time of message 05 38.
struct DotOutcome {
    combat::EntityId target { 0 };
    combat::EntityId source { 0 };
    std::uint8_t kind { 0 }; // 1, 9, 11: heal; 2, 6, 10, 14: damage
    std::uint32_t skill { 0 }; // the raw skill / 100
    std::uint32_t amount { 0 };

    bool is_heal() const { return kind == 1 || kind == 9 || kind == 11; }
};

// Reads the body of a 05 38 message (the reader just past the opcode). Pure.
// Fails with dot_truncated, dot_bad_kind, dot_bad_actor (no source, or a damage
// tick a source deals to itself), dot_bad_skill or dot_bad_amount.
Result<DotOutcome> decode_dot(ByteReader& reader);

// The one place a tick writes to the store: a heal; or a stagger note and then a
// damage event (for the damage-over-time skills of `context.state.dot_ids`) or a
// player hit, at `context.time_ms`.
void apply_dot(DotOutcome const& outcome, Context const& context, combat::DataStorage& store);

// The fallback over one whole message: only 05 38 messages that no earlier stage
// claimed (`context.claimed`). Fails with the rejection name, or dot_claimed when
// an earlier stage had the message. Capture dispatcher's thread.
Result<void> decode_and_apply_dot(std::span<const std::uint8_t> message, Context const& context, combat::DataStorage& store);

}
