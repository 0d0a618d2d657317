/*
 * Fills a combat store for tests along two paths. record_hit turns a Hit into a damage event and
 * hands it to the store's recording side, while the StoreSetup setters write fields of the state
 * directly through apply, which passes the change to write_state and returns the setup for
 * chaining. The setters do not check their values against the rest of the state, so a fact that
 * spans several fields can take several calls, and the order of calls matters where two of them
 * touch the same field.
 */
#include "store_builders.h"

#include "combat/store/recording/recording_write.h"

namespace ky::test {

combat::DamageEvent damage_event(Hit const& hit)
{
    // Starts from make_new, so a field that Hit does not carry keeps the value it got there.
    auto event = combat::DamageEvent::make_new();
    event.attacker_id = hit.attacker;
    event.target_id = hit.target;
    event.skill_code = hit.skill;
    event.amount = hit.amount;
    event.time_ms = hit.at;
    // The parts are copied as given and not reconciled with the amount: parts 2 and part_damage 30
    // leave an amount of 100 at 100.
    event.multi_hits = hit.parts;
    event.multi_hit_damage = hit.part_damage;
    event.is_dot = hit.dot;
    event.flags = hit.flags;
    return event;
}

// Goes through the recording handle and not through write_state, so the store's own recording code
// decides what the hit changes.
void record_hit(combat::DataStorage& store, Hit const& hit) { store.recording().record_damage(damage_event(hit)); }

std::uint64_t names_generation(combat::DataStorage const& store)
{
    // The lambda returns the counter by value, so no reference into the state leaves the read.
    return store.read([](combat::StorageState const& s) { return s.identity.names_generation; });
}

combat::SkillEntry skill_entry(SkillFigures const& figures)
{
    combat::SkillEntry entry;
    entry.skill = figures.skill;
    entry.is_dot = figures.dot;
    entry.count = figures.count;
    entry.total = figures.total;
    // Without a minimum the entry keeps SkillEntry's own initial value, which keeps "no minimum
    // given" apart from a minimum of 0.
    if (figures.min)
        entry.min = *figures.min;
    entry.max = figures.max;
    entry.miss = figures.miss;
    return entry;
}

namespace {

template<typename F>
StoreSetup& apply(StoreSetup& setup, combat::DataStorage& store, F&& change)
{
    // The wrapper lambda returns nothing, whatever the change returns, such as the result of a
    // set's insert.
    write_state(store, [&](combat::StorageState& state) { change(state); });
    return setup;
}

}

using combat::StorageState;

StoreSetup& StoreSetup::local(std::optional<std::int64_t> entity)
{
    // An empty optional clears the local entity, just as no_local does. The bound_by flags and the
    // local name stay as they are.
    return apply(*this, m_store, [&](StorageState& s) { s.identity.local_entity = entity; });
}

StoreSetup& StoreSetup::no_local()
{
    return apply(*this, m_store, [](StorageState& s) { s.identity.local_entity.reset(); });
}

StoreSetup& StoreSetup::player(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.player_entities.insert(entity); });
}

StoreSetup& StoreSetup::registered_player(EntityId entity)
{
    // A set of its own: this does not add the entity to player_entities, and player does not add
    // it here. A test that needs both calls both.
    return apply(*this, m_store, [&](StorageState& s) { s.entities.registered_players.insert(entity); });
}

StoreSetup& StoreSetup::name(EntityId entity, std::string nickname)
{
    // Replaces an earlier nickname. The change leaves identity.names_generation alone, so a test
    // that needs the counter to move cannot get that from this setter.
    return apply(*this, m_store, [&](StorageState& s) { s.entities.nicknames[entity] = std::move(nickname); });
}

StoreSetup& StoreSetup::pending_name(EntityId entity, std::string name)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.pending_names[entity] = std::move(name); });
}

StoreSetup& StoreSetup::owner(EntityId summon, EntityId owner)
{
    // Keyed by the summon, so a summon has one owner and a later call replaces it, while one owner
    // may have several summons. Both arguments are ids of the same type: the summon comes first.
    return apply(*this, m_store, [&](StorageState& s) { s.entities.owners[summon] = owner; });
}

