/*
 * Books combat events into nested records: target, then attacker, then skill. update_target is the
 * path for damage; it opens or restarts the target's segment before adding the hit at all three
 * levels. Damage-over-time ticks on dummies wait in a buffer until a direct hit of the same pair
 * sends them down that path. Heals live in a separate map by healer, which clear_trash leaves
 * alone and clear_fight empties. The remaining functions look up, copy or prune what was booked.
 */
#include "combat/store/targets/targets.h"

#include "combat/store/entities/entities.h"
#include "data_files/job.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

namespace {

constexpr std::int64_t IDLE_GAP_MS = 30'000;

SkillEntry fresh_skill(std::uint32_t skill, bool is_dot)
{
    SkillEntry entry;
    entry.skill = skill;
    entry.is_dot = is_dot;
    return entry;
}

// Starts the record's current segment at `now`, or restarts it after an idle gap.
void open_segment(TargetRecord& record, EntityId target, std::int64_t now, bool created)
{
    if (created) {
        record.target = target;
        record.first_ms = now;
        record.last_ms = now;
    } else if (record.last_ms > 0 && saturating_sub(now, record.last_ms) > IDLE_GAP_MS) {
        // The gap must exceed the limit: 30,000 ms continues the segment, 30,001 ms restarts it.
        // The record stays in the map, but its actors and total go together, since the total is
        // the sum of the hits booked under them.
        KY_INFO("Idle reset: target {} — gap {}ms", target, saturating_sub(now, record.last_ms));
        record.actors.clear();
        record.total = 0;
        record.first_ms = now;
        record.last_ms = now;
        record.last_seq = -1;
    } else {
        // Events may arrive out of order, so an older one moves the start back and never pulls the
        // end back.
        record.first_ms = std::min(record.first_ms, now);
        record.last_ms = std::max(record.last_ms, now);
    }
}

// Every occurrence of a flag code counts, except back (0), critical (1) and
// front (6), which count once per hit. One pass over the flags.
void count_flags(SkillEntry& skill, std::vector<std::uint8_t> const& flags)
{
    // These three are gathered as booleans so repeats collapse: the codes 0, 0, 3, 3 add one back
    // hit but two parries.
    bool back = false;
    bool crit = false;
    bool front = false;
    for (std::uint8_t code : flags) {
        switch (code) {
        case 0:
            back = true;
            break;
        case 1:
            crit = true;
            break;
        case 2:
            skill.shield_block += 1;
            break;
        case 3:
            skill.parry += 1;
            break;
        case 4:
            skill.perfect += 1;
            break;
        case 5:
            skill.double_hit += 1;
            break;
        case 6:
            front = true;
            break;
        case 7:
            skill.iron_wall += 1;
            break;
        case 8:
            skill.regeneration += 1;
            break;
        case 9:
            skill.perfect_block += 1;
            break;
        default:
            break;
        }
    }
    skill.back += back ? 1 : 0;
    skill.crit += crit ? 1 : 0;
    skill.front += front ? 1 : 0;
}

void add_to_skill(SkillEntry& skill, DamageEvent const& event, std::int32_t amount)
{
    skill.total = saturating_add(skill.total, amount);
    skill.count += 1;
    // The smallest and largest hit leave out the multi-hit part that the total includes: a hit of
    // 100 with 50 multi-hit damage adds 150 to the total, while min and max see 100.
    auto const main_hit = static_cast<std::int32_t>(event.amount);
    skill.min = std::min(skill.min, main_hit);
    skill.max = std::max(skill.max, main_hit);
    count_flags(skill, event.flags);
    if (event.multi_hits > 0) {
        skill.multi_count += 1;
        skill.multi_damage = saturating_add(skill.multi_damage, event.multi_hit_damage);
        skill.multi_parts = saturating_add(skill.multi_parts, event.multi_hits);
    }
    skill.regen = saturating_add(skill.regen, event.trailer_value);
    skill.hit_times.push_back(event.time_ms);
    // A spec seen on one hit stays set for the entry, whatever later hits carry.
    for (std::size_t i = 0; i < skill.specs.size(); ++i)
        skill.specs[i] = skill.specs[i] || event.specs[i];
}

}

