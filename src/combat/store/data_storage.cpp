/*
 * Takes in what is reported about a fight and answers questions about it, over one shared
 * StorageState and a few side stores. Methods mostly check their input first, then run a function
 * on the state through write or read, leaving the rules to free functions and the state's parts.
 * Several call count_change once such a function reports a real change. The main lock is not
 * recursive, so a function passed to read or write must not call a method that takes it again.
 * Damage numbers, buffs and death recaps have locks of their own, which may be taken under the
 * main lock but not the other way round.
 */
#include "combat/store/data_storage.h"

#include "base/clock.h"
#include "base/text.h"
#include "combat/store/local_binding.h"
#include "combat/store/names.h"
#include "combat/store/recording.h"
#include "combat/store/self_records.h"
#include "combat/store/servers.h"
#include "combat/store/summons.h"
#include "combat/store/training.h"
#include "logging/log.h"

#include <algorithm>

namespace ky::combat {

namespace {

// A training time from the settings: off below 1 ms, at most a day.
std::int64_t training_setting_ms(std::int64_t ms)
{
    constexpr std::int64_t DAY_MS = 86'400'000;
    // 0 and negative values give 0, which means off; 90,000,000 is cut to 86,400,000.
    return ms < 1 ? 0 : std::min(ms, DAY_MS);
}

std::int64_t now_ms() { return static_cast<std::int64_t>(ky::unix_time_ms()); }

}

// The damage path's way into the side stores: each call takes that store's own
// mutex while the caller holds the main write lock (the lock order allows it).
class DataStorage::SideStoreFeed final : public HitSideStores {
public:
    explicit SideStoreFeed(DataStorage& store)
        : m_store(store)
    {
    }

    // The store tests the setting again, so a number is dropped if the window was switched off
    // after the caller read it.
    void push_damage_number(DamageHit const& hit) override { (void)m_store.push_damage_number(hit); }
    void add_recap_sample(EntityId attacker, std::int64_t at, std::int64_t amount, std::uint32_t skill) override
    {
        // The recap mutex is released before this returns, so a following call for another side
        // store holds only the main lock and one mutex.
        m_store.m_death_recaps.with_lock([&](DeathRecapStore& recaps) { recaps.add_sample(attacker, at, amount, skill); });
    }
    void note_kda_hit(EntityId entity, std::int64_t at) override
    {
        m_store.m_kda_log.with_lock([&](KdaTracker& kda) { kda.note_hit(entity, at); });
    }

private:
    DataStorage& m_store;
};

void DataStorage::record_damage(DamageEvent event)
{
    SideStoreFeed side(*this);
    // Held to the end of the method, so the state, the change count and the time of the last hit
    // move on together for anyone who takes the main lock.
    std::unique_lock lock(m_lock);
    HitOutcome outcome = record_hit(m_state, event, damage_numbers_on(), side);
    if (outcome == HitOutcome::Unchanged)
        return;
    count_change();
    // Only an applied hit moves this time; other outcomes that changed something are just counted.
    // It is the wall clock at processing, not the time carried by the event.
    if (outcome == HitOutcome::Applied)
        m_last_hit_ms.store(static_cast<std::int64_t>(ky::unix_time_ms()), std::memory_order_release);
}

void DataStorage::record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at)
{
    // The healer id is read as a signed 32-bit number, so 0 and ids with the top bit set are
    // refused along with amounts that are not positive.
    if (amount <= 0 || static_cast<std::int32_t>(healer) <= 0)
        return;
    // Ids 1 to 99 count only if such an entity was seen to spawn. The lookup takes the read lock,
    // so it has to come before the write lock below.
    if (healer <= 99 && !is_spawned_small_id(healer))
        return;
    {
        SideStoreFeed side(*this);
        std::unique_lock lock(m_lock);
        // The qualified name picks the free function in the namespace; without it the method would
        // find itself.
        combat::record_heal(m_state, healer, healed, skill, amount, over_time, at, damage_numbers_on(), side);
    }
    count_change();
}

bool DataStorage::record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind)
{
    // The lambda's result comes back out through write, so the change is counted after the state
    // work is done and only if the event was counted.
    bool counted = write([&](StorageState& state) { return state.targets.count_target_event(target, attacker, skill, kind); });
    if (counted)
        count_change();
    return counted;
}