StoreSetup& StoreSetup::class_of(EntityId entity, std::uint8_t class_index)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.classes[entity] = class_index; });
}

StoreSetup& StoreSetup::mob(EntityId entity, std::uint32_t code)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.mob_codes[entity] = code; });
}

StoreSetup& StoreSetup::no_mob_codes()
{
    // Drops the codes of all entities; the boss and dummy marks are kept in sets of their own and
    // stay.
    return apply(*this, m_store, [](StorageState& s) { s.entities.mob_codes.clear(); });
}

StoreSetup& StoreSetup::boss(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.bosses.insert(entity); });
}

StoreSetup& StoreSetup::dummy(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.dummies.insert(entity); });
}

StoreSetup& StoreSetup::small_id(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.spawned_small_ids.insert(entity); });
}

StoreSetup& StoreSetup::ended_summon(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.ended_summons.insert(entity); });
}

StoreSetup& StoreSetup::tag(EntityId entity, std::vector<std::int32_t> values)
{
    return apply(*this, m_store, [&](StorageState& s) { s.entities.entity_tags[entity] = std::move(values); });
}

StoreSetup& StoreSetup::player_hit_target(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.targets.player_hit_targets.insert(entity); });
}

StoreSetup& StoreSetup::hp(EntityId entity, std::int64_t now)
{
    // Sets the current HP alone. It is not held to the maximum, and neither hp_restored nor
    // hp_at_one follows from it: hp(7001, 1) does not put 7001 in the hp_at_one set.
    return apply(*this, m_store, [&](StorageState& s) { s.hp.hp_now[entity] = now; });
}

StoreSetup& StoreSetup::max_hp(EntityId entity, std::int64_t max)
{
    // Leaves the spawn mark as it stands, so after spawn_max_hp a call here changes the figure but
    // the maximum still counts as one from a spawn.
    return apply(*this, m_store, [&](StorageState& s) { s.hp.hp_max[entity] = max; });
}

StoreSetup& StoreSetup::spawn_max_hp(EntityId entity, std::int64_t max)
{
    // The figure and its mark are set in one write, so no reader under the store's lock can see
    // one without the other.
    return apply(*this, m_store, [&](StorageState& s) {
        s.hp.hp_max[entity] = max;
        s.hp.hp_max_from_spawn.insert(entity);
    });
}

StoreSetup& StoreSetup::hp_restored(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.hp.hp_restored.insert(entity); });
}

StoreSetup& StoreSetup::hp_at_one(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.hp.hp_at_one.insert(entity); });
}

StoreSetup& StoreSetup::life(EntityId entity, std::int32_t life, std::optional<std::int32_t> max)
{
    return apply(*this, m_store, [&](StorageState& s) {
        s.hp.life_values[entity] = life;
        // Without a maximum an earlier one stays: life(7001, 3, 5) and then life(7001, 2) leave a
        // life of 2 with a maximum of 5.
        if (max)
            s.hp.life_max[entity] = *max;
    });
}

StoreSetup& StoreSetup::death(EntityId entity, std::int64_t at, std::optional<std::int64_t> revived_ms)
{
    // Appends and does not replace, so two calls for one entity give two deaths, in the order of
    // the calls and not of their times. The killed set is separate and is not touched.
    return apply(*this, m_store, [&](StorageState& s) { s.deaths.ring.push_back({ entity, at, revived_ms }); });
}

StoreSetup& StoreSetup::killed(EntityId entity)
{
    return apply(*this, m_store, [&](StorageState& s) { s.targets.killed.insert(entity); });
}

StoreSetup& StoreSetup::local_name(std::optional<std::string> name)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.local_name = std::move(name); });
}

StoreSetup& StoreSetup::bound_by_inference(bool bound)
{
    // Each bound_by setter writes its own flag and leaves the others, so a test that wants a
    // consistent combination sets each flag it needs. None of them names a local entity; that is
    // for local.
    return apply(*this, m_store, [&](StorageState& s) { s.identity.bound_by_inference = bound; });
}