void TargetsState::update_target(DamageEvent const& event)
{
    std::int64_t const now = event.time_ms;
    // The two parts are added in 64 bits, so the sum is capped at the 32-bit maximum instead of
    // wrapping.
    auto const amount = static_cast<std::int32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(event.amount) + event.multi_hit_damage, std::numeric_limits<std::int32_t>::max()));

    // Each map is searched once: the entry found or made is updated in place.
    auto [found, created] = records.try_emplace(event.target_id);
    TargetRecord& record = found->second;
    open_segment(record, event.target_id, now, created);
    record.total += amount;
    record.last_seq = static_cast<std::int64_t>(event.seq);

    auto [actor_it, actor_created] = record.actors.try_emplace(event.attacker_id);
    ActorEntry& actor = actor_it->second;
    if (actor_created)
        actor.actor = event.attacker_id;
    actor.total += amount;
    actor.last_ms = std::max(actor.last_ms, now);
    // The class is derived from skill codes until one yields a class, and is then kept.
    if (actor.class_index == NO_CLASS)
        actor.class_index = data_files::job_index_of_skill_code(event.skill_code);
    if (event.trailer_value > 0)
        actor.regen_total += event.trailer_value;

    // The key includes the tick flag, so the direct hits and the ticks of one skill have separate
    // entries.
    auto [skill_it, skill_created] = actor.skills.try_emplace(SkillKey { event.skill_code, event.is_dot });
    if (skill_created)
        skill_it->second = fresh_skill(event.skill_code, event.is_dot);
    add_to_skill(skill_it->second, event, amount);
}

// The pointer leads into records, so it must not be used after that entry is erased or the records
// are cleared. A hint without an entry for the player falls through to the full search.
ActorEntry* TargetsState::select_actor_entry(EntityId player, std::optional<EntityId> hint)
{
    if (hint) {
        auto found = records.find(*hint);
        if (found != records.end()) {
            auto actor = found->second.actors.find(player);
            if (actor != found->second.actors.end())
                return &actor->second;
        }
    }
    ActorEntry* best = nullptr;
    std::int32_t best_target = 0;
    for (auto& [target, record] : records) {
        auto actor = record.actors.find(player);
        if (actor == record.actors.end())
            continue;
        // The tie-break on the id makes the choice independent of the map's iteration order.
        auto signed_target = static_cast<std::int32_t>(target);
        if (best == nullptr || actor->second.last_ms > best->last_ms
            || (actor->second.last_ms == best->last_ms && signed_target < best_target)) {
            best = &actor->second;
            best_target = signed_target;
        }
    }
    return best;
}

void TargetsState::add_heal(EntityId healer, SkillKey key, std::int64_t at, std::int64_t amount)
{
    auto [record, created] = heals.try_emplace(healer);
    if (created)
        record->second.actor = healer;
    HealSkillEntry& entry = record->second.skills[key];
    entry.total += amount;
    entry.count += 1;
    entry.hits.push_back(HealHit { at, amount });
}

void TargetsState::move_heal_record(EntityId from, EntityId to)
{
    // The source is taken out of the map before the destination is looked up. If both ids are
    // equal, a new record is made and filled from the old one, so nothing is counted twice.
    auto node = heals.extract(from);
    if (node.empty())
        return;
    auto [into, created] = heals.try_emplace(to);
    if (created)
        into->second.actor = to;
    for (auto& [key, skill] : node.mapped().skills) {
        HealSkillEntry& target = into->second.skills[key];
        // Moved hits go behind the existing ones, so the list need not be in time order
        // afterwards.
        target.hits.append(skill.hits);
        target.total += skill.total;
        target.count += skill.count;
    }
}

