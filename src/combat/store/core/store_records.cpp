/*
 * Does the arithmetic, copying and merging behind the combat records, which nest from target to
 * attacker to skill. The saturating helpers stop at the bounds of their type, so extreme times
 * cannot wrap round. The light copy of a target follows the nesting: each attacker is copied
 * without skills, then its skills are added without hit times. Merging attackers works on the same
 * skill map, by key.
 */
#include "combat/store/core/store_records.h"

#include <algorithm>

namespace ky::combat {

std::int32_t saturating_add(std::int32_t figure, std::int64_t amount)
{
    // Widened before adding: 2,147,483,000 plus 1,000 is 2,147,484,000 in 64 bits, which the clamp
    // brings down to 2,147,483,647.
    std::int64_t sum = static_cast<std::int64_t>(figure) + amount;
    sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(sum);
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result))
        return result;
    // Only a negative b can push a - b past the upper bound, so its sign picks the bound: the
    // largest i64 minus -1 stays at the largest.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sum(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (!__builtin_add_overflow(a, b, &result))
        return result;
    // The signs are the reverse of the subtraction: a positive b can only overflow upwards.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool times_closer_than(std::int64_t a, std::int64_t b, std::int64_t limit)
{
    // Taking the smaller from the larger in unsigned arithmetic gives the exact distance, even
    // between the lowest and highest i64, where a signed result would overflow.
    std::uint64_t const distance = a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                          : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    // The sign test must stay, because a limit of -1 cast to unsigned would exceed nearly every
    // distance. The comparison is strict: 100 and 150 with a limit of 50 give false.
    return limit > 0 && distance < static_cast<std::uint64_t>(limit);
}

// Copies field by field, so a new field of SkillEntry has to be added here or the copy keeps its
// default.
SkillEntry SkillEntry::copy_without_hit_times() const
{
    SkillEntry copy;
    copy.skill = skill;
    copy.is_dot = is_dot;
    copy.count = count;
    copy.total = total;
    copy.min = min;
    copy.max = max;
    copy.crit = crit;
    copy.back = back;
    copy.front = front;
    copy.shield_block = shield_block;
    copy.parry = parry;
    copy.perfect = perfect;
    copy.double_hit = double_hit;
    copy.iron_wall = iron_wall;
    copy.regeneration = regeneration;
    copy.perfect_block = perfect_block;
    copy.miss = miss;
    copy.resist = resist;
    copy.multi_count = multi_count;
    copy.multi_damage = multi_damage;
    copy.multi_parts = multi_parts;
    copy.regen = regen;
    copy.specs = specs;
    return copy;
}

TargetRecord TargetRecord::copy_without_hit_times() const
{
    TargetRecord copy;
    copy.target = target;
    copy.total = total;
    copy.first_ms = first_ms;
    copy.last_ms = last_ms;
    copy.last_seq = last_seq;
    copy.actors.reserve(actors.size());
    for (auto const& [id, actor] : actors) {
        // The entry comes back with an empty skill map, which the loop below fills with the light
        // skill copies.
        ActorEntry entry = actor.copy_without_skills();
        entry.skills.reserve(actor.skills.size());
        for (auto const& [key, skill] : actor.skills)
            entry.skills.emplace(key, skill.copy_without_hit_times());
        copy.actors.emplace(id, std::move(entry));
    }
    return copy;
}

ActorEntry ActorEntry::copy_without_skills() const
{
    ActorEntry copy;
    copy.actor = actor;
    copy.total = total;
    copy.heal_given = heal_given;
    copy.regen_total = regen_total;
    copy.received_total = received_total;
    copy.last_ms = last_ms;
    copy.received_count = received_count;
    copy.received = received;
    copy.class_index = class_index;
    return copy;
}

// `into` keeps its own actor id. Skills are moved out of `from`, so its entries must not be read
// afterwards.
void ActorEntry::merge(ActorEntry& into, ActorEntry&& from)
{
    into.total += from.total;
    into.heal_given += from.heal_given;
    into.regen_total += from.regen_total;
    into.received_total += from.received_total;
    into.received_count += from.received_count;
    into.received.shield_block += from.received.shield_block;
    into.received.perfect_block += from.received.perfect_block;
    into.received.parry += from.received.parry;
    into.received.perfect_parry += from.received.perfect_parry;
    into.received.iron_wall += from.received.iron_wall;
    into.last_ms = std::max(into.last_ms, from.last_ms);
    // A class already known in `into` wins; the other one only fills a gap.
    if (into.class_index == NO_CLASS)
        into.class_index = from.class_index;

    for (auto& [key, skill] : from.skills) {
        auto found = into.skills.find(key);
        if (found == into.skills.end()) {
            // No entry to add to, so the whole skill moves over with its hit times.
            into.skills.emplace(key, std::move(skill));
            continue;
        }
        SkillEntry& target = found->second;
        target.count += skill.count;
        target.crit += skill.crit;
        target.back += skill.back;
        target.front += skill.front;
        target.shield_block += skill.shield_block;
        target.parry += skill.parry;
        target.perfect += skill.perfect;
        target.double_hit += skill.double_hit;
        target.iron_wall += skill.iron_wall;
        target.regeneration += skill.regeneration;
        target.perfect_block += skill.perfect_block;
        target.miss += skill.miss;
        target.resist += skill.resist;
        target.multi_count += skill.multi_count;
        target.multi_parts += skill.multi_parts;
        target.total = saturating_add(target.total, skill.total);
        target.multi_damage = saturating_add(target.multi_damage, skill.multi_damage);
        target.regen = saturating_add(target.regen, skill.regen);
        // An entry without hits has the largest i32 as its min, so it cannot lower the result.
        target.min = std::min(target.min, skill.min);
        target.max = std::max(target.max, skill.max);
        // The packed list is unpacked, extended, sorted and packed anew: 10, 30 joined with 20
        // becomes 10, 20, 30.
        std::vector<std::int64_t> times = target.hit_times.to_vector();
        times.insert(times.end(), skill.hit_times.begin(), skill.hit_times.end());
        std::sort(times.begin(), times.end());
        target.hit_times = HitTimes(times.begin(), times.end());
    }
}

}
