#pragma once

#include "combat/store/core/data_storage.h"
#include "combat/store/recording/damage_event.h"
#include "support/log_capture.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ky::test {

// The store's core and its raw write, which the store keeps to itself: for
// store tests that look into a side store or set state no setter names, and
// for StoreSetup. Other code goes through the topic handles.
class StoreAccess {
public:
    static combat::StoreCore& core(combat::DataStorage& store) { return store.core(); }
    static combat::StoreCore const& core(combat::DataStorage const& store) { return store.core(); }
    template<typename F>
    static decltype(auto) write(combat::DataStorage& store, F&& function)
    {
        return store.write(std::forward<F>(function));
    }
};

inline combat::StoreCore& core_of(combat::DataStorage& store) { return StoreAccess::core(store); }
inline combat::StoreCore const& core_of(combat::DataStorage const& store) { return StoreAccess::core(store); }
template<typename F>
decltype(auto) write_state(combat::DataStorage& store, F&& function)
{
    return StoreAccess::write(store, std::forward<F>(function));
}

// A damage event with the fields a store test cares about.
struct Hit {
    std::uint32_t attacker { 0 };
    std::uint32_t target { 0 };
    std::uint32_t skill { 11'020'000 };
    std::uint32_t amount { 100 };
    std::int64_t at { 1'000 };
    std::uint32_t parts { 0 };
    std::uint32_t part_damage { 0 };
    bool dot { false };
    std::vector<std::uint8_t> flags {};
};

combat::DamageEvent damage_event(Hit const& hit);
// Records `hit` in the store as the decoders would.
void record_hit(combat::DataStorage& store, Hit const& hit);

// The count of the store's name changes, which the views watch.
std::uint64_t names_generation(combat::DataStorage const& store);

// Named setters for the facts a test gives a store before it records hits or
// asks a view: what the decoders, the roster and the settings would have set.
// Each setter takes the store's write lock once and returns the setup, so
// several chain: `StoreSetup(store).local(1001).mob(7001, 2'000'001)`.
class StoreSetup {
public:
    using EntityId = combat::EntityId;

    explicit StoreSetup(combat::DataStorage& store)
        : m_store(store)
    {
    }

    // Entities.
    StoreSetup& local(std::optional<std::int64_t> entity);
    StoreSetup& no_local();
    StoreSetup& player(EntityId entity);
    // A player named by a player record, a spawn or the user.
    StoreSetup& registered_player(EntityId entity);
    StoreSetup& name(EntityId entity, std::string nickname);
    // A name that waits for the entity's first recorded hit.
    StoreSetup& pending_name(EntityId entity, std::string name);
    StoreSetup& owner(EntityId summon, EntityId owner);
    StoreSetup& class_of(EntityId entity, std::uint8_t class_index);
    StoreSetup& mob(EntityId entity, std::uint32_t code);
    StoreSetup& no_mob_codes();
    StoreSetup& boss(EntityId entity);
    StoreSetup& dummy(EntityId entity);
    // An id 1 to 99 that a spawn announced.
    StoreSetup& small_id(EntityId entity);
    // An owned summon whose end was announced.
    StoreSetup& ended_summon(EntityId entity);
    StoreSetup& tag(EntityId entity, std::vector<std::int32_t> values);
    // An entity a player hit.
    StoreSetup& player_hit_target(EntityId entity);

    // HP, life, deaths and kills.
    StoreSetup& hp(EntityId entity, std::int64_t now);
    StoreSetup& max_hp(EntityId entity, std::int64_t max);
    // A maximum that came from the entity's spawn record.
    StoreSetup& spawn_max_hp(EntityId entity, std::int64_t max);
    StoreSetup& hp_restored(EntityId entity);
    // An entity whose HP stood at 1.
    StoreSetup& hp_at_one(EntityId entity);
    StoreSetup& life(EntityId entity, std::int32_t life, std::optional<std::int32_t> max = std::nullopt);
    StoreSetup& death(EntityId entity, std::int64_t at, std::optional<std::int64_t> revived_ms = std::nullopt);
    StoreSetup& killed(EntityId entity);

