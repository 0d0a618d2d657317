#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/entity_id.h"
#include "combat/store/character/flight_power.h"

#include <cstdint>
#include <vector>

namespace ky::capture {

// The stat values of an entity (00 8D), in two forms the game mixes: the flight
// power (current and maximum among up to 14 stat entries) and the life values.
// One message may carry both, so both rows read every 00 8D. The decoders are
// pure over one whole message (length prefix of 1 to 5 bytes); the row steps run
// on the capture dispatcher's thread.

// Flight-power form: the entity varint (1..9,999,999), a form byte k (1..3), a
// count n (1..14) and n entries of a stat id (1..14) and a value (u32). Id 6 is
// the current flight power, id 13 the maximum; the last of a repeated id counts.
// Form 1 ends after the entries. A message with neither id is not this form.
Result<combat::FlightPowerReport> decode_flight_power(Message const& message);

// One life value of an entity: a current value, or a maximum.
struct LifeValue {
    combat::EntityId entity { 0 };
    std::int32_t value { 0 }; // the wire's low 32 bits; 2^31 and more arrive negative
    bool is_max { false };

    bool operator==(LifeValue const&) const = default;
};

// Life form: the entity varint, a form byte (3: a flight-power block of a count
// of 1..14 and that many 5-byte entries follows and is skipped; 2: nothing), a
// count c of 1..4 and exactly c entries of 9 bytes to the end: a kind (0 current,
// 7 maximum, which is never 0) and a u64 whose top 32 bits are 0.
Result<std::vector<LifeValue>> decode_life_values(Message const& message);

// The report goes to the flight-power side store with the packet's time.
Result<void> decode_and_apply_flight_power(Message const& message, Context& context, combat::DataStorage& store);
// Each life value goes to the HP topic, which drops negative ones.
Result<void> decode_and_apply_life_values(Message const& message, Context& context, combat::DataStorage& store);

}
