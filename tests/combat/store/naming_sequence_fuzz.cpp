// Drives the store with arbitrary sequences of the naming and binding
// operations mixed with hits, heals and summon links, and checks after every
// step that no name is held by two entities and that every target's total is
// the sum of its attackers' totals.

#include "base/byte_reader.h"
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/identity/identity_write.h"
#include "combat/store/names/names.h"
#include "combat/store/names/names_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/store_builders.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace ky;
using combat::EntityId;

// A few ids of each kind, so that sequences meet each other.
constexpr std::array<EntityId, 10> IDS = { 42, 1001, 1002, 1003, 1004, 5001, 5002, 7001, 7100, 0x80000001u };
constexpr std::array<std::uint32_t, 6> SKILLS = { 11'020'000, 12'010'000, 17'010'000, 16'995'000, 1'500'000, 13'030'000 };
// Names that tie and differ in length, CJK and surrounding spaces, and one
// that is not UTF-8.
std::array<std::string, 9> const NAMES = { "Alda", "Bren", " Alda ", "Abcdefg", "Ab", "\xEA\xB2\x80\xEC\x84\xB1", "\xEA\xB2\x80", "Gale",
    std::string("B\xFFx", 3) };

// The remainder maps any byte to a valid index: 13 gives 13 % 10 = 3, which is id 1003.
EntityId pick_id(std::uint8_t byte) { return IDS[byte % IDS.size()]; }
std::string const& pick_name(std::uint8_t byte) { return NAMES[byte % NAMES.size()]; }

// Runs after each step. A trap ends the process at once, so the fuzzer keeps the input that led to
// the broken rule.
void check(combat::StorageState const& state)
{
    HashSet<std::string> names;
    for (auto const& [entity, nickname] : state.entities.nicknames) {
        // insert reports false in second when the set already holds the string, which means that
        // two entities share a nickname.
        if (!names.insert(nickname).second)
            __builtin_trap();
    }
    for (auto const& [target, record] : state.targets.records) {
        std::int64_t sum = 0;
        for (auto const& [actor, entry] : record.actors)
            sum += entry.total;
        // A target whose actors have all been removed must have a total of 0, since its sum stays
        // 0.
        if (record.total != sum)
            __builtin_trap();
    }
}

// Runs one of twelve operations. Most of them take their entity from a and their name from b; some
// use b a second time as an id, number or skill, so those values vary together.
void apply_naming(combat::DataStorage& store, std::uint8_t op, std::uint8_t a, std::uint8_t b, std::int64_t now)
{
    EntityId const entity = pick_id(a);
    std::string const& name = pick_name(b);
    switch (op % 12) {
    case 0:
        store.names().register_player(entity, name);
        break;
    case 1:
        store.names().record_roster_name(entity, name);
        break;
    case 2:
        store.names().name_entity_by_hand(entity, name);
        break;
    case 3:
        store.names().set_pending_name(entity, name);
        break;
    case 4:
        store.identity().set_local_name(name);
        break;
    // The top bit of b decides whether the record carries a name: values from 128 upward give a
    // record without one.
    case 5:
        (void)store.identity().apply_self_record(entity, (b & 0x80) != 0 ? std::nullopt : std::optional(name));
        break;
    case 6:
        (void)store.identity().bind_from_own_stats(entity);
        (void)store.identity().bind_from_login(pick_id(b));
        break;
    // The party-scope record comes first because a loot record only counts for a looter already
    // seen in party scope.
    case 7:
        store.identity().bind_from_party_scope(entity);
        (void)store.identity().identify_from_loot(pick_id(b), static_cast<std::int32_t>(entity), name);
        break;
    case 8:
        store.entities().reclassify_as_mob(entity, 2'000'000 + b);
        break;
    case 9:
        store.entities().fold_summon_into_owner(entity);
        store.identity().set_combat_power(b * 1'000, static_cast<std::int64_t>(ky::unix_time_ms()));
        break;
    // Gives a roster member and an entity the same class, so that the inference has a possible
    // match to work on. The name goes in as picked, even with spaces or bytes that are not UTF-8.
    case 10:
        ky::test::write_state(store, [&](combat::StorageState& state) {
            combat::RosterEntry member;
            member.class_index = b % 4;
            state.party.roster[name] = member;
            state.entities.classes[entity] = b % 4;
            combat::infer_roster_names(state);
        });
        break;
    case 11:
        store.recording().record_heal(entity, pick_id(b), SKILLS[b % SKILLS.size()], 50, false, now);
        break;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    combat::DataStorage store;
    // Marks some of the ids in advance as a mob, a boss and a small id, so the operations also
    // meet entities that are not players.
    test::StoreSetup(store).mob(7001, 2'000'001).boss(7100).small_id(42);
    ByteReader reader(std::span<const std::uint8_t>(data, size));
    std::int64_t now = 1'700'000'000'000;
    // Each step uses five bytes: operation, a, b and a two-byte amount. The loop ends as soon as
    // one read comes back empty, so up to four bytes left at the end are ignored.
    while (true) {
        auto op = reader.u8();
        auto a = reader.u8();
        auto b = reader.u8();
        auto amount = reader.u16_le();
        if (!op || !a || !b || !amount)
            break;
        // Moves the time on by 0 to 1999 ms, so it can stand still but never runs backwards.
        now += *amount % 2'000;
        ScopedReplayTime time(static_cast<std::uint64_t>(now));
        // Remainder 0 is a hit, 1 a summon link, and 2 and 3 are naming, which gets half of all
        // byte values. For example, 22 leaves 2 and passes 22 / 4 = 5 on, the self record.
        switch (*op % 4) {
        case 0: {
            combat::DamageEvent event = combat::DamageEvent::make_new();
            event.attacker_id = pick_id(*a);
            event.target_id = pick_id(*b);
            // The division comes first: operation 20 gives 20 / 4 = 5, and 5 % 6 picks the last
            // skill. Without it, only codes at even places would be reached, as the operation is a
            // multiple of 4 here.
            event.skill_code = SKILLS[*op / 4 % SKILLS.size()];
            event.amount = *amount;
            event.time_ms = now;
            store.recording().record_damage(event);
            break;
        }
        case 1:
            store.entities().confirm_summon(pick_id(*a), pick_id(*b));
            break;
        default:
            apply_naming(store, static_cast<std::uint8_t>(*op / 4), *a, *b, now);
            break;
        }
        store.read(check);
    }
    return 0;
}
