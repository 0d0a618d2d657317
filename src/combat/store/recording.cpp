// Recording damage and heals: what one decoded hit means for the store.

#include "base/clock.h"
#include "combat/store/data_storage.h"
#include "data_files/job.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>

namespace ky::combat {

namespace {

bool in_band(std::uint32_t code, std::uint32_t low, std::uint32_t high) { return code >= low && code <= high; }

// Both fields are unsigned 32-bit, so each is widened before the addition: 3,000,000,000 plus
// 2,000,000,000 gives 5,000,000,000 here, where a 32-bit sum would wrap to 705,032,704 and slip
// past the range check.
std::int64_t hit_sum(DamageEvent const& event)
{
    return static_cast<std::int64_t>(event.amount) + static_cast<std::int64_t>(event.multi_hit_damage);
}

bool is_npc_skill(std::uint32_t skill) { return in_band(skill, 1'000'000, 9'999'999); }
bool is_class_skill(std::uint32_t skill) { return in_band(skill, 11'000'000, 19'999'999); }
// The 3,000,000 band also lies inside the NPC skill band, so the skill alone does not settle who
// used it. The damage path handles known mobs first and returns, and only then asks this question.
bool marks_player(std::uint32_t skill)
{
    return in_band(skill, 100'000, 199'999) || in_band(skill, 3'000'000, 3'999'999) || is_class_skill(skill);
}
bool is_item_heal(std::uint32_t skill) { return in_band(skill, 2'000'000, 2'999'999) || in_band(skill, 20'000'000, 29'999'999); }

// Parked ticks on a training dummy are bounded: the newest per (target,
// attacker) pair are kept (StorageState::PARKED_TICK_LIMIT), and ticks older
// than an idle gap are not replayed.
constexpr std::int64_t PARKED_TICK_MAX_AGE_MS = 30'000;

// The hit amount: the main hit plus its parts, summed in 64 bits. The
// decoders keep it inside the i32 range; record_damage refuses anything else.
std::int32_t hit_amount(DamageEvent const& event)
{
    return static_cast<std::int32_t>(std::min<std::int64_t>(hit_sum(event), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t hit_parts(DamageEvent const& event)
{
    // A count of 3 gives 4: the extra parts plus the main hit. A value that turns negative as a
    // signed number, such as 0xFFFFFFFF, counts as no extra parts and gives 1.
    return std::max<std::int32_t>(static_cast<std::int32_t>(event.multi_hits), 0) + 1;
}

}

void DataStorage::record_damage(DamageEvent event)
{
    std::unique_lock lock(m_lock);
    record_damage_locked(std::move(event));
}

// Expects the caller to hold m_lock for writing. The steps run in a fixed order and several of
// them end the hit, so moving one changes which events the later ones see: links, stale ticks, NPC
// hits and heals must all be gone before anything is booked as damage.
void DataStorage::record_damage_locked(DamageEvent&& event)
{
    // A hit whose parts add up past the i32 range is a misparse: booking it
    // would show as negative damage.
    if (hit_sum(event) > std::numeric_limits<std::int32_t>::max()) {
        KY_DEBUG("Hit dropped: amount {} with parts {} is out of range", event.amount, event.multi_hit_damage);
        return;
    }
    StorageState& state = m_state;
    EntityId const a = event.attacker_id;
    EntityId const t = event.target_id;
    std::uint32_t const s = event.skill_code;
    std::int64_t const now = event.time_ms;
    std::int32_t const amount = hit_amount(event);
    std::optional<EntityId> const local = state.local_player();

    // 1. Summon links announced through a skill band.
    bool const attacker_is_summon = in_band(s, 16'990'000, 16'999'999);
    // Both summon bands lie inside the class skill band. Returning after the link keeps these
    // events away from player marking and from being booked as hits.
    bool const target_is_summon = in_band(s, 16'770'000, 16'779'999);
    if (attacker_is_summon || target_is_summon) {
        EntityId summon = attacker_is_summon ? a : t;
        EntityId owner = attacker_is_summon ? t : a;
        state.ended_summons.erase(summon);
        // The generation rises only when bind_owner reports true, yet the event ends here either
        // way.
        if (state.bind_owner(summon, owner)) {
            KY_DEBUG("Summon {} linked to owner {} by skill {}", summon, owner, s);
            m_generation.fetch_add(1, std::memory_order_acq_rel);
        }
        return;
    }

    // 2. Ticks of a dismissed summon are dropped until it hits directly again.
    if (!event.is_dot)
        state.ended_summons.erase(a);
    else if (state.ended_summons.contains(a))
        return;

    // 3. Damage an NPC dealt to a player.
    if (state.mob_codes.contains(a) && !state.owners.contains(a) && is_npc_skill(s)) {
        EntityId p = state.root(t);
        // The number goes out before the player check, so the local player sees the hit even when
        // no entry is found to book it on.
        push_incoming_hit_locked(event, false);
        if (state.player_entities.contains(p)) {
            if (ActorEntry* entry = state.select_actor_entry(p, a)) {
                entry->received_total += amount;
                entry->received_count += 1;
                // Flag 9 only refines a block or a parry. A hit with flags 2 and 9 raises both
                // shield_block and perfect_block, while flag 9 alone raises no counter.
                bool perfect = event.has_flag(9);
                if (event.has_flag(2)) {
                    entry->received.shield_block += 1;
                    if (perfect)
                        entry->received.perfect_block += 1;
                }
                if (event.has_flag(3)) {
                    entry->received.parry += 1;
                    if (perfect)
                        entry->received.perfect_parry += 1;
                }
                if (event.has_flag(7))
                    entry->received.iron_wall += 1;
                m_generation.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        return;
    }

    // 4. Player detection by the skill's band.
    if (marks_player(s) && !state.linked_summons.contains(a) && !state.summon_entities.contains(a) && !state.owners.contains(a)) {
        // The insert reports true only the first time, so the purge runs once when an attacker
        // becomes a player and not on each of its later hits.
        if (state.player_entities.insert(a).second)
            state.purge_player_rows();
    }

    // 5. The local player's hits, and hits on the local player.
    if (local) {
        EntityId ra = state.root(a);
        EntityId rt = state.root(t);
        if (ra != *local && rt == *local && state.player_entities.contains(ra))
            m_death_recaps.with_lock([&](DeathRecapStore& recaps) { recaps.add_sample(ra, now, amount, s); });
        if (ra == *local && t != *local) {
            // An entity without a known nickname cannot be matched to the roster, so it counts as
            // an outsider and its hit is noted.
            EntityId n = rt;
            auto nickname = state.nicknames.find(n);
            bool party_member = nickname != state.nicknames.end() && state.roster.contains(nickname->second);
            if (!party_member)
                m_kda_log.with_lock([&](KdaTracker& kda) { kda.note_hit(n, now); });
        }
    }

    // 6. Events between two players are heals, never damage.
    {
        // Roots are compared rather than raw ids, so a summon's event on another player, or on its
        // own owner, is treated like one from the owner when that owner is a known player.
        EntityId ra = state.root(a);
        EntityId rt = state.root(t);
        if (state.player_entities.contains(ra) && state.player_entities.contains(rt)) {
            auto nickname = state.nicknames.find(ra);
            bool party = nickname != state.nicknames.end() && state.roster.contains(nickname->second);
            push_incoming_hit_locked(event, party);
            if (amount <= 0)
                return;
            if (ActorEntry* entry = state.select_actor_entry(a, std::nullopt))
                entry->heal_given += amount;
            auto [record, created] = state.heals.try_emplace(a);
            if (created)
                record->second.actor = a;
            // The key's over-time part is false even for ticks, so direct and ticking heals
            // between players share one entry, unlike those booked through record_heal.
            HealSkillEntry& heal = record->second.skills[SkillKey { s, false }];
            heal.total += amount;
            heal.count += 1;
            heal.hits.push_back(HealHit { now, amount });
            return;
        }
    }

    // 7.
    if (state.player_entities.contains(state.root(a)))
        state.player_hit_targets.insert(t);

    // 8. The first skill that names a class gives the attacker its class.
    std::uint8_t job = data_files::job_index_of_skill_code(s);
    if (job != NO_CLASS)
        state.classes.try_emplace(a, job);

    // 9. The first hit on a boss clears the trash fought before it.
    if (state.bosses.contains(t)) {
        // Once boss_encounter is set, later boss hits clear nothing. The clearing has to come
        // before the hit is applied, or the boss's own first hit would be wiped along with the
        // trash.
        if (!state.boss_encounter && !state.targets.empty()) {
            KY_INFO("Boss encounter auto-reset: boss entity {} hit, clearing trash segment", t);
            state.targets.clear();
            state.dummy_dot_buffer.clear();
            state.killed.clear();
        }
        state.boss_encounter = true;
    }

    // 10. TODO: the training-dummy gate (attempt time limit and automatic reset).

    // 11. The local player's own damage numbers.
    if (m_damage_numbers_on.load(std::memory_order_relaxed) && local && state.root(a) == *local && t != *local && amount > 0) {
        // This runs ahead of the parking step, so a tick on a training dummy shows its number at
        // once even while its damage waits. The incoming push that follows refuses hits whose root
        // is the local player, so one hit never yields both numbers.
        DamageHit hit;
        hit.at = now;
        hit.damage = static_cast<std::uint64_t>(amount);
        hit.skill = s;
        hit.hits = hit_parts(event);
        hit.target = t;
        hit.crit = event.has_flag(1);
        hit.back = event.has_flag(0);
        hit.front = event.has_flag(6);
        hit.perfect = event.has_flag(4);
        hit.double_hit = event.has_flag(5);
        hit.dot = event.is_dot;
        push_damage_number(hit);
    }

    // 12.
    push_incoming_hit_locked(event, false);

    // 13. Ticks on a training dummy wait for the attacker's next direct hit.
    if (state.dummies.contains(t) && park_dummy_tick_locked(event))
        return;

    // 14. - 15.
    apply_hit_locked(event);
    // A parked tick has already returned, so the generation and the last-hit time move only for a
    // hit that went into the target data. The time is read from the clock now, not taken from the
    // event.
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_last_hit_ms.store(static_cast<std::int64_t>(ky::unix_time_ms()), std::memory_order_release);

    // 16. A name seen before the entity's first hit becomes its nickname now.
    if (!state.nicknames.contains(a)) {
        // Extracting removes the pending entry, so a stored name is handed over once and can be
        // moved out of the node.
        auto pending = state.pending_names.extract(a);
        if (!pending.empty())
            set_nickname_locked(a, std::move(pending.mapped()));
    }

    // 17.
    state.roster_infer_counter += 1;
    if (state.roster_infer_counter >= 64) {
        state.roster_infer_counter = 0;
        infer_roster_names_locked();
    }
}

// Returns true when the event was parked and the caller must stop. A direct hit returns false
// after replaying the pair's waiting ticks, so they are applied before the hit that released them.
bool DataStorage::park_dummy_tick_locked(DamageEvent const& event)
{
    StorageState& state = m_state;
    std::pair<EntityId, EntityId> key { event.target_id, event.attacker_id };
    if (event.is_dot) {
        auto& parked = state.dummy_dot_buffer[key];
        // A full list loses its front element, which is the earliest to arrive, before the new
        // tick is added.
        if (parked.size() >= StorageState::PARKED_TICK_LIMIT)
            parked.erase(parked.begin());
        parked.push_back(event);
        return true;
    }
    // The whole list leaves the buffer here, so ticks that fail the age test are discarded for
    // good. With a direct hit at 100,000, a tick from 70,000 is replayed and one from 69,999 is
    // not.
    auto node = state.dummy_dot_buffer.extract(key);
    if (!node.empty()) {
        for (DamageEvent const& tick : node.mapped()) {
            if (saturating_sub(event.time_ms, tick.time_ms) <= PARKED_TICK_MAX_AGE_MS)
                state.update_target(tick);
        }
    }
    return false;
}

void DataStorage::apply_hit_locked(DamageEvent const& event) { m_state.update_target(event); }

// Shows a number only when the target's root is the local player and the attacker's is not. It
// changes no stored totals, which is why callers may run it before deciding how to book the event.
void DataStorage::push_incoming_hit_locked(DamageEvent const& event, bool party)
{
    StorageState const& state = m_state;
    std::int32_t amount = hit_amount(event);
    std::optional<EntityId> local = state.local_player();
    if (!m_damage_numbers_on.load(std::memory_order_relaxed) || amount <= 0 || !local)
        return;
    if (state.root(event.attacker_id) == *local || state.root(event.target_id) != *local)
        return;
    DamageHit hit;
    if (party) {
        // As a party heal, only class skills of at least 2 are shown; an amount of 1 is left out.
        if (!is_class_skill(event.skill_code) || amount < 2)
            return;
        hit.heal = true;
    } else {
        hit.crit = event.has_flag(1);
        hit.back = event.has_flag(0);
        hit.front = event.has_flag(6);
    }
    hit.at = event.time_ms;
    hit.damage = static_cast<std::uint64_t>(amount);
    hit.skill = event.skill_code;
    hit.hits = hit_parts(event);
    hit.target = event.target_id;
    hit.dot = event.is_dot;
    hit.incoming = true;
    push_damage_number(hit);
}

// Takes m_lock itself, unlike the methods ending in _locked, so it must not be called while that
// lock is held.
void DataStorage::record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at)
{
    // The signed cast refuses id 0 and every id from 0x80000000 upwards. Ids 1 to 99 then need
    // is_spawned_small_id to accept them.
    if (amount <= 0 || static_cast<std::int32_t>(healer) <= 0)
        return;
    if (healer <= 99 && !is_spawned_small_id(healer))
        return;
    {
        std::unique_lock lock(m_lock);
        StorageState& state = m_state;
        std::optional<EntityId> local = state.local_player();
        // These conditions govern the number alone; a heal by skill 1,900,001 is still booked
        // below.
        if (skill != 1'900'001 && m_damage_numbers_on.load(std::memory_order_relaxed) && local) {
            DamageHit hit;
            hit.at = at;
            hit.damage = static_cast<std::uint64_t>(amount);
            hit.skill = skill;
            hit.hits = 1;
            hit.dot = over_time;
            hit.heal = true;
            // The healer is tested first, so a local player healing itself gets one outgoing
            // number and no second, incoming one.
            if (state.root(healer) == *local) {
                hit.target = 0;
                hit.item = is_item_heal(skill);
                push_damage_number(hit);
            } else if (healed != 0 && is_class_skill(skill) && amount != 1 && state.root(healed) == *local) {
                hit.target = healed;
                hit.incoming = true;
                push_damage_number(hit);
            }
        }
        auto [record, created] = state.heals.try_emplace(healer);
        if (created)
            record->second.actor = healer;
        HealSkillEntry& entry = record->second.skills[SkillKey { skill, over_time }];
        entry.total += amount;
        entry.count += 1;
        entry.hits.push_back(HealHit { at, amount });
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
}

// Counts only against a target and attacker that already have records; otherwise it returns false
// and changes nothing. The skill entry is the one level it may create.
bool DataStorage::record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind)
{
    {
        std::unique_lock lock(m_lock);
        auto record = m_state.targets.find(target);
        if (record == m_state.targets.end())
            return false;
        auto actor = record->second.actors.find(attacker);
        if (actor == record->second.actors.end())
            return false;
        auto [entry, created] = actor->second.skills.try_emplace(SkillKey { skill, false });
        if (created)
            entry->second.skill = skill;
        // Kind 0 is a miss, and any other value counts as a resist.
        if (kind == 0)
            entry->second.miss += 1;
        else
            entry->second.resist += 1;
    }
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Only shows a number: nothing is booked and the generation stays as it was. The cheap tests come
// first, so most unsuitable calls never read the state.
void DataStorage::record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at)
{
    if (!is_npc_skill(skill) || amount <= 1 || !damage_numbers_on())
        return;
    bool incoming = read([&](StorageState const& state) {
        std::optional<EntityId> local = state.local_player();
        if (!local)
            return false;
        EntityId ra = state.root(attacker);
        return ra != *local && state.root(target) == *local && !state.player_entities.contains(ra);
    });
    if (!incoming)
        return;
    DamageHit hit;
    hit.at = at;
    hit.damage = static_cast<std::uint64_t>(amount);
    hit.skill = skill;
    hit.hits = 1;
    hit.target = target;
    hit.dot = true;
    hit.incoming = true;
    push_damage_number(hit);
}

}
