/*
 * Books damage hits into nested rows of target, actor and skill, and keeps those rows consistent
 * as summon ownership changes. Hits are stored under the raw attacker id; ownership is resolved
 * through `owners` when it is needed. Binding a summon to a new owner first folds its earlier
 * figures into the previous owner's root, then stores the link and drops rows where both sides now
 * resolve to players. The remaining functions pick an actor's entry, move heal records and empty
 * the training rows.
 */
#include "combat/store/storage_state.h"

#include "combat/store/data_storage.h"
#include "data_files/job.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

namespace {

// Ids are judged as signed 32-bit values, so 0 and ids with the top bit set both fail.
bool positive(EntityId id) { return static_cast<std::int32_t>(id) > 0; }

SkillEntry fresh_skill(std::uint32_t skill, bool is_dot)
{
    SkillEntry entry;
    entry.skill = skill;
    entry.is_dot = is_dot;
    return entry;
}

}

std::optional<EntityId> StorageState::local_player() const
{
    // Zero passes this range check; just an unset, negative or too large value yields no player.
    if (!local_entity || *local_entity < 0 || *local_entity > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<EntityId>(*local_entity);
}

EntityId StorageState::root(EntityId entity) const { return combat::root_owner(entity, owners); }

void StorageState::update_target(DamageEvent const& event)
{
    EntityId const t = event.target_id;
    std::int64_t const now = event.time_ms;
    // The sum is formed in 64 bits and capped at the i32 maximum, so a huge hit saturates instead
    // of wrapping negative.
    std::int32_t const amount = static_cast<std::int32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(event.amount) + event.multi_hit_damage, std::numeric_limits<std::int32_t>::max()));

    auto [found, created] = targets.try_emplace(t);
    TargetRecord& record = found->second;
    if (created) {
        record.target = t;
        record.first_ms = now;
        record.last_ms = now;
    } else if (record.last_ms > 0 && saturating_sub(now, record.last_ms) > 30'000) {
        // A gap above 30,000 ms starts the target afresh: with the last hit at 100,000, one at
        // 130,000 still continues the record and one at 130,001 clears it. The current hit is then
        // booked as the first of the new record.
        KY_INFO("Idle reset: target {} — gap {}ms", t, saturating_sub(now, record.last_ms));
        record.actors.clear();
        record.total = 0;
        record.first_ms = now;
        record.last_ms = now;
        record.last_seq = -1;
    } else {
        // Hits may arrive out of time order, so either end of the span can move.
        if (now < record.first_ms)
            record.first_ms = now;
        if (now > record.last_ms)
            record.last_ms = now;
    }
    record.total += amount;
    record.last_seq = static_cast<std::int64_t>(event.seq);

    auto [actor_it, actor_created] = record.actors.try_emplace(event.attacker_id);
    ActorEntry& actor = actor_it->second;
    if (actor_created)
        actor.actor = event.attacker_id;
    actor.total += amount;
    actor.last_ms = std::max(actor.last_ms, now);
    // The class is taken from skill codes until one yields a class, then kept.
    if (actor.class_index == NO_CLASS)
        actor.class_index = data_files::job_index_of_skill_code(event.skill_code);

    // Direct and damage-over-time hits of the same skill get separate entries.
    SkillKey key { event.skill_code, event.is_dot };
    auto [skill_it, skill_created] = actor.skills.try_emplace(key);
    SkillEntry& skill = skill_it->second;
    if (skill_created)
        skill = fresh_skill(event.skill_code, event.is_dot);
    skill.total = saturating_add(skill.total, amount);
    skill.count += 1;
    // The extremes see the main hit alone: an amount of 100 with 40 multi-hit damage adds 140 to
    // the totals but offers 100 to min and max.
    std::int32_t main_hit = static_cast<std::int32_t>(event.amount);
    skill.min = std::min(skill.min, main_hit);
    skill.max = std::max(skill.max, main_hit);
    if (event.has_flag(1))
        skill.crit += 1;
    if (event.has_flag(0))
        skill.back += 1;
    if (event.has_flag(6))
        skill.front += 1;
    for (std::uint8_t code : event.flags) {
        switch (code) {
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
    if (event.multi_hits > 0) {
        skill.multi_count += 1;
        skill.multi_damage = saturating_add(skill.multi_damage, event.multi_hit_damage);
        skill.multi_parts = saturating_add(skill.multi_parts, event.multi_hits);
    }
    skill.regen = saturating_add(skill.regen, event.trailer_value);
    if (event.trailer_value > 0)
        actor.regen_total += event.trailer_value;
    skill.hit_times.push_back(now);
    // A spec flag stays set once any hit of this skill carried it.
    for (std::size_t i = 0; i < skill.specs.size(); ++i)
        skill.specs[i] = skill.specs[i] || event.specs[i];
}

ActorEntry* StorageState::select_actor_entry(EntityId player, std::optional<EntityId> hint)
{
    // A hint that leads to no entry for this player falls through to the full search.
    if (hint) {
        auto found = targets.find(*hint);
        if (found != targets.end()) {
            auto actor = found->second.actors.find(player);
            if (actor != found->second.actors.end())
                return &actor->second;
        }
    }
    ActorEntry* best = nullptr;
    std::int32_t best_target = 0;
    for (auto& [target, record] : targets) {
        auto actor = record.actors.find(player);
        if (actor == record.actors.end())
            continue;
        auto signed_target = static_cast<std::int32_t>(target);
        // Equal times go to the smaller signed target id, so the choice does not depend on the
        // map's iteration order: with targets 7 and 9 both last hit at 5,000, 7 wins.
        if (best == nullptr || actor->second.last_ms > best->last_ms
            || (actor->second.last_ms == best->last_ms && signed_target < best_target)) {
            best = &actor->second;
            best_target = signed_target;
        }
    }
    return best;
}

bool StorageState::bind_owner(EntityId summon, EntityId owner)
{
    if (summon == owner || !positive(summon) || !positive(owner))
        return false;
    // A link to the same owner that lacks its mark in `linked_summons` goes on, so that the mark
    // gets added.
    auto existing = owners.find(summon);
    if (existing != owners.end() && existing->second == owner && linked_summons.contains(summon))
        return false;
    // Refuses a loop: if 5 already belongs to 3, binding 3 to 5 finds root(5) == 3 and stops.
    if (root(owner) == summon)
        return false;
    // This must run before the new link is stored, because the fold reads the old owner from
    // `owners`; otherwise damage dealt for the old owner would count for the new one. It also
    // erases the summon's marks, hence the insert after it.
    if (existing != owners.end() && existing->second != owner)
        fold_summon_into_owner(summon);
    linked_summons.insert(summon);
    player_entities.erase(summon);
    owners[summon] = owner;
    // The new link can turn an existing row into player on player, as both sides are judged by
    // their root.
    purge_player_rows();
    return true;
}

void StorageState::fold_summon_into_owner(EntityId entity)
{
    ended_summons.erase(entity);
    linked_summons.erase(entity);
    summon_entities.erase(entity);
    classes.erase(entity);
    player_hit_targets.erase(entity);

    auto link = owners.find(entity);
    // Without a link there is nobody to receive the figures, so just the marks above are cleared.
    if (link == owners.end())
        return;
    EntityId previous_owner = link->second;
    owners.erase(link);
    EntityId u = root(previous_owner);
    if (!positive(u) || u == entity)
        return;

    for (auto& [target, record] : targets) {
        auto actor = record.actors.find(entity);
        if (actor == record.actors.end())
            continue;
        // The entry is taken out before the owner's is created, so no iterator has to survive that
        // insertion. The target's total stays as it is, since the damage only changes hands within
        // the record.
        ActorEntry moved = std::move(actor->second);
        record.actors.erase(actor);
        auto [into, created] = record.actors.try_emplace(u);
        if (created)
            into->second.actor = u;
        ActorEntry::merge(into->second, std::move(moved));
    }
    move_heal_record(entity, u);

    // Keys are gathered first because moving the ticks inserts into and removes from the map being
    // walked.
    std::vector<std::pair<EntityId, EntityId>> parked;
    for (auto const& [key, ticks] : dummy_dot_buffer) {
        if (key.second == entity)
            parked.push_back(key);
    }
    for (auto const& key : parked) {
        auto node = dummy_dot_buffer.extract(key);
        auto& list = dummy_dot_buffer[{ key.first, u }];
        for (DamageEvent& tick : node.mapped()) {
            // The tick must name its new attacker, to match the key it is now parked under.
            tick.attacker_id = u;
            list.push_back(std::move(tick));
        }
        // The owner's own ticks and the summon's together keep the newest only.
        if (list.size() > PARKED_TICK_LIMIT)
            list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(PARKED_TICK_LIMIT));
    }
}