StoreSetup& StoreSetup::bound_by_stats_or_login(bool bound)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.bound_by_stats_or_login = bound; });
}

StoreSetup& StoreSetup::bound_by_record(bool bound)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.bound_by_record = bound; });
}

StoreSetup& StoreSetup::local_name_dropped(bool dropped)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.local_name_dropped = dropped; });
}

StoreSetup& StoreSetup::login_started(std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.login_started_ms = at; });
}

StoreSetup& StoreSetup::party_scope_count(EntityId entity, std::uint32_t count)
{
    // Sets the count and does not add to it: calls with 2 and then 3 leave 3.
    return apply(*this, m_store, [&](StorageState& s) { s.identity.party_scope_counts[entity] = count; });
}

StoreSetup& StoreSetup::loot_name(std::string name, combat::LootName loot)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.loot_names[std::move(name)] = loot; });
}

StoreSetup& StoreSetup::own_server(std::uint16_t server)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.own_server = server; });
}

StoreSetup& StoreSetup::server(std::string name, std::uint16_t server)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.servers[std::move(name)] = server; });
}

StoreSetup& StoreSetup::kinah_login(combat::KinahReport report)
{
    return apply(*this, m_store, [&](StorageState& s) { s.progress.kinah_login = report; });
}

StoreSetup& StoreSetup::abyss_points(combat::AbyssPointsReport report)
{
    return apply(*this, m_store, [&](StorageState& s) { s.progress.abyss_points = report; });
}

StoreSetup& StoreSetup::combat_power_record(std::optional<std::string> name, std::int64_t value)
{
    // Replaces the name and the value together; an empty name gives a record that has a value but
    // no name.
    return apply(*this, m_store, [&](StorageState& s) { s.identity.combat_power_record = { std::move(name), value }; });
}

StoreSetup& StoreSetup::held_combat_power(std::int64_t power, std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.identity.held_combat_power = combat::HeldCombatPower { power, at }; });
}

StoreSetup& StoreSetup::party_member(std::string name, combat::RosterEntry entry)
{
    // The name is the key, so a second entry under the same name replaces the first. The party's
    // generation, join time and local_in_roster do not follow; they have setters of their own.
    return apply(*this, m_store, [&](StorageState& s) { s.party.roster[std::move(name)] = entry; });
}

StoreSetup& StoreSetup::party_joined(std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.party_joined_ms = at; });
}

StoreSetup& StoreSetup::party_recent_blocked()
{
    // Can only switch the block on; no setter here switches it off again.
    return apply(*this, m_store, [](StorageState& s) { s.party.party_recent_blocked = true; });
}

StoreSetup& StoreSetup::own_party(std::optional<std::uint32_t> party_id)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.own_party_id = party_id; });
}

StoreSetup& StoreSetup::local_in_roster(bool named)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.local_in_roster = named; });
}

StoreSetup& StoreSetup::party_cleared(std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.party_cleared_ms = at; });
}

StoreSetup& StoreSetup::party_generation(std::uint64_t generation)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.party_generation = generation; });
}

StoreSetup& StoreSetup::former_member(std::string name, combat::RosterEntry entry)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.former_roster[std::move(name)] = entry; });
}

StoreSetup& StoreSetup::roster_joiner(std::string name)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.roster_joiners.insert(std::move(name)); });
}

StoreSetup& StoreSetup::meter_user(std::string name)
{
    return apply(*this, m_store, [&](StorageState& s) { s.party.meter_users.insert(std::move(name)); });
}

StoreSetup& StoreSetup::supporters(std::shared_ptr<supporters::SupporterRoster const> roster)
{
    // The state shares ownership of the roster, so the caller may let go of its own pointer after
    // the call.
    return apply(*this, m_store, [&](StorageState& s) { s.party.supporters = std::move(roster); });
}

StoreSetup& StoreSetup::dungeon(std::int32_t dungeon)
{
    // The current dungeon, the current map, the roster's dungeon and the dungeon run are four
    // separate fields; setting one does not bring the others in line.
    return apply(*this, m_store, [&](StorageState& s) { s.zones.current_dungeon_id = dungeon; });
}

