// Recording damage and heals: what one decoded hit means for the store.

#include "combat/store/recording/recording.h"

#include "combat/store/core/storage_state.h"
#include "combat/store/entities/summons.h"
#include "combat/store/names/names.h"
#include "combat/store/training/training.h"
#include "data_files/job.h"
#include "logging/log.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ky::combat {

namespace {

bool in_band(std::uint32_t code, std::uint32_t low, std::uint32_t high) { return code >= low && code <= high; }

bool marks_player(std::uint32_t skill)
{
    return in_band(skill, 100'000, 199'999) || in_band(skill, 3'000'000, 3'999'999) || is_class_skill(skill);
}
bool is_item_heal(std::uint32_t skill) { return in_band(skill, 2'000'000, 2'999'999) || in_band(skill, 20'000'000, 29'999'999); }

// Parked ticks on a training dummy older than an idle gap are not replayed.
constexpr std::int64_t PARKED_TICK_MAX_AGE_MS = 30'000;
constexpr std::uint32_t ROSTER_INFERENCE_EVERY = 64;

// The hit amount: the main hit plus its parts, summed in 64 bits. The caller
// refuses sums past the i32 range.
std::int32_t hit_amount(DamageEvent const& event)
{
    std::int64_t sum = static_cast<std::int64_t>(event.amount) + static_cast<std::int64_t>(event.multi_hit_damage);
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t hit_parts(DamageEvent const& event) { return std::max<std::int32_t>(static_cast<std::int32_t>(event.multi_hits), 0) + 1; }

// One hit with the values every step asks for, each looked up once. The roots
// stay valid after the summon-link step: nothing later changes an owner.
struct HitFacts {
    DamageEvent const& event;
    EntityId attacker;
    EntityId target;
    std::int32_t amount;
    std::optional<EntityId> local;
    EntityId attacker_root { 0 };
    EntityId target_root { 0 };
    bool numbers_on;
    HitSideStores& side;
};

DamageHit number_of(HitFacts const& hit)
{
    DamageHit number;
    number.at = hit.event.time_ms;
    number.damage = static_cast<std::uint64_t>(hit.amount);
    number.skill = hit.event.skill_code;
    number.hits = hit_parts(hit.event);
    number.target = hit.target;
    number.dot = hit.event.is_dot;
    return number;
}

// A number for the local player's side: a hit it received, or (party) a party
// member's class skill on it, shown as a heal.
void push_incoming_hit(HitFacts const& hit, bool party)
{
    if (!hit.numbers_on || hit.amount <= 0 || !hit.local)
        return;
    if (hit.attacker_root == *hit.local || hit.target_root != *hit.local)
        return;
    DamageHit number = number_of(hit);
    if (party) {
        if (!is_class_skill(hit.event.skill_code) || hit.amount < 2)
            return;
        number.heal = true;
    } else {
        number.crit = hit.event.has_flag(1);
        number.back = hit.event.has_flag(0);
        number.front = hit.event.has_flag(6);
    }
    number.incoming = true;
    hit.side.push_damage_number(number);
}

// A skill band that announces a summon link ends the hit there: its effect,
// or none for any other skill.
std::optional<HitEffect> link_by_skill_band(StorageState& state, HitFacts const& hit)
{
    std::uint32_t const s = hit.event.skill_code;
    bool const attacker_is_summon = in_band(s, 16'990'000, 16'999'999);
    if (!attacker_is_summon && !in_band(s, 16'770'000, 16'779'999))
        return std::nullopt;
    EntityId summon = attacker_is_summon ? hit.attacker : hit.target;
    EntityId owner = attacker_is_summon ? hit.target : hit.attacker;
    state.entities.ended_summons.erase(summon);
    if (!bind_owner(state.entities, state.targets, summon, owner))
        return HitEffect::Unchanged;
    KY_DEBUG("Summon {} linked to owner {} by skill {}", summon, owner, s);
    return HitEffect::Changed;
}

// Ticks of a dismissed summon are dropped until it hits directly again.
bool drop_dismissed_tick(EntitiesState& entities, HitFacts const& hit)
{
    if (entities.ended_summons.empty())
        return false;
    if (!hit.event.is_dot) {
        entities.ended_summons.erase(hit.attacker);
        return false;
    }
    return entities.ended_summons.contains(hit.attacker);
}

// Damage an NPC dealt to a player lands on the player's entry as received
// damage; true when something was booked.
bool book_npc_hit_on_player(StorageState& state, HitFacts const& hit)
{
    push_incoming_hit(hit, false);
    if (!state.entities.player_entities.contains(hit.target_root))
        return false;
    ActorEntry* entry = state.targets.select_actor_entry(hit.target_root, hit.attacker);
    if (entry == nullptr)
        return false;
    entry->received_total += hit.amount;
    entry->received_count += 1;
    bool const perfect = hit.event.has_flag(9);
    if (hit.event.has_flag(2)) {
        entry->received.shield_block += 1;
        entry->received.perfect_block += perfect ? 1 : 0;
    }
    if (hit.event.has_flag(3)) {
        entry->received.parry += 1;
        entry->received.perfect_parry += perfect ? 1 : 0;
    }
    if (hit.event.has_flag(7))
        entry->received.iron_wall += 1;
    return true;
}

// A skill of a player's band makes its user a player, unless it is a summon.
// Gives whether the attacker is a player now, when the skill made it look.
std::optional<bool> mark_player(StorageState& state, HitFacts const& hit)
{
    EntitiesState& entities = state.entities;
    if (!marks_player(hit.event.skill_code))
        return std::nullopt;
    // A known player needs no more lookups: it would not be inserted again.
    if (entities.player_entities.contains(hit.attacker))
        return true;
    if (entities.linked_summons.contains(hit.attacker) || entities.summon_entities.contains(hit.attacker) || entities.owners.contains(hit.attacker))
        return false;
    entities.player_entities.insert(hit.attacker);
    purge_player_rows(state.targets, entities);
    return true;
}

// The local player's hits feed the kill credits; other players' hits on it
// feed the death recaps.
void feed_local_trackers(StorageState const& state, HitFacts const& hit, bool attacker_is_player)
{
    if (!hit.local)
        return;
    std::int64_t const now = hit.event.time_ms;
    if (hit.attacker_root != *hit.local && hit.target_root == *hit.local && attacker_is_player)
        hit.side.add_recap_sample(hit.attacker_root, now, hit.amount, hit.event.skill_code);
    if (hit.attacker_root == *hit.local && hit.target != *hit.local && !state.party.has_member(state.entities, hit.target_root))
        hit.side.note_kda_hit(hit.target_root, now);
}

// An event between two players is a heal, never damage.
void book_player_heal(StorageState& state, HitFacts const& hit)
{
    push_incoming_hit(hit, state.party.has_member(state.entities, hit.attacker_root));
    if (hit.amount <= 0)
        return;
    if (ActorEntry* entry = state.targets.select_actor_entry(hit.attacker, std::nullopt))
        entry->heal_given += hit.amount;
    state.targets.add_heal(hit.attacker, SkillKey { hit.event.skill_code, false }, hit.event.time_ms, hit.amount);
}

// The first skill that names a class gives the attacker its class; the first
// hit on a boss clears the trash fought before it.
void note_class_and_boss(StorageState& state, HitFacts const& hit)
{
    std::uint8_t job = data_files::job_index_of_skill_code(hit.event.skill_code);
    if (job != NO_CLASS)
        state.entities.classes.try_emplace(hit.attacker, job);
    if (!state.entities.bosses.contains(hit.target))
        return;
    if (!state.targets.boss_encounter && !state.targets.records.empty()) {
        KY_INFO("Boss encounter auto-reset: boss entity {} hit, clearing trash segment", hit.target);
        state.targets.clear_trash();
    }
    state.targets.boss_encounter = true;
}

void push_own_number(HitFacts const& hit)
{
    if (!hit.numbers_on || !hit.local || hit.attacker_root != *hit.local || hit.target == *hit.local || hit.amount <= 0)
        return;
    DamageHit number = number_of(hit);
    number.crit = hit.event.has_flag(1);
    number.back = hit.event.has_flag(0);
    number.front = hit.event.has_flag(6);
    number.perfect = hit.event.has_flag(4);
    number.double_hit = hit.event.has_flag(5);
    hit.side.push_damage_number(number);
}

// After an applied hit: a name seen before the attacker's first hit becomes
// its nickname, and every 64th hit runs the roster inference.
void after_applied_hit(StorageState& state, EntityId attacker)
{
    if (!state.entities.pending_names.empty() && !state.entities.nicknames.contains(attacker)) {
        auto pending = state.entities.pending_names.extract(attacker);
        if (!pending.empty())
            set_nickname(state, attacker, pending.mapped(), NameWeight::Plain);
    }
    state.targets.roster_infer_counter += 1;
    if (state.targets.roster_infer_counter >= ROSTER_INFERENCE_EVERY) {
        state.targets.roster_infer_counter = 0;
        infer_roster_names(state);
    }
}

}

bool is_npc_skill(std::uint32_t skill) { return in_band(skill, 1'000'000, 9'999'999); }

bool is_class_skill(std::uint32_t skill) { return in_band(skill, 11'000'000, 19'999'999); }

HitEffect record_hit(StorageState& state, DamageEvent const& event, bool damage_numbers_on, HitSideStores& side)
{
    // A hit whose parts add up past the i32 range is a misparse: booking it
    // would show as negative damage.
    if (static_cast<std::int64_t>(event.amount) + event.multi_hit_damage > std::numeric_limits<std::int32_t>::max()) {
        KY_DEBUG("Hit dropped: amount {} with parts {} is out of range", event.amount, event.multi_hit_damage);
        return HitEffect::Unchanged;
    }
    HitFacts hit { event, event.attacker_id, event.target_id, hit_amount(event), state.identity.local_player(), 0, 0, damage_numbers_on, side };
    if (std::optional<HitEffect> link = link_by_skill_band(state, hit))
        return *link;
    if (drop_dismissed_tick(state.entities, hit))
        return HitEffect::Unchanged;
    hit.attacker_root = state.entities.root(hit.attacker);
    hit.target_root = state.entities.root(hit.target);

    EntitiesState const& entities = state.entities;
    if (is_npc_skill(event.skill_code) && entities.mob_codes.contains(hit.attacker) && !entities.owners.contains(hit.attacker))
        return book_npc_hit_on_player(state, hit) ? HitEffect::Changed : HitEffect::Unchanged;

    // An attacker that is its own root was looked up as a player just now.
    std::optional<bool> const marked = mark_player(state, hit);
    bool const attacker_is_player
        = marked && hit.attacker_root == hit.attacker ? *marked : entities.player_entities.contains(hit.attacker_root);
    feed_local_trackers(state, hit, attacker_is_player);
    if (attacker_is_player && entities.player_entities.contains(hit.target_root)) {
        book_player_heal(state, hit);
        return HitEffect::Unchanged;
    }
    // Most hits land on a target already noted: a lookup is cheaper than an insert that finds it.
    if (attacker_is_player && !state.targets.player_hit_targets.contains(hit.target))
        state.targets.player_hit_targets.insert(hit.target);
    note_class_and_boss(state, hit);
    switch (train_gate(state, event, hit.attacker_root)) {
    case TrainGate::Record:
        break;
    case TrainGate::Ignore:
        return HitEffect::Unchanged;
    case TrainGate::LimitReached:
        return HitEffect::Changed;
    }
    push_own_number(hit);
    push_incoming_hit(hit, false);
    if (entities.dummies.contains(hit.target) && state.targets.park_dummy_tick(event, PARKED_TICK_MAX_AGE_MS))
        return HitEffect::Unchanged;
    state.targets.update_target(event);
    after_applied_hit(state, hit.attacker);
    return HitEffect::Applied;
}

void record_heal(StorageState& state, EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time,
    std::int64_t at, bool damage_numbers_on, HitSideStores& side)
{
    std::optional<EntityId> local = state.identity.local_player();
    if (skill != 1'900'001 && damage_numbers_on && local) {
        DamageHit number;
        number.at = at;
        number.damage = static_cast<std::uint64_t>(amount);
        number.skill = skill;
        number.hits = 1;
        number.dot = over_time;
        number.heal = true;
        if (state.entities.root(healer) == *local) {
            number.target = 0;
            number.item = is_item_heal(skill);
            side.push_damage_number(number);
        } else if (healed != 0 && is_class_skill(skill) && amount != 1 && state.entities.root(healed) == *local) {
            number.target = healed;
            number.incoming = true;
            side.push_damage_number(number);
        }
    }
    state.targets.add_heal(healer, SkillKey { skill, over_time }, at, amount);
}

bool is_incoming_npc_tick(StorageState const& state, EntityId attacker, EntityId target)
{
    std::optional<EntityId> local = state.identity.local_player();
    if (!local)
        return false;
    EntityId attacker_root = state.entities.root(attacker);
    return attacker_root != *local && state.entities.root(target) == *local && !state.entities.player_entities.contains(attacker_root);
}

}
