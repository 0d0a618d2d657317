#pragma once

// The reply of the details window's first question: every target the store holds, with the
// damage each actor dealt to it, and the actors' summaries across all targets. Only ever
// written, as a command reply.

#include "base/hash_map.h"
#include "combat/records/actor_summary.h"
#include "json/record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ky::combat {

struct TargetSummary {
    std::int32_t target_id { 0 };
    std::string target_name; // "" when the target has no name
    std::int64_t max_hp { 0 }; // 0 when unknown
    std::int64_t battle_time { 0 }; // ms
    std::int64_t last_damage_time { 0 }; // Unix ms
    std::int64_t total_damage { 0 };
    HashMap<std::int32_t, std::int64_t> actor_damage; // representative actor id -> damage

    bool operator==(TargetSummary const&) const = default;
};

struct DetailsContext {
    std::int32_t current_target_id { 0 };
    std::vector<TargetSummary> targets;
    std::vector<DetailsActorSummary> actors;

    bool operator==(DetailsContext const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<combat::TargetSummary> {
    using T = combat::TargetSummary;
    static constexpr std::string_view name = "TargetSummary";
    static constexpr std::tuple fields {
        field<&T::target_id>("targetId", Missing::Required),
        field<&T::target_name>("targetName", Missing::Required),
        field<&T::max_hp>("maxHp", Missing::Required),
        field<&T::battle_time>("battleTime", Missing::Required),
        field<&T::last_damage_time>("lastDamageTime", Missing::Required),
        field<&T::total_damage>("totalDamage", Missing::Required),
        field<&T::actor_damage>("actorDamage", Missing::Required),
    };
};

template<>
struct RecordInfo<combat::DetailsContext> {
    using C = combat::DetailsContext;
    static constexpr std::string_view name = "DetailsContext";
    static constexpr std::tuple fields {
        field<&C::current_target_id>("currentTargetId", Missing::Required),
        field<&C::targets>("targets", Missing::Required),
        field<&C::actors>("actors", Missing::Required),
    };
};

}