void StorageState::purge_player_rows()
{
    // Pairs are collected first, so nothing is erased from the maps while they are iterated.
    std::vector<std::pair<EntityId, EntityId>> collected;
    for (auto const& [target, record] : targets) {
        if (!player_entities.contains(root(target)))
            continue;
        for (auto const& [actor, entry] : record.actors) {
            if (player_entities.contains(root(actor)))
                collected.emplace_back(target, actor);
        }
    }
    for (auto const& [target, actor] : collected) {
        auto record = targets.find(target);
        if (record == targets.end())
            continue;
        auto entry = record->second.actors.find(actor);
        if (entry == record->second.actors.end())
            continue;
        // Keeps the target's total in step with its remaining actors: 500 made of 300 and 200
        // becomes 300 when the 200 goes. A target left without actors is removed too.
        record->second.total -= entry->second.total;
        record->second.actors.erase(entry);
        if (record->second.actors.empty())
            targets.erase(record);
    }
}

void StorageState::move_heal_record(EntityId from, EntityId to)
{
    // Extracting detaches the source record, so creating the destination cannot disturb it;
    // without a source record, no empty destination is created.
    auto node = heals.extract(from);
    if (node.empty())
        return;
    auto [into, created] = heals.try_emplace(to);
    if (created)
        into->second.actor = to;
    for (auto& [key, skill] : node.mapped().skills) {
        HealSkillEntry& target = into->second.skills[key];
        target.hits.insert(target.hits.end(), skill.hits.begin(), skill.hits.end());
        target.total += skill.total;
        target.count += skill.count;
    }
}

}

namespace ky::combat {

void StorageState::reset_train_rows()
{
    // Targets in `hp_restored` count as training too. Their parked ticks go along with the rows,
    // or ticks of the previous run would stay parked into the next.
    auto training = [&](EntityId target) { return dummies.contains(target) || hp_restored.contains(target); };
    std::erase_if(targets, [&](auto const& record) { return training(record.first); });
    std::erase_if(dummy_dot_buffer, [&](auto const& parked) { return training(parked.first.first); });
}

}
