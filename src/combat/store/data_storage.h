#pragma once

#include "base/guarded.h"
#include "base/rw_lock.h"
#include "combat/store/buff_span.h"
#include "combat/store/buff_tracker.h"
#include "combat/store/character_data.h"
#include "combat/store/damage_event.h"
#include "combat/store/damage_numbers.h"
#include "combat/store/death_recap_store.h"
#include "combat/store/entry_ledger.h"
#include "combat/store/flight_power.h"
#include "combat/store/kda_tracker.h"
#include "combat/store/kill_sides.h"
#include "combat/store/loot_logs.h"
#include "combat/store/matchup.h"
#include "combat/store/save_context.h"
#include "combat/store/skill_levels.h"
#include "combat/store/stagger_tracker.h"
#include "combat/store/stagger_window.h"
#include "combat/store/storage_state.h"
#include "combat/store/store_locks.h"
#include "combat/store/store_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {

// The counters the pages compare to notice a party, zone or instance change:
// the party generation, the map generation (every map load) and the dungeon
// map generation (every map load but a move between overworld maps).
struct PageGenerations {
    std::uint64_t party { 0 };
    std::uint64_t zone { 0 };
    std::uint64_t instance { 0 };
};

// The cache keys of the meter.
struct MeterKeys {
    std::uint64_t generation { 0 };
    std::uint64_t names_generation { 0 };
    std::uint64_t combat_resets { 0 };
    bool party_recent { false };
};

// The live combat store, one per process, shared through a std::shared_ptr by
// the stream processors, the capture dispatcher, the DPS views, the loops and
// the commands.
//
// Threads: the capture dispatcher's thread makes every message-driven change;
// a few commands and setters write from their own threads; everyone else reads.
// Every public operation takes the lock it needs itself, once, and releases it
// before returning; the bodies it calls work on one topic of StorageState (or
// the few topics they name), unlocked.
//
// Lock order: the main lock `m_lock` first, then at most one side-store mutex
// (the damage path takes `m_damage_numbers`, `m_death_recaps` and `m_kda_log`
// that way, one at a time). The only nesting of two side-store mutexes is
// `m_death_recaps`, then `m_kda_log`. A holder of a side-store mutex never
// asks for the main lock. Registered callbacks run with no lock held. Debug
// builds check this order on every take (store_locks.h).
class DataStorage {
public:
    DataStorage() = default;
    DataStorage(DataStorage const&) = delete;
    DataStorage& operator=(DataStorage const&) = delete;

    // Change counter of the damage data; readers compare it with the value they
    // saw last. Any thread, no lock.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    std::int64_t last_hit_ms() const { return m_last_hit_ms.load(std::memory_order_acquire); }

    // How many times the store cleared itself (a zone change, a party that
    // ended or was left); counted after the clearing. The meter drops its
    // caches when it moves. Any thread, no lock.
    std::uint64_t store_resets() const { return m_store_resets.load(std::memory_order_acquire); }
    void count_store_reset() { m_store_resets.fetch_add(1, std::memory_order_acq_rel); }

    // Runs `function` with the state under the read lock. Readers copy what they
    // need and compute after it returns. Any thread.
    template<typename F>
    decltype(auto) read(F&& function) const
    {
        std::shared_lock lock(m_lock);
        return std::forward<F>(function)(static_cast<StorageState const&>(m_state));
    }

    // Runs `function` with the state under the write lock. Any thread.
    template<typename F>
    decltype(auto) write(F&& function)
    {
        std::unique_lock lock(m_lock);
        return std::forward<F>(function)(m_state);
    }

