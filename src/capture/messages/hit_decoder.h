#pragma once

#include "base/byte_reader.h"
#include "base/result.h"
#include "capture/messages/decoder_state.h"
#include "combat/entity_id.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {
class DataStorage;
}

namespace ky::capture {

class KnownEntities;

// How a hit record is booked once it reached its end.
enum class HitBooking : std::uint8_t {
    Damage, // a hit: a stagger note (unless a band code) and a damage event
    SelfHit, // attacker = target: a heal when above 1 on a player
    Resource, // a skill that only restores a resource: nothing
};

// The figures of one hit as the store books them.
struct HitFigures {
    std::uint32_t amount { 0 }; // the main hit
    std::uint32_t skill_code { 0 }; // canonical, or the bundle's skill when it stood in
    std::uint32_t result_code { 0 };
    std::uint32_t multi_hits { 0 };
    std::uint32_t multi_hit_damage { 0 };
    std::uint32_t trailer_value { 0 };
    std::array<bool, 5> specs {};
    std::vector<std::uint8_t> flags;
};

// What one record of a 04 38 message asks of the store, in the order the store
// hears it. A record may ask something and still end the message (`stop`): the
// store keeps what came before, and no later record of the message is read.
struct HitOutcome {
    combat::EntityId target { 0 };
    combat::EntityId attacker { 0 };
    std::uint32_t code { 0 }; // the record's skill code, normalised
    bool band { false }; // a code of 1,000,000..9,999,999: an NPC's skill on a player
    // Records of kind 0 confirm the attacker's stagger entry.
    bool confirm_stagger_entry { false };
    // Records without an amount: a miss (0) or a resist (1) of the canonical code.
    std::optional<int> target_event;
    // A lead value of 1,000..200,000 tags the attacker.
    std::optional<std::int32_t> entity_tag;
    std::optional<HitBooking> booking;
    HitFigures figures;
    // The bundle's pending skill stood in for the placeholder skill: it is used up.
    bool used_pending_skill { false };
    // Why the message ends with this record; empty when the record was decoded and
    // the next one may follow.
    std::string_view stop;
};

// What a record is read with besides its bytes.
struct HitInput {
    // The record was found inside another message: stricter checks apply.
    bool embedded { false };
    std::optional<PendingSkill> pending_skill;
};

// Reads one hit record from `reader` (positioned at the record's target field)
// and leaves the reader after it. Pure: asks `known` only, writes nothing. Fails
// with the record's rejection name (hit_truncated, hit_unknown_target,
// hit_bad_kind, hit_unknown_attacker, hit_bad_skill, hit_band_code_not_npc,
// hit_band_code_without_amount, hit_self_without_amount, hit_embedded_without_amount,
// hit_bad_result) when the record asks nothing of the store; a record that asks
// something and still ends the message says why in `stop` (hit_event_ends_message
// after a miss or resist, hit_bad_result, hit_self_without_amount and
// hit_embedded_without_amount after a stagger entry; after a tag:
// hit_amount_too_large, hit_amount_overflow, hit_embedded_self,
// hit_embedded_bad_result, hit_embedded_zero_amount, hit_embedded_unknown_skill).
Result<HitOutcome> decode_hit(ByteReader& reader, KnownEntities const& known, HitInput const& input);

// The one place a hit record writes to the store: the stagger entry, the target
// event, the tag, then the booking (heal or damage event at `context.time_ms`).
// Clears the pending skill the record used.
void apply_hit(HitOutcome const& outcome, Context& context, combat::DataStorage& store);

// How a message fared with the hit decoder: decoded when at least one record,
// its own or an embedded one, reached its end; else the name of why not (a
// record's, or hit_no_opcode, hit_not_found, hit_empty for the message itself).
struct HitMessageResult {
    bool decoded { false };
    // Lives as long as the program (a literal or a name kept for good), so the
    // kind table counts it without copying text.
    std::string_view rejection;
};

// The hit decoder over one whole message (from its length prefix on): the records
// of a 04 38 message, or the 04 38 records embedded in any other message of 6
// bytes or more. Decodes and applies record by record, so a record sees what the
// ones before it booked. Capture dispatcher's thread.
HitMessageResult decode_and_apply_hits(std::span<const std::uint8_t> message, Context& context, combat::DataStorage& store);

}