void DataStorage::record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at)
{
    // The tests on the arguments and the setting come first, so the main lock is taken only for
    // hits that could end up in the window.
    if (!is_npc_skill(skill) || amount <= 1 || !damage_numbers_on())
        return;
    // The read lock is gone again before the number is pushed. Nothing in the state changes here:
    // the hit becomes a damage number and is not added to any record.
    if (!read([&](StorageState const& state) { return is_incoming_npc_tick(state, attacker, target); }))
        return;
    DamageHit hit;
    hit.at = at;
    hit.damage = static_cast<std::uint64_t>(amount);
    hit.skill = skill;
    hit.hits = 1;
    hit.target = target;
    hit.dot = true;
    hit.incoming = true;
    (void)push_damage_number(hit);
}

void DataStorage::link_summon(EntityId owner, EntityId summon)
{
    // The result is dropped on purpose, so an announced link does not count as a change here,
    // unlike a confirmed one in confirm_summon.
    write([&](StorageState& state) { (void)link_announced_summon(state.entities, state.targets, owner, summon); });
}

void DataStorage::confirm_summon(EntityId summon, EntityId owner)
{
    KY_TRACE("Summon confirmed (5F 00): {} owned by {}", summon, owner);
    // Counted only when bind_owner reports true, so a confirmation that it answers with false
    // leaves the change count alone.
    if (write([&](StorageState& state) { return bind_owner(state.entities, state.targets, summon, owner); }))
        count_change();
}

void DataStorage::unlink_summon(EntityId entity)
{
    write([&](StorageState& state) { combat::unlink_summon(state.entities, state.targets, entity); });
}

std::optional<EntityId> DataStorage::entity_of_name(std::string_view name) const
{
    return read([&](StorageState const& state) { return state.entities.entity_of_name(name); });
}

bool DataStorage::is_player_entity(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.player_entities.contains(entity); });
}

bool DataStorage::is_spawned_small_id(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.spawned_small_ids.contains(entity); });
}

bool DataStorage::has_mob_code(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.mob_codes.contains(entity); });
}

bool DataStorage::is_linked_summon(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.linked_summons.contains(entity); });
}

std::optional<std::uint32_t> DataStorage::mob_code_of(EntityId entity) const
{
    // The return type is spelled out because the two returns differ in type. The code is copied
    // out, so no iterator into the map outlives the lock.
    return read([&](StorageState const& state) -> std::optional<std::uint32_t> {
        auto found = state.entities.mob_codes.find(entity);
        if (found == state.entities.mob_codes.end())
            return std::nullopt;
        return found->second;
    });
}

void DataStorage::add_entity_tag(EntityId entity, std::int32_t value)
{
    // Both the entity, seen as a signed 32-bit number, and the tag value have to be at least 1.
    if (static_cast<std::int32_t>(entity) < 1 || value < 1)
        return;
    write([&](StorageState& state) { state.entities.add_tag(entity, value); });
}

std::optional<std::string> DataStorage::nickname_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.entities.nickname_of(entity); });
}

bool DataStorage::is_in_combat_data(EntityId entity) const
{
    // Either is enough: an entry in the owners map or a place in the target records.
    return read([&](StorageState const& state) { return state.entities.owners.contains(entity) || state.targets.has_entity(entity); });
}

void DataStorage::register_player(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    // The copy is made before the write lock is taken, which keeps the allocation out of the
    // locked part.
    std::string const text(name);
    write([&](StorageState& state) { combat::register_player(state, entity, text); });
}

void DataStorage::name_entity_by_hand(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    std::string const text(name);
    write([&](StorageState& state) { combat::name_entity_by_hand(state, entity, text); });
}

void DataStorage::set_pending_name(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    write([&](StorageState& state) {
        // An entity that already has a nickname gets no pending name; otherwise a later pending
        // name replaces an earlier one.
        if (!state.entities.nicknames.contains(entity))
            state.entities.pending_names[entity] = std::string(name);
    });
}

void DataStorage::record_roster_name(EntityId entity, std::string_view name)
{
    if (!is_storable_name(name))
        return;
    std::string const text(name);
    write([&](StorageState& state) { combat::record_roster_name(state, entity, text); });
}