    // Recording (capture dispatcher's thread).
    //
    // Applies one decoded hit under the write lock: a summon link by skill band,
    // a dropped tick of a dismissed summon, an NPC's hit on a player, a heal
    // between players, or damage booked per target, attacker and skill. A hit
    // whose parts add up past the i32 range is dropped as a misparse.
    void record_damage(DamageEvent event);
    // Books one heal of `amount` (over time or not) at `at`, with its damage
    // numbers; `healed` 0 = none. Nothing for amounts below 1, healers below 1
    // and ids 1 to 99 that no spawn announced.
    void record_heal(EntityId healer, EntityId healed, std::uint32_t skill, std::int64_t amount, bool over_time, std::int64_t at);
    // kind 0 counts a miss, 1 a resist; true when the attacker already had an
    // entry on the target and the event was counted.
    bool record_target_event(EntityId target, EntityId attacker, std::uint32_t skill, int kind);
    // A damage-over-time tick of an NPC skill on the local player: a damage
    // number only, while the numbers are on and the amount is above 1.
    void record_player_hit(EntityId attacker, EntityId target, std::uint32_t skill, std::int64_t amount, std::int64_t at);

    // Spawn facts (capture dispatcher's thread).
    //
    // A spawn showed the entity is an ordinary NPC of this code: it leaves the
    // dummies and the HP watch, and a former player loses its rows (the
    // targets' totals lowered by them).
    void reclassify_as_mob(EntityId entity, std::uint32_t code);
    // The id names a player now: when it was a summon, its figures move to its
    // old owner's root and its summon marks go.
    void fold_summon_into_owner(EntityId entity);

    // Summons and owners (capture dispatcher's thread).
    //
    // The link a summon record announces; refused silently when either side is
    // known as something else (see link_announced_summon).
    void link_summon(EntityId owner, EntityId summon);
    // A confirmed link; counts a data change when it was made (see bind_owner).
    void confirm_summon(EntityId summon, EntityId owner);
    // A spawn announced the entity again: it stops being anyone's summon.
    void unlink_summon(EntityId entity);
    // The first entity (in the map's order) whose nickname is exactly these bytes.
    std::optional<EntityId> entity_of_name(std::string_view name) const;

    // Membership tests of the decoders, each under the read lock. Any thread.
    bool is_player_entity(EntityId entity) const;
    bool is_spawned_small_id(EntityId entity) const;
    bool has_mob_code(EntityId entity) const;
    bool is_linked_summon(EntityId entity) const;

    // Small values that other records carry about an entity; at most 16 kept.
    void add_entity_tag(EntityId entity, std::int32_t value);

    // Names (capture dispatcher's thread for the writers but
    // name_entity_by_hand, which the page commands call; any thread for the
    // readers). Each writer takes the write lock once and applies the naming
    // rules of names.h inside it. Names that are empty or not UTF-8 are
    // ignored.
    std::optional<std::string> nickname_of(EntityId entity) const;
    // True when the entity attacked or was hit, or is an owned summon.
    bool is_in_combat_data(EntityId entity) const;
    // A player record, a spawn or the second pass named the entity (forced).
    void register_player(EntityId entity, std::string_view name);
    // The user named the entity (forced, kept through combat resets). Any thread.
    void name_entity_by_hand(EntityId entity, std::string_view name);
    // A name that waits for the entity's first recorded hit; nothing when the
    // entity has a nickname.
    void set_pending_name(EntityId entity, std::string_view name);
    // A name a name list, a player list or a summon's owner name gave the entity.
    void record_roster_name(EntityId entity, std::string_view name);
    // Replaces the roster that marks supporters in the meter's rows. Any thread.
    void set_supporters(supporters::SupporterRoster roster);

    // Servers of characters. Names are trimmed when stored and looked up.
    //
    // 0 clears the own server; another id that is no server id is ignored.
    void set_own_server(std::uint16_t server);
    // Ids that are no server ids, and names that are empty or not UTF-8, are
    // ignored; see servers.h for the bounds.
    void remember_server(std::string_view name, std::uint16_t server, bool confirmed);
    // As remember_server, unless the name's server came from its own record.
    void remember_server_unconfirmed(std::string_view name, std::uint16_t server);
    // The own server, else the local name's remembered server; 0 = unknown.
    std::uint16_t own_server_id() const;
    // For the local name the own server as it stands (maybe 0); else the
    // remembered server or none.
    std::optional<std::uint16_t> server_of_name_or_self(std::string_view name) const;

