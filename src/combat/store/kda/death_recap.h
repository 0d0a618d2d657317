#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::combat {

class DeathRecapStore;

// The killer as the kill record of the local player's death names it.
struct KillerInfo {
    std::string name;
    std::optional<std::string> legion;
    EntityId entity { 0 };
    std::uint16_t server { 0 };
};

struct DeathRecapKiller {
    std::string name;
    std::uint16_t server_id { 0 };
    std::optional<std::string> legion;
    std::optional<std::string> class_key; // "class": the Job key
    std::optional<std::uint32_t> level;
    std::optional<std::uint32_t> gear_score;
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint8_t> abyss_grade;

    bool operator==(DeathRecapKiller const&) const = default;
};

// One skill of the killer's last run: its summed damage and hits.
struct DeathRecapSkill {
    std::uint32_t id { 0 };
    std::optional<std::string> name; // filled by whoever has the skill names
    std::int64_t damage { 0 };
    std::uint32_t hits { 0 };

    bool operator==(DeathRecapSkill const&) const = default;
};

// Another player who hit the local player in the run up to its death.
struct DeathRecapAssist {
    std::optional<std::string> name;
    std::optional<std::string> legion;
    std::optional<std::uint16_t> server_id;
    std::optional<std::string> class_key;
    std::optional<std::uint32_t> level;
    std::optional<std::uint32_t> gear_score;
    std::optional<std::uint64_t> combat_power;
    std::optional<std::uint8_t> abyss_grade;
    std::int64_t damage { 0 };
    std::uint32_t hits { 0 };

    bool operator==(DeathRecapAssist const&) const = default;
};

// How the local player was killed by another player: the killer, its damage
// and skills in the run of hits that led to the death, and who else helped.
struct DeathRecap {
    static constexpr std::size_t ASSIST_LIMIT = 10;
    // Two reports of one death by one killer come within this span.
    static constexpr std::int64_t REPEAT_MS = 10'000;
    // The shortest duration a run's rate is taken over.
    static constexpr std::int64_t MIN_DPS_SPAN_MS = 1'000;

    std::int64_t at { 0 };
    DeathRecapKiller killer;
    std::int64_t damage { 0 };
    std::uint32_t hits { 0 };
    std::optional<std::int64_t> duration_ms; // none for an empty run
    std::optional<std::int64_t> dps; // none for an empty run
    std::vector<DeathRecapSkill> skills; // by damage, highest first
    std::vector<DeathRecapAssist> assists; // by damage, highest first; at most ASSIST_LIMIT

    bool operator==(DeathRecap const&) const = default;

    // Builds the recap of a death at `at` from the samples the store holds, and
    // empties them. Nothing when the same killer's recap was built less than
    // REPEAT_MS before or after (the samples stay then). Attackers whose
    // profile names a member of the party are never assists. Call under the
    // store's mutex.
    static std::optional<DeathRecap> from_samples(DeathRecapStore& store, KillerInfo const& killer, std::int64_t at, HashSet<std::string> const& party_names);
};

}