void DataStorage::set_supporters(supporters::SupporterRoster roster)
{
    // The roster is built into its shared object before locking, so the locked part only swaps a
    // pointer. Being const, it can be read by its holders without the main lock.
    auto shared = std::make_shared<supporters::SupporterRoster const>(std::move(roster));
    // The previous roster goes when its last holder, maybe a meter row builder, lets it go.
    write([&](StorageState& state) { state.party.supporters = std::move(shared); });
}

void DataStorage::set_own_server(std::uint16_t server)
{
    write([&](StorageState& state) { combat::set_own_server(state.identity, server); });
}

void DataStorage::remember_server(std::string_view name, std::uint16_t server, bool confirmed)
{
    if (!is_valid_server_id(server))
        return;
    write([&](StorageState& state) { combat::remember_server(state.identity, name, server, confirmed); });
}

void DataStorage::remember_server_unconfirmed(std::string_view name, std::uint16_t server)
{
    // A confirmed name is left alone. The read lock must be released before remember_server asks
    // for the write lock, as the main lock cannot be taken twice by one thread.
    if (read([&](StorageState const& state) { return is_confirmed_server_name(state.identity, name); }))
        return;
    remember_server(name, server, false);
}

std::uint16_t DataStorage::own_server_id() const
{
    return read([](StorageState const& state) { return combat::own_server_id(state.identity); });
}

std::optional<std::uint16_t> DataStorage::server_of_name_or_self(std::string_view name) const
{
    return read([&](StorageState const& state) { return combat::server_of_name_or_self(state.identity, name); });
}

bool DataStorage::bind_from_own_stats(EntityId entity)
{
    return write([&](StorageState& state) { return combat::bind_from_own_stats(state, entity); });
}

bool DataStorage::bind_from_login(EntityId entity)
{
    return write([&](StorageState& state) { return combat::bind_from_login(state, entity); });
}

void DataStorage::bind_from_party_scope(EntityId entity)
{
    write([&](StorageState& state) { combat::bind_from_party_scope(state, entity); });
}

bool DataStorage::identify_from_loot(EntityId source, std::int32_t looter, std::string_view name)
{
    if (!is_storable_name(name))
        return false;
    std::string const text(name);
    return write([&](StorageState& state) { return combat::identify_from_loot(state, source, looter, text); });
}

bool DataStorage::apply_self_record(EntityId entity, std::optional<std::string> name)
{
    // A missing name is accepted and passed on as such; only a name that is present has to be
    // valid UTF-8.
    if (name && !is_valid_utf8(*name))
        return false;
    std::int64_t const now = now_ms();
    return write([&](StorageState& state) { return combat::apply_self_record(state, entity, name, now); });
}

void DataStorage::update_self_record(std::string_view name, std::uint8_t class_index, bool level_valid, std::int32_t level)
{
    std::string const text(name);
    write([&](StorageState& state) { combat::update_self_record(state.identity, text, class_index, level_valid, level); });
}

void DataStorage::set_gear_score_record(std::string_view name, std::int32_t value)
{
    // Name and value are replaced as one record, so a score never stands beside the name of an
    // earlier one.
    write([&](StorageState& state) { state.identity.gear_score_record = GearScoreRecord { std::string(name), value }; });
}

void DataStorage::set_combat_power_record(std::string_view name, std::int64_t value)
{
    write([&](StorageState& state) { state.identity.combat_power_record = CombatPowerRecord { std::string(name), value }; });
}

void DataStorage::set_gear_score(std::int32_t value)
{
    write([&](StorageState& state) { combat::set_gear_score(state.identity, value); });
}

void DataStorage::set_combat_power(std::int64_t power)
{
    std::int64_t const now = now_ms();
    write([&](StorageState& state) { combat::set_combat_power(state, power, now); });
}

void DataStorage::merge_actor_info(EntityId entity, ActorProfile const& update)
{
    // Profiles live in the death-recap store, so this and actor_profile_of take that mutex and not
    // the main lock.
    m_death_recaps.with_lock([&](DeathRecapStore& recaps) { recaps.merge_actor_info(entity, update); });
}

std::optional<ActorProfile> DataStorage::actor_profile_of(EntityId entity) const
{
    return m_death_recaps.with_lock([&](DeathRecapStore const& recaps) { return recaps.profile_of(entity); });
}