    // The local player's binding from the game's records (capture dispatcher's
    // thread); see local_binding.h.
    bool bind_from_own_stats(EntityId entity);
    bool bind_from_login(EntityId entity);
    void bind_from_party_scope(EntityId entity);
    bool identify_from_loot(EntityId source, std::int32_t looter, std::string_view name);
    bool apply_self_record(EntityId entity, std::optional<std::string> name);
    // The self record's own values and the messages that carry them later.
    void update_self_record(std::string_view name, std::uint8_t class_index, bool level_valid, std::int32_t level);
    void set_gear_score_record(std::string_view name, std::int32_t value);
    void set_combat_power_record(std::string_view name, std::int64_t value);
    void set_gear_score(std::int32_t value);
    void set_combat_power(std::int64_t power);
    // Combat power, name, level, gear score, server and class of the local
    // player. The server is looked up first, under its own read locks. Any thread.
    LocalIdentity local_identity() const;

    // Profiles of the players the spawns described (the death recaps' side
    // store; no main lock is taken). Any thread.
    void merge_actor_info(EntityId entity, ActorProfile const& update);
    std::optional<ActorProfile> actor_profile_of(EntityId entity) const;

    // Stagger gauges and the hits that deplete them (capture dispatcher's
    // thread); see stagger_tracker.h. Each takes the stagger mutex alone, on
    // the capture's clock; end_stagger then takes the write lock.
    //
    // A gauge report: current of max, status 2 or 3 active.
    void stagger_gauge(EntityId entity, std::uint32_t max, std::uint32_t current, std::uint8_t status);
    void stagger_broken(EntityId entity);
    // Gauge values a spawn carries.
    void stagger_update(EntityId entity, std::uint32_t max, std::uint32_t value);
    void record_stagger_hit(EntityId entity, EntityId actor, std::uint32_t skill, bool dot);
    // A hit record without damage confirms the actor's pending hit.
    void confirm_stagger_entry(EntityId entity, EntityId actor, std::uint32_t skill);
    // The entity vanished: its run ends as a despawn; an owned summon joins the
    // ended summons, whose ticks are dropped.
    void end_stagger(EntityId entity);

    // The NPC code stored for an entity (its spawn's), if any. Any thread.
    std::optional<std::uint32_t> mob_code_of(EntityId entity) const;

    // HP (capture dispatcher's thread for the writer).
    // The HP maximum of an entity, only when it came from the entity's spawn record.
    std::optional<std::int64_t> spawn_max_hp_of(EntityId entity) const;
    // An HP value from the records outside messages; negative ones are ignored.
    // The first rise after an HP of 1 makes the entity a training target and,
    // in train mode under a time limit, drops the damage on it that does not
    // belong to the attempt (see drop_restored_target_rows), counting a change.
    void set_entity_hp(EntityId entity, std::int64_t hp);
    // An HP maximum from a spawn or HP-update record; 0 or less is ignored.
    void set_spawn_max_hp(EntityId entity, std::int64_t max);
    // One entry of the stat-values message: a current life (deaths and revives
    // are detected) or a maximum. Negative values are ignored.
    void set_life_value(EntityId entity, std::int32_t value, bool is_max);
    // A plain life value: a drop to 0 from above is a death, a rise from 0 a revive.
    void track_death(EntityId entity, std::int32_t value);

