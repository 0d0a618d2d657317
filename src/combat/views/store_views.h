#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/store_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

// What the meter needs of one attacker on one target: its sums, without the
// skill entries and their hit lists, so that a copy of every target stays cheap
// enough to take under the read lock on every update.
struct ActorTotals {
    EntityId actor { 0 };
    std::int64_t total { 0 };
    std::int64_t received_total { 0 };
    std::int64_t last_ms { 0 };
    std::uint8_t class_index { NO_CLASS };
};

// The sums of one target record (see TargetRecord).
struct TargetTotals {
    EntityId target { 0 };
    std::int64_t total { 0 };
    std::int64_t first_ms { 0 };
    std::int64_t last_ms { 0 };
    std::vector<ActorTotals> actors; // in the record's map order
};

using TargetTotalsMap = HashMap<EntityId, TargetTotals>;

// One row of the plugin feed's life list.
struct LifeRow {
    std::optional<std::string> name;
    EntityId entity { 0 };
    std::uint8_t class_index { NO_CLASS };
};

struct LocalLife {
    std::int32_t life { 0 };
    std::optional<std::int32_t> max;
};

// The local player's combat power when one is known (above 0).
struct LocalProfile {
    bool known { false };
    std::int64_t combat_power { 0 };
};

// The counters the pages compare to notice a party, zone or instance change.
struct PageGenerations {
    std::uint64_t party { 0 };
    std::uint64_t zone { 0 };
    std::uint64_t instance { 0 };
};

// The cache keys of the meter.
struct MeterKeys {
    std::uint64_t generation { 0 };
    std::uint64_t combat_resets { 0 };
    bool party_recent { false };
};

}