bool TargetsState::count_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind)
{
    auto record = records.find(target);
    if (record == records.end())
        return false;
    auto actor = record->second.actors.find(attacker);
    if (actor == record->second.actors.end())
        return false;
    // Misses and resists go to the direct-hit entry, which may be created here for a skill that
    // has not yet done damage. Neither the hit count nor the segment times change.
    auto [entry, created] = actor->second.skills.try_emplace(SkillKey { skill, false });
    if (created)
        entry->second.skill = skill;
    if (kind == 0)
        entry->second.miss += 1;
    else
        entry->second.resist += 1;
    return true;
}

bool TargetsState::park_dummy_tick(DamageEvent const& event, std::int64_t max_age_ms)
{
    std::pair<EntityId, EntityId> key { event.target_id, event.attacker_id };
    if (event.is_dot) {
        auto& parked = dummy_dot_buffer[key];
        // At the limit the front tick, the earliest to arrive, makes room for the new one.
        if (parked.size() >= PARKED_TICK_LIMIT)
            parked.erase(parked.begin());
        parked.push_back(event);
        return true;
    }
    if (dummy_dot_buffer.empty())
        return false;
    // Extracting removes the pair's whole list, so ticks that are too old are dropped, not kept
    // for a later hit. With a maximum age of 5,000 and a hit at 20,000, a tick at 15,000 is booked
    // and one at 14,999 is lost.
    auto node = dummy_dot_buffer.extract(key);
    if (!node.empty()) {
        for (DamageEvent const& tick : node.mapped()) {
            if (saturating_sub(event.time_ms, tick.time_ms) <= max_age_ms)
                update_target(tick);
        }
    }
    // The direct hit itself has not been booked here; false leaves that to the caller.
    return false;
}

void TargetsState::clear_trash()
{
    records.clear();
    dummy_dot_buffer.clear();
    killed.clear();
}

void TargetsState::clear_fight()
{
    records.clear();
    heals.clear();
    dummy_dot_buffer.clear();
    player_hit_targets.clear();
    killed.clear();
    boss_encounter = false;
}

TargetTotalsMap TargetsState::totals() const
{
    TargetTotalsMap copy;
    copy.reserve(records.size());
    for (auto const& [id, record] : records) {
        TargetTotals& totals = copy[id];
        totals.target = record.target;
        totals.total = record.total;
        totals.first_ms = record.first_ms;
        totals.last_ms = record.last_ms;
        totals.actors.reserve(record.actors.size());
        for (auto const& [actor_id, actor] : record.actors)
            totals.actors.push_back({ actor_id, actor.total, actor.received_total, actor.last_ms, actor.class_index });
    }
    return copy;
}

std::optional<TargetRecord> TargetsState::copy_record(EntityId target, bool with_hit_times) const
{
    auto found = records.find(target);
    if (found == records.end())
        return std::nullopt;
    if (with_hit_times)
        return found->second;
    return found->second.copy_without_hit_times();
}

bool TargetsState::has_entity(EntityId entity) const
{
    if (records.contains(entity))
        return true;
    return std::any_of(records.begin(), records.end(), [&](auto const& record) { return record.second.actors.contains(entity); });
}

void purge_player_rows(TargetsState& targets, EntitiesState const& entities)
{
    // Pairs are collected first because erasing while iterating would invalidate the loops. Both
    // ids are resolved to their root owner, so a player's summon counts as that player.
    std::vector<std::pair<EntityId, EntityId>> collected;
    for (auto const& [target, record] : targets.records) {
        if (!entities.player_entities.contains(entities.root(target)))
            continue;
        for (auto const& [actor, entry] : record.actors) {
            if (entities.player_entities.contains(entities.root(actor)))
                collected.emplace_back(target, actor);
        }
    }
    for (auto const& [target, actor] : collected) {
        auto record = targets.records.find(target);
        if (record == targets.records.end())
            continue;
        auto entry = record->second.actors.find(actor);
        if (entry == record->second.actors.end())
            continue;
        // Subtracting the entry's share keeps the record's total equal to what its remaining
        // actors dealt.
        record->second.total -= entry->second.total;
        record->second.actors.erase(entry);
        if (record->second.actors.empty())
            targets.records.erase(record);
    }
}

}