    // Deaths, kills and death recaps (kda.cpp). The writers run on the capture
    // dispatcher's thread, the since-queries on the plugin feed's.
    //
    // The pairing slot record_death reads (the process-wide one unless a test
    // gives its own, which must outlive the store). Any thread.
    void use_matchup_slot(MatchupSlot const& slot) { m_matchup_slot.store(&slot, std::memory_order_release); }
    // An HP value from the records outside messages, as a life value, for the
    // local player and known players only (never for an entity with an NPC code).
    void track_other_death(EntityId entity, std::int32_t value);
    // A kill record named a victim other than the local player: a player's
    // death may credit the local player with a kill or an assist. Nothing
    // without a local player, for the local player or for a victim not known
    // as a player. Takes the read lock, then the death recaps' mutex (and, for
    // a victim not known as a player, the kill log's inside it); the kill log
    // is written after both are released.
    std::optional<KdaKind> record_death(EntityId victim, EntityId killer, std::uint16_t killer_server, std::int64_t at);
    // The week's Abyss Points with its limit; the kill log's mutex only.
    void record_kda_counts(std::uint64_t points, std::uint64_t limit, std::int64_t at);
    // The local player was killed: its recap from the hits other players
    // dealt it, or none for a repeated report. Copies the party's names under
    // the read lock first, then takes the death recaps' mutex.
    std::optional<DeathRecap> build_death_recap(KillerInfo const& killer, std::int64_t at);
    // Logs the local player's death in the kill log, then appends the recap;
    // one mutex after the other.
    void record_own_death(DeathRecap recap);
    // The kill-log entries and the recaps since a poll saw `after`. Any thread.
    Since<KdaEvent> kda_since(std::uint64_t after) const;
    Since<DeathRecap> death_recaps_since(std::uint64_t after) const;

    // The game server's address, written by the capture dispatcher only.
    void set_server_address(std::array<std::uint8_t, 4> address);

