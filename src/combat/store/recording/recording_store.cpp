/*
 * Takes decoded hits and heals into the store and tells the core when something changed. The state
 * itself is changed by free functions run under the main write lock; while they run, a
 * SideStoreFeed passes damage numbers, recap samples and kill-credit hits on to the side stores.
 * Changes are counted only after the write lock has been given back. An NPC tick on the player is
 * the exception: it becomes a damage number and touches no main state.
 */
#include "combat/store/recording/recording_write.h"

#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/entities/entities_read.h"
#include "combat/store/recording/recording.h"

namespace ky::combat {

namespace {

// The damage path's way into the side stores: each call takes that store's own
// mutex while the caller holds the main write lock (the lock order allows it).
class SideStoreFeed final : public HitSideStores {
public:
    explicit SideStoreFeed(StoreCore& core)
        : m_core(core)
    {
    }

    void push_damage_number(DamageHit const& hit) override { (void)DamageNumbersWrite(m_core).push_damage_number(hit); }
    void add_recap_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill) override
    {
        m_core.with_death_recaps([&](DeathRecapStore& recaps) { recaps.add_sample(attacker, at, amount, skill); });
    }
    void note_kda_hit(EntityId entity, std::int64_t at) override
    {
        m_core.with_kda_log([&](KdaTracker& kda) { kda.note_hit(entity, at); });
    }

private:
    // Held by reference: a feed is made on the stack for one record call and must not outlive the
    // core.
    StoreCore& m_core;
};

}

void RecordingWrite::record_damage(DamageEvent const& event)
{
    SideStoreFeed side(m_core);
    HitEffect effect = m_core.write([&](StorageState& state) { return record_hit(state, event, m_core.damage_numbers_on(), side); });
    // An unchanged state counts no change, so readers that watch the counter are not woken for
    // nothing.
    if (effect == HitEffect::Unchanged)
        return;
    m_core.count_change();
    // Other effects count as a change but not as a hit. The time noted is the wall clock now, not
    // a time taken from the event.
    if (effect == HitEffect::Applied)
        m_core.note_hit(static_cast<std::int64_t>(ky::unix_time_ms()));
}

void RecordingWrite::record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at)
{
    // The signed cast also turns away ids above 2,147,483,647, which become negative. What passes
    // is at least 1, so the next test concerns ids 1 to 99 only.
    if (amount <= 0 || static_cast<std::int32_t>(healer) <= 0)
        return;
    if (healer <= 99 && !EntitiesRead(m_core).is_spawned_small_id(healer))
        return;
    SideStoreFeed side(m_core);
    m_core.write([&](StorageState& state) {
        // Qualified because the member of the same name hides the free function here.
        combat::record_heal(state, healer, healed, skill, amount, over_time, at, m_core.damage_numbers_on(), side);
    });
    m_core.count_change();
}

bool RecordingWrite::record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind)
{
    bool counted = m_core.write([&](StorageState& state) { return state.targets.count_target_event(target, attacker, skill, kind); });
    if (counted)
        m_core.count_change();
    return counted;
}

void RecordingWrite::record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at)
{
    // These tests need no main lock, so they come first. An amount above 1 also makes the unsigned
    // cast below lossless.
    if (!is_npc_skill(skill) || amount <= 1 || !m_core.damage_numbers_on())
        return;
    // The read ends before the number is pushed, so the damage-numbers mutex is not taken inside
    // it.
    if (!m_core.read([&](StorageState const& state) { return is_incoming_npc_tick(state, attacker, target); }))
        return;
    DamageHit hit;
    hit.at = at;
    hit.damage = static_cast<std::uint64_t>(amount);
    hit.skill = skill;
    hit.hits = 1;
    hit.target = target;
    hit.dot = true;
    hit.incoming = true;
    (void)DamageNumbersWrite(m_core).push_damage_number(hit);
}

}