void DataStorage::reclassify_as_mob(EntityId entity, std::uint32_t code)
{
    // The entity records, target records and HP state are handed over together under one write
    // lock, so no reader sees the entity changed in only some of them.
    if (write([&](StorageState& state) { return combat::reclassify_as_mob(state.entities, state.targets, state.hp, entity, code); }))
        count_change();
}

void DataStorage::fold_summon_into_owner(EntityId entity)
{
    write([&](StorageState& state) { combat::fold_summon_into_owner(state.entities, state.targets, entity); });
}

std::optional<std::int64_t> DataStorage::spawn_max_hp_of(EntityId entity) const
{
    return read([&](StorageState const& state) { return state.hp.spawn_max_hp_of(entity); });
}

void DataStorage::set_entity_hp(EntityId entity, std::int64_t hp)
{
    // Zero is a valid current HP and passes, whereas set_spawn_max_hp refuses a maximum of zero.
    if (hp < 0)
        return;
    std::int64_t const now = now_ms();
    bool dropped = write([&](StorageState& state) {
        // The order matters: rows are dropped only if set_entity_hp returned true, because &&
        // skips the second call otherwise. Both run under one write lock, so no hit can come
        // between them.
        return state.hp.set_entity_hp(entity, hp, state.targets.killed) && drop_restored_target_rows(state, entity, now);
    });
    if (dropped)
        count_change();
}

void DataStorage::set_spawn_max_hp(EntityId entity, std::int64_t max)
{
    if (max <= 0)
        return;
    write([&](StorageState& state) { state.hp.set_spawn_max_hp(entity, max); });
}

void DataStorage::set_life_value(EntityId entity, std::int32_t value, bool is_max)
{
    if (value < 0)
        return;
    // A current value goes to the death tracking, zero included; only a maximum is stored through
    // set_life_max.
    if (!is_max) {
        track_death(entity, value);
        return;
    }
    write([&](StorageState& state) { state.hp.set_life_max(entity, value); });
}

void DataStorage::track_death(EntityId entity, std::int32_t value)
{
    // Read before locking, so the time is that of the report and does not include a wait for the
    // lock.
    std::int64_t const now = now_ms();
    write([&](StorageState& state) { combat::track_death(state.hp, state.deaths, entity, value, now); });
}

void DataStorage::set_server_address(std::array<std::uint8_t, 4> address)
{
    write([&](StorageState& state) { state.zones.server_address = address; });
}

void DataStorage::record_buffs(std::span<const std::uint8_t> message)
{
    auto now = static_cast<std::int64_t>(ky::unix_time_ms());
    m_buffs.with_lock([&](BuffTracker& buffs) {
        // Prunes at most once a minute, or at once if the clock has gone back. After a prune at
        // 5,000,000 a call at 5,059,999 skips it; one at 5,060,000 prunes with a cutoff of
        // 3,260,000, half an hour back. The time of the last prune is read and written only under
        // the buff lock here.
        if (now < m_buffs_pruned_ms || now - m_buffs_pruned_ms >= 60'000) {
            buffs.prune(saturating_sub(now, 1'800'000));
            m_buffs_pruned_ms = now;
        }
        buffs.observe(message, now);
    });
}

bool DataStorage::push_damage_number(DamageHit const& hit)
{
    // While the setting is off the mutex is not touched at all, and the result is still true.
    if (damage_numbers_on())
        m_damage_numbers.with_lock([&](DamageNumbers& numbers) { numbers.push(hit); });
    return true;
}

void DataStorage::set_damage_numbers_on(bool on)
{
    // Written before the queue is emptied, so numbers queued under the old setting are cleared.
    // The relaxed store orders nothing else; the queue relies on its own lock.
    m_damage_numbers_on.store(on, std::memory_order_relaxed);
    m_damage_numbers.with_lock([](DamageNumbers& numbers) { numbers.clear(); });
}

std::vector<DamageHit> DataStorage::take_damage_numbers()
{
    return m_damage_numbers.with_lock([](DamageNumbers& numbers) { return numbers.take_all(); });
}

void DataStorage::set_reset_listener(std::function<void()> listener)
{
    // This lock is separate from the store's main lock and guards the listener pointer.
    std::unique_lock lock(m_reset_listener_lock);
    // A new shared object replaces the old one and the old function is not changed in place, so
    // whoever still holds the earlier pointer can finish with it.
    m_reset_listener = std::make_shared<std::function<void()>>(std::move(listener));
}