    // Every framed message goes to the buff tracker.
    void record_buffs(std::span<const std::uint8_t> message);
    // Buffs: the stack limits of abnormals.json, set at start-up under the
    // buffs mutex (replacing any before); the tracker itself for its readers
    // and tests. Any thread.
    void set_buff_stack_limits(abnormal_stacks::StackLimits const& limits);
    template<typename F>
    decltype(auto) with_buffs(F&& function) { return m_buffs.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_buffs(F&& function) const { return m_buffs.with_lock(std::forward<F>(function)); }

    // Event logs for the plugins (see loot_logs.h). The writers run on the
    // capture dispatcher's thread, stamp the record with now and the map context
    // (read under the read lock, released before a log's mutex is taken); the
    // since-queries run on the plugin feed's thread and hold a log's mutex only
    // while copying.
    //
    // Item totals: each total is remembered; "items" with the gains.
    void record_items(std::vector<ItemTotal> const& entries);
    // Drops with their NPC codes and, for kind 2, whether you or the party took them.
    void record_drops(std::vector<LootDrop> const& entries);
    void record_gathering(GatheringEvent const& record);
    // Equal cards recorded less than 120 s ago are not recorded again.
    void record_reward_cards(RewardCards const& cards);
    // A kill record named the entity: under the write lock its stagger run ends
    // (the stagger mutex taken inside), it joins `killed`, leaves `hp_at_one` and
    // gets a death record; the first kill of an NPC with a code is a "kill" event,
    // pushed after the write lock is given up.
    void record_kill_loot(EntityId entity);
    void record_loot_roll(LootRoll const& record);
    void record_black_market(BlackMarketPage const& page);
    // The newest list of each pair of head bytes, at most 16 lists.
    void remember_recent(RecentEntryList list);
    // The login started now.
    void login_started();
    Since<LootEvent> loot_events_since(std::uint64_t after) const;
    Since<LootRollEvent> loot_rolls_since(std::uint64_t after) const;
    Since<BlackMarketEvent> black_market_since(std::uint64_t after) const;

    // Damage numbers. Appends only while the window's setting is on; always true.
    bool push_damage_number(DamageHit const& hit);
    void set_damage_numbers_on(bool on);
    bool damage_numbers_on() const { return m_damage_numbers_on.load(std::memory_order_relaxed); }
    std::vector<DamageHit> take_damage_numbers();

    // Side-store access for their owners' views and for tests. Any thread.
    template<typename F>
    decltype(auto) with_death_recaps(F&& function) { return m_death_recaps.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_ledger(F&& function) { return m_ledger.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_kda_log(F&& function) { return m_kda_log.with_lock(std::forward<F>(function)); }

    // Views for the meter and the fight details. Each takes the lock it needs
    // once, copies a small result and releases it. Any thread.
    //
    // Deep copies of the target records; the meter uses target_totals instead.
    HashMap<EntityId, TargetRecord> targets() const;
    std::optional<TargetRecord> target_info(EntityId target) const;
    // As target_info, with every skill's hit-time list left empty.
    std::optional<TargetRecord> target_detail(EntityId target) const;
    // The sums of every target and attacker, without skills.
    TargetTotalsMap target_totals() const;
    // The skill codes each of these attackers used on these targets.
    HashMap<EntityId, HashSet<std::uint32_t>> skill_codes_by_actor(std::vector<EntityId> const& targets, HashSet<EntityId> const& actors) const;
    // Heal records of every healer that is not a plain NPC.
    HashMap<EntityId, HealRecord> heals_view() const;
    // Healer to the sum of its heals in [from, to], skill 1,900,001 excepted, for
    // healers that are not plain NPCs; sums below 1 left out.
    HashMap<EntityId, std::int64_t> heals_in_window(std::int64_t from, std::int64_t to) const;
    // Whether a kill record named the entity as a victim.
    bool is_killed(EntityId entity) const;
    // Whether the entity's HP rose again after 1 (a training target).
    bool is_hp_restored(EntityId entity) const;
    // The stagger gauge as a percentage taken; none without a gauge. Takes the
    // stagger tracker's mutex only.
    std::optional<double> stagger_percent(EntityId entity) const;
    // (actor, skill) to the stagger the actor dealt to these targets in [start, end].
    HashMap<std::pair<EntityId, std::uint32_t>, std::int64_t> stagger_rows(std::int64_t start, std::int64_t end, HashSet<EntityId> const& targets) const;
    // The stagger windows with a hit in [from, to], their times counted from
    // `from`; open windows and those that ended later are cut at `to`.
    std::vector<StaggerWindow> stagger_windows(std::int64_t from, std::int64_t to) const;
    // The buff applications of [from, to] whose holder, or the holder's root
    // owner, is one of these entities.
    std::vector<BuffSpan> buff_table(std::int64_t from, std::int64_t to, HashSet<EntityId> const& entities) const;
    // The local player's combat power: the held power once it is more than
    // 15 s old, else the combat power record that names the local player; none
    // at 0 or below.
    std::optional<std::int64_t> local_combat_power() const;
    // As local_combat_power, with `known` false for none.
    LocalProfile local_profile() const;
    // The local player's life and its maximum; none without a local player or
    // a life value.
    std::optional<LocalLife> local_life() const;
    // Every entity with a life value, with its nickname and class, sorted by id
    // as signed 32-bit numbers.
    std::vector<LifeRow> life_rows() const;
    // Whether the training attempt's time limit is reached, or its time ran
    // out without a further hit and close_ran_out_attempt has not closed it yet.
    bool train_limit_reached() const;
    // True when the party was joined less than 10 minutes ago, unless that is
    // blocked.
    bool party_joined_recently() const;
    std::optional<std::int64_t> max_hp_of(EntityId entity) const;
    std::optional<std::int64_t> current_hp_of(EntityId entity) const;
    // Deaths with a death time in [start, end], oldest first.
    std::vector<DeathRecord> deaths_in_window(std::int64_t start, std::int64_t end) const;
    // The server of a character name, trimmed; 0 when not known or the name is
    // not UTF-8.
    std::uint16_t server_of_name(std::string_view name) const;
    // The own server, else the local player's server in the party roster; 0 = none.
    std::uint16_t own_server_with_fallback() const;
    // The data generation, the combat reset count and the recent party join.
    MeterKeys meter_keys() const;
    PageGenerations page_generations() const;
    // The fight-data step of the user's reset: empties the per-fight data and
    // also forgets classes, the player set and the tags (the HP-restored
    // training targets stay). Neither calls the reset listener nor raises the
    // reset request. Any thread.
    void clear_fight_data();
    // Turns train mode on or off. A change of mode restarts the attempt and
    // clears the limit flag; turning it on while a time limit is set also drops
    // the training targets' records and counts a data change. Any thread.
    void set_train_mode(bool train);
    // Closes an attempt whose time ran out without a further hit, once: its
    // records are pinned to the attempt's window, the limit counts as reached
    // and a data change is counted. A timed pass calls it after the meter's
    // snapshot. Any thread.
    void close_ran_out_attempt();
    // The training settings of the settings page, in ms. A value below 1 turns
    // its rule off (0); a value past a day counts as a day. A new time limit
    // restarts the running attempt and clears the limit flag; a new auto-reset
    // time forgets the last training hit. Any thread.
    void set_train_time_limit_ms(std::int64_t ms);
    void set_train_auto_reset_ms(std::int64_t ms);

    // Training dummies and the lists kept for the plugin feed.
    //
    // Whether the entity counts as a training dummy: spawned as one, or its HP
    // rose again after 1. Any thread.
    bool is_training_dummy(EntityId entity) const;
    // The latest actor row of its key replaces the one before (capture
    // dispatcher's thread).
    void update_actor_row(ActorRow row);
    // The Abyss siege state: each war and artifact entry replaces the one of
    // its event; stamped with the current time (capture dispatcher's thread).
    void update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts);
    // The siege state unless `known` is its current generation. Any thread.
    std::optional<AbyssSiegeCopy> abyss_siege_since(std::uint64_t known) const;

    // The local player as the user names it (the page commands). Any thread.
    //
    // The local entity as the user or the game bound it; ids keep all 64 bits.
    std::optional<std::int64_t> local_entity() const;
    std::optional<std::string> local_name() const;
    // True when own-stats, login or party-scope records bound the local entity.
    bool local_bound_by_inference() const;
    // True when a self record (not loot records) bound the local entity.
    bool local_bound_by_self_record() const;
    // Whether binding another entity by hand is allowed: forced, not bound by a
    // self record, or the entity is the bound one already.
    bool local_binding_allows(std::int64_t entity, bool force) const;
    // True when the game bound the local player to a new entity and dropped its
    // name; a name the user sets by hand clears it.
    bool local_name_dropped() const;
    // Makes the entity the local one (none clears it); a change of entity also
    // clears the game's binding.
    void bind_local_entity(std::optional<std::int64_t> entity);
    void set_local_name(std::optional<std::string> name);
    void set_local_name_manual(std::string name);

    // The callback that queues the fight in progress before combat data is cleared.
    void set_reset_listener(std::function<void()> listener);

    // The party (capture dispatcher's thread): rosters, joins and the party
    // left message.
    //
    // True when the roster is another party's and is to be dropped.
    bool roster_is_foreign(std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete) const;
    // The dungeon a roster announced; 0 or below changes nothing.
    void set_roster_dungeon(std::int32_t dungeon);
    // Applies one roster record; a roster that ends the party clears it.
    void apply_party_roster(std::uint32_t party_id, std::vector<RosterMember> members, bool complete);
    // A member joined: it takes its slot from whoever held it. Ignored while no
    // roster named the local player.
    void party_join(std::string name, RosterEntry member);
    // The local player left the party: clears it unless it was cleared less
    // than 10 s ago or there is nothing to clear.
    void party_left();
    // The present and former members' profiles by name. Any thread.
    HashMap<std::string, PartyProfile> party_profiles() const;

    // The world (capture dispatcher's thread) and the resets.
    //
    // A map load, on the capture's clock: the party-scope counts go, the kill
    // log hears of the map, both map generations rise (the dungeon map
    // generation not for a move between overworld maps) and the dungeon follows
    // dungeon_of. Takes the kill log's mutex inside the write lock.
    void set_map(std::int32_t map);
    // A zone change: when hits stopped at least 1,500 ms ago, the last zone
    // reset is at least 4,000 ms old and a target was recorded, the reset
    // listener gets the fight, then the combat data is cleared and the reset
    // request raised. Otherwise nothing happens.
    void zone_reset();
    // A dungeon run state replaces the kept one (logged when it differs); with
    // no map load seen, a dungeon map's run names the current dungeon.
    void set_dungeon_state(DungeonState state);
    // The party ended or was left: the reset listener first, with no lock
    // held; then the roster becomes the former roster, the party's marks and
    // its dungeon go; then the combat data is cleared and the reset request
    // raised. Call it with no store lock held.
    void clear_party();
    // The names step of the user's reset: only the nicknames of registered
    // players and the local player's own (matching the local name) stay, the
    // waiting names go, the names given by hand come back. Any thread.
    void reset_combat();
    // Calls the reset listener, if any, on this thread with no store lock or
    // side-store mutex held; it returns once the listener has. The listener
    // copies the fight before it returns (the store is cleared right after);
    // a listener that throws is logged at ERROR. Any thread.
    void notify_reset_listener();
    // Empties the per-fight data (the stagger tracker's pending hits, then
    // under the write lock the targets, heals, kills, HP values and marks) and
    // keeps what identifies players and NPCs; counts a combat reset and a data
    // change. Takes the stagger mutex and the write lock one after the other.
    void clear_combat_data();

    // The entry ledger (entry_ledger_store.cpp). Each takes the ledger's mutex
    // and the main lock one after the other, never both at once. Its file is
    // read and written outside the store (history/entry_ledger_file.h).
    //
    // Keeps a record read from entry_ledger.json pending until the local
    // player is identified, replacing any. Any thread.
    void take_entry_ledger_record(EntryLedger::Saved record);
    // Reads the pending record back once the game's records bound the local
    // player, and gives a store that knows no map yet the saved map and
    // dungeon. Any thread.
    void confirm_entry_ledger();
    // Confirms, then what the file should hold now for the identified player
    // and the roster's dungeon (see EntryLedger::snapshot). Any thread.
    EntryLedger::Snapshot entry_ledger_snapshot();
    // Notes how the write of a Write snapshot went; true for the first failure
    // in a row (see EntryLedger::note_write). Any thread.
    bool note_entry_ledger_write(bool written);
    // The current and the previous entry's kept messages (confirming first).
    // Any thread.
    EntryMessages entry_messages();
    // What saving finished fights takes along; each part under its own lock.
    // Any thread.
    SaveContext snapshot_for_save();

private:
    class SideStoreFeed;
    void count_change() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    // The side stores, each with its own mutex (see the lock order above).
    SideStore<StaggerTracker, StoreLock::Stagger> m_stagger;
    SideStore<DamageNumbers, StoreLock::DamageNumbers> m_damage_numbers;
    SideStore<CharacterData, StoreLock::Character> m_character;
    SideStore<LootLog, StoreLock::LootLog> m_loot_log;
    SideStore<EntryLedger, StoreLock::Ledger> m_ledger;
    SideStore<LootRollLog, StoreLock::LootRollLog> m_loot_roll_log;
    SideStore<BlackMarketLog, StoreLock::BlackMarketLog> m_black_market_log;
    SideStore<KdaTracker, StoreLock::KdaLog> m_kda_log;

    // The main lock: writer-preferring, so the capture thread never starves
    // behind the readers. Guards m_state.
    mutable NotedRwLock m_lock;
    StorageState m_state; // guarded by m_lock

    std::atomic<std::uint64_t> m_generation { 0 };
    // Written under the write lock, read without any lock.
    std::atomic<std::int64_t> m_last_hit_ms { std::numeric_limits<std::int64_t>::min() };
    std::atomic<std::int64_t> m_last_zone_reset_ms { std::numeric_limits<std::int64_t>::min() };

    // Guards m_reset_listener.
    mutable std::shared_mutex m_reset_listener_lock;
    std::shared_ptr<std::function<void()>> m_reset_listener; // guarded by m_reset_listener_lock

    SideStore<BuffTracker, StoreLock::Buffs> m_buffs;
    SideStore<DeathRecapStore, StoreLock::DeathRecaps> m_death_recaps;
    SideStore<SkillLevels, StoreLock::Skills> m_skills;
    SideStore<FlightPower, StoreLock::FlightPower> m_flight_power;
    std::atomic<std::uint64_t> m_store_resets { 0 };
    std::atomic<bool> m_damage_numbers_on { false };
    // The slot's own mutex is never taken while a store lock is held.
    std::atomic<MatchupSlot const*> m_matchup_slot { &MatchupSlot::the() };
    // Last time the buff tracker was pruned; guarded by m_buffs' mutex in use.
    std::int64_t m_buffs_pruned_ms { 0 };
};

}