StoreSetup& StoreSetup::map(std::optional<std::int32_t> map)
{
    return apply(*this, m_store, [&](StorageState& s) { s.zones.current_map_id = map; });
}

StoreSetup& StoreSetup::roster_dungeon(std::int32_t dungeon)
{
    return apply(*this, m_store, [&](StorageState& s) { s.zones.roster_dungeon_id = dungeon; });
}

StoreSetup& StoreSetup::dungeon_run(combat::DungeonState run)
{
    return apply(*this, m_store, [&](StorageState& s) { s.zones.dungeon_run = run; });
}

StoreSetup& StoreSetup::train_limit(std::int64_t limit_ms)
{
    return apply(*this, m_store, [&](StorageState& s) { s.training.time_limit_ms = limit_ms; });
}

StoreSetup& StoreSetup::train_mode(bool on)
{
    return apply(*this, m_store, [&](StorageState& s) { s.training.mode = on; });
}

StoreSetup& StoreSetup::train_attempt_start(std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.training.attempt_start = at; });
}

StoreSetup& StoreSetup::train_limit_reached()
{
    // Sets the flag directly: no limit, attempt start or last hit has to be set first, and none is
    // compared.
    return apply(*this, m_store, [](StorageState& s) { s.training.limit_reached = true; });
}

StoreSetup& StoreSetup::train_last_hit(std::int64_t at)
{
    return apply(*this, m_store, [&](StorageState& s) { s.training.last_hit = at; });
}

StoreSetup& StoreSetup::train_auto_reset(std::int64_t ms)
{
    return apply(*this, m_store, [&](StorageState& s) { s.training.auto_reset_ms = ms; });
}

StoreSetup& StoreSetup::target(EntityId target)
{
    // The subscript makes a missing record, and the id is then written into it because the key
    // alone does not fill that field.
    return apply(*this, m_store, [&](StorageState& s) { s.targets.records[target].target = target; });
}

StoreSetup& StoreSetup::target_span(EntityId target, std::int64_t first_ms, std::int64_t last_ms)
{
    // Replaces both ends of the span and leaves the record's total and actors alone. The two times
    // are not put in order.
    return apply(*this, m_store, [&](StorageState& s) {
        combat::TargetRecord& record = s.targets.records[target];
        record.target = target;
        record.first_ms = first_ms;
        record.last_ms = last_ms;
    });
}

StoreSetup& StoreSetup::target_total(EntityId target, std::int64_t total)
{
    // Overwrites the total, where actor_entry adds to it. With 500 set here and then an actor of
    // 200 the record holds 700; the other way round it holds 500.
    return apply(*this, m_store, [&](StorageState& s) { s.targets.records[target].total = total; });
}

StoreSetup& StoreSetup::actor_entry(EntityId target, combat::ActorEntry entry)
{
    return apply(*this, m_store, [&](StorageState& s) {
        combat::TargetRecord& record = s.targets.records[target];
        record.target = target;
        record.total += entry.total;
        // Replaces the actor's whole entry, skills included, so call this before skill_entry for
        // the same attacker. std::move is only a cast here, so entry.actor is still intact when it
        // serves as the key.
        record.actors[entry.actor] = std::move(entry);
    });
}

StoreSetup& StoreSetup::skill_entry(EntityId target, EntityId attacker, combat::SkillEntry entry)
{
    return apply(*this, m_store, [&](StorageState& s) {
        combat::TargetRecord& record = s.targets.records[target];
        record.target = target;
        combat::ActorEntry& actor = record.actors[attacker];
        actor.actor = attacker;
        // The key holds the skill and whether it is damage over time, so one skill can have a
        // direct and a periodic entry side by side. The entry's figures are not added to the
        // totals of the actor or the record.
        actor.skills[{ entry.skill, entry.is_dot }] = std::move(entry);
    });
}

StoreSetup& StoreSetup::no_targets()
{
    // Clears the records only; the killed and player_hit_targets sets beside them stay.
    return apply(*this, m_store, [](StorageState& s) { s.targets.records.clear(); });
}

}