void DataStorage::set_train_mode(bool train)
{
    bool dropped = write([&](StorageState& state) {
        TrainingState& training = state.training;
        // Setting the mode it already has changes nothing, so a running attempt goes on.
        if (training.mode == train)
            return false;
        training.mode = train;
        training.attempt_start.reset();
        training.limit_reached = false;
        // Rows are dropped only when training is switched on with a time limit set. Switching off,
        // or on without a limit, clears the attempt but keeps the rows and counts no change.
        if (!train || training.time_limit_ms <= 0)
            return false;
        reset_train_rows(state);
        return true;
    });
    if (dropped)
        count_change();
}

void DataStorage::close_ran_out_attempt()
{
    // Tested again under the write lock at a fresh time, so a hit that closed
    // the attempt in between leaves it pinned once.
    bool const closed = write([&](StorageState& state) {
        // Without a limit due, nothing is written and no change is counted, so repeated calls do
        // no harm.
        if (!state.training.limit_due(now_ms()))
            return false;
        check_train_limit(state);
        return true;
    });
    if (closed)
        count_change();
}

void DataStorage::set_train_time_limit_ms(std::int64_t ms)
{
    write([&](StorageState& state) {
        state.training.time_limit_ms = training_setting_ms(ms);
        // A new limit, even an equal one, forgets the running attempt's start and its reached
        // mark, so the old start is not measured against the new limit. The rows stay.
        state.training.attempt_start.reset();
        state.training.limit_reached = false;
    });
}

void DataStorage::set_train_auto_reset_ms(std::int64_t ms)
{
    write([&](StorageState& state) {
        state.training.auto_reset_ms = training_setting_ms(ms);
        // The last hit is forgotten with the change, so the new interval is not measured from a
        // hit made under the old one.
        state.training.last_hit.reset();
    });
}

std::optional<std::int64_t> DataStorage::local_entity() const
{
    return read([](StorageState const& state) { return state.identity.local_entity; });
}

std::optional<std::string> DataStorage::local_name() const
{
    return read([](StorageState const& state) { return state.identity.local_name; });
}

bool DataStorage::local_bound_by_inference() const
{
    return read([](StorageState const& state) { return state.identity.bound_by_inference; });
}

bool DataStorage::local_bound_by_self_record() const
{
    // A binding that came from loot does not count as one by self record, even with
    // bound_by_record set.
    return read([](StorageState const& state) { return state.identity.bound_by_record && !state.identity.bound_from_loot; });
}

bool DataStorage::local_binding_allows(std::int64_t entity, bool force) const
{
    // A forced request is granted without taking the lock.
    if (force)
        return true;
    return read([&](StorageState const& state) {
        IdentityState const& identity = state.identity;
        // Only a binding by self record that did not come from loot resists. Bound that way to 7,
        // a request for 9 gives false and one for 7 gives true; with any other binding, or none,
        // both give true.
        return !(identity.bound_by_record && !identity.bound_from_loot) || identity.local_entity == entity;
    });
}

bool DataStorage::local_name_dropped() const
{
    return read([](StorageState const& state) { return state.identity.local_name_dropped; });
}

void DataStorage::bind_local_entity(std::optional<std::int64_t> entity)
{
    write([&](StorageState& state) {
        IdentityState& identity = state.identity;
        // Binding the same entity again keeps how it was bound. A different one, or going between
        // none and some, clears these two marks; bound_by_record is left as it was.
        if (identity.local_entity != entity) {
            identity.bound_by_inference = false;
            identity.bound_by_stats_or_login = false;
        }
        identity.local_entity = entity;
    });
}

void DataStorage::set_local_name(std::optional<std::string> name)
{
    write([&](StorageState& state) { state.identity.local_name = std::move(name); });
}

void DataStorage::set_local_name_manual(std::string name)
{
    write([&](StorageState& state) {
        // A name set by hand also lifts the dropped mark, which set_local_name leaves alone. Both
        // change under one lock, so no reader sees the new name still marked as dropped.
        state.identity.local_name_dropped = false;
        state.identity.local_name = std::move(name);
    });
}

}