    // The local player's identity.
    StoreSetup& local_name(std::optional<std::string> name);
    // How the local entity was bound: by own-stats, login or party-scope
    // records, by own-stats or login records alone, by a self record.
    StoreSetup& bound_by_inference(bool bound = true);
    StoreSetup& bound_by_stats_or_login(bool bound = true);
    StoreSetup& bound_by_record(bool bound = true);
    StoreSetup& local_name_dropped(bool dropped = true);
    StoreSetup& login_started(std::int64_t at);
    StoreSetup& party_scope_count(EntityId entity, std::uint32_t count);
    StoreSetup& loot_name(std::string name, combat::LootName loot);
    StoreSetup& own_server(std::uint16_t server);
    // A character name's remembered server.
    StoreSetup& server(std::string name, std::uint16_t server);
    StoreSetup& kinah_login(combat::KinahReport report);
    StoreSetup& abyss_points(combat::AbyssPointsReport report);
    StoreSetup& combat_power_record(std::optional<std::string> name, std::int64_t value);
    StoreSetup& held_combat_power(std::int64_t power, std::int64_t at);

    // Party and zones.
    StoreSetup& party_member(std::string name, combat::RosterEntry entry = {});
    StoreSetup& party_joined(std::int64_t at);
    StoreSetup& party_recent_blocked();
    StoreSetup& own_party(std::optional<std::uint32_t> party_id);
    StoreSetup& local_in_roster(bool named);
    StoreSetup& party_cleared(std::int64_t at);
    StoreSetup& party_generation(std::uint64_t generation);
    // A member of the party before the last one ended.
    StoreSetup& former_member(std::string name, combat::RosterEntry entry = {});
    // A name that joined the roster since the last full roster.
    StoreSetup& roster_joiner(std::string name);
    StoreSetup& meter_user(std::string name);
    StoreSetup& supporters(std::shared_ptr<supporters::SupporterRoster const> roster);
    StoreSetup& dungeon(std::int32_t dungeon);
    StoreSetup& map(std::optional<std::int32_t> map);
    // The dungeon a roster announced.
    StoreSetup& roster_dungeon(std::int32_t dungeon);
    StoreSetup& dungeon_run(combat::DungeonState run);

    // Training.
    StoreSetup& train_limit(std::int64_t limit_ms);
    StoreSetup& train_mode(bool on);
    StoreSetup& train_attempt_start(std::int64_t at);
    StoreSetup& train_limit_reached();
    StoreSetup& train_last_hit(std::int64_t at);
    StoreSetup& train_auto_reset(std::int64_t ms);

    // Target records written as they stand, for rows no hit sequence gives.
    // An empty record for the target (kept when it exists).
    StoreSetup& target(EntityId target);
    StoreSetup& target_span(EntityId target, std::int64_t first_ms, std::int64_t last_ms);
    StoreSetup& target_total(EntityId target, std::int64_t total);
    // The attacker's entry on the target; its total joins the record's.
    StoreSetup& actor_entry(EntityId target, combat::ActorEntry entry);
    // One skill entry of the attacker on the target (the entry made when missing).
    StoreSetup& skill_entry(EntityId target, EntityId attacker, combat::SkillEntry entry);
    StoreSetup& no_targets();

private:
    combat::DataStorage& m_store;
};

// A skill entry with the figures a view test cares about.
struct SkillFigures {
    std::uint32_t skill { 0 };
    bool dot { false };
    std::uint32_t count { 0 };
    std::int32_t total { 0 };
    std::optional<std::int32_t> min;
    std::int32_t max { 0 };
    std::uint32_t miss { 0 };
};

combat::SkillEntry skill_entry(SkillFigures const& figures);

}
