#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/packed_hits.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace ky::combat {

// Adds to an i32 figure, holding at the i32 bounds instead of wrapping.
std::int32_t saturating_add(std::int32_t figure, std::int64_t amount);

// a - b for times and durations, holding at the i64 bounds: record times can
// come from a packet log, so they are not trusted to be sane.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
// a + b, holding at the i64 bounds.
std::int64_t saturating_sum(std::int64_t a, std::int64_t b);
// |a - b| < limit, without overflow at any two times.
bool times_closer_than(std::int64_t a, std::int64_t b, std::int64_t limit);

// Hits a player received, by how they were blocked: shield blocks, perfect
// blocks, parries, perfect parries, iron walls.
struct ReceivedHitCounts {
    std::uint32_t shield_block { 0 };
    std::uint32_t perfect_block { 0 };
    std::uint32_t parry { 0 };
    std::uint32_t perfect_parry { 0 };
    std::uint32_t iron_wall { 0 };

    bool operator==(ReceivedHitCounts const&) const = default;
};

// One skill of one attacker on one target.
struct SkillEntry {
    std::uint32_t skill { 0 };
    bool is_dot { false };
    HitTimes hit_times;
    std::uint32_t count { 0 };
    std::int32_t total { 0 };
    std::int32_t min { std::numeric_limits<std::int32_t>::max() };
    std::int32_t max { 0 };
    std::uint32_t crit { 0 };
    std::uint32_t back { 0 };
    std::uint32_t front { 0 };
    std::uint32_t shield_block { 0 };
    std::uint32_t parry { 0 };
    std::uint32_t perfect { 0 };
    std::uint32_t double_hit { 0 }; // "double"
    std::uint32_t iron_wall { 0 };
    std::uint32_t regeneration { 0 };
    std::uint32_t perfect_block { 0 };
    std::uint32_t miss { 0 };
    std::uint32_t resist { 0 };
    std::uint32_t multi_count { 0 };
    std::int32_t multi_damage { 0 };
    std::int32_t multi_parts { 0 };
    std::int32_t regen { 0 };
    std::array<bool, 5> specs {};

    // Every figure but the hit-time list, which is left empty.
    SkillEntry copy_without_hit_times() const;

    bool operator==(SkillEntry const&) const = default;
};

using SkillKey = std::pair<std::uint32_t, bool>; // (skill code, is_dot)

constexpr std::uint8_t NO_CLASS = 255;

// One attacker on one target.
struct ActorEntry {
    EntityId actor { 0 };
    HashMap<SkillKey, SkillEntry> skills;
    std::int64_t total { 0 };
    std::int64_t heal_given { 0 };
    std::int64_t regen_total { 0 };
    std::int64_t received_total { 0 };
    std::int64_t last_ms { 0 };
    std::uint32_t received_count { 0 };
    ReceivedHitCounts received;
    std::uint8_t class_index { NO_CLASS }; // "class"

    // Every figure but the skill entries, which are left empty.
    ActorEntry copy_without_skills() const;
    // Folds `from` into `into`: sums add, skill entries merge by key, hit times stay sorted.
    static void merge(ActorEntry& into, ActorEntry&& from);
};

// Everyone who hit one entity during its current segment of fighting.
struct TargetRecord {
    EntityId target { 0 };
    HashMap<EntityId, ActorEntry> actors;
    std::int64_t total { 0 };
    std::int64_t first_ms { 0 };
    std::int64_t last_ms { 0 };
    std::int64_t last_seq { -1 };

    // Every figure but the skills' hit lists, which only the full details show; built
    // without them rather than copied and cleared.
    TargetRecord copy_without_hit_times() const;
};

struct HealSkillEntry {
    HealHits hits;
    std::int64_t total { 0 };
    std::uint32_t count { 0 };
};

struct HealRecord {
    EntityId actor { 0 };
    HashMap<SkillKey, HealSkillEntry> skills;
};

// One floating damage number waiting for the damage-numbers window.
struct DamageHit {
    std::int64_t at { 0 };
    std::uint64_t damage { 0 };
    std::uint32_t skill { 0 };
    std::uint32_t hits { 1 };
    EntityId target { 0 };
    bool crit { false };
    bool back { false };
    bool front { false };
    bool perfect { false };
    bool double_hit { false }; // "double"
    bool dot { false };
    bool heal { false };
    bool incoming { false };
    bool item { false };

    bool operator==(DamageHit const&) const = default;
};

}
