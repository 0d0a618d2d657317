// Drives the store with arbitrary sequences of hits, heals and summon links,
// then checks that no figure went negative and that every target's total is
// the sum of its attackers' totals.

#include "base/byte_reader.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "combat/store/entities/entities_write.h"
#include "combat/store/recording/recording_write.h"
#include "support/store_builders.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;
using combat::EntityId;

// A few ids of each kind, so that sequences meet each other.
constexpr std::array<EntityId, 12> IDS = { 5, 42, 1001, 1002, 1003, 500, 501, 7001, 7002, 7100, 7200, 0x80000001u };
// Skill codes from every band the store tells apart.
constexpr std::array<std::uint32_t, 12> SKILLS = { 11'020'000, 12'010'000, 17'010'000, 16'995'000, 16'775'000, 2'000'100,
    1'500'000, 3'050'001, 150'000, 1'900'001, 2'100'000, 30'500'001 };

// The remainder keeps any byte inside the array: with 12 ids, byte 13 gives index 1, which is id
// 42.
EntityId pick_id(std::uint8_t byte) { return IDS[byte % IDS.size()]; }
std::uint32_t pick_skill(std::uint8_t byte) { return SKILLS[byte % SKILLS.size()]; }

// Runs inside store.read, over the finished state. A broken rule stops the process through
// __builtin_trap, which the fuzzer reports as a crash along with the input that led to it.
void check(combat::StorageState const& state)
{
    for (auto const& [target, record] : state.targets.records) {
        std::int64_t sum = 0;
        for (auto const& [actor, entry] : record.actors) {
            if (entry.total < 0 || entry.heal_given < 0 || entry.received_total < 0)
                __builtin_trap();
            for (auto const& [key, skill] : entry.skills) {
                if (skill.total < 0 || skill.multi_damage < 0)
                    __builtin_trap();
            }
            sum += entry.total;
        }
        // Exact equality also covers damage that unlink_summon moves between rows, since a lost or
        // doubled row would leave the total off the sum.
        if (record.total != sum || record.total < 0)
            __builtin_trap();
    }
    for (auto const& [healer, record] : state.targets.heals) {
        for (auto const& [key, skill] : record.skills) {
            if (skill.total < 0)
                __builtin_trap();
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A new store for each input makes a run depend on its own bytes, so a failing input can be
    // replayed.
    combat::DataStorage store;
    store.damage_numbers().set_damage_numbers_on(true);
    test::StoreSetup(store).local(1001).mob(7001, 2'000'001).mob(7002, 2'000'002).boss(7100).dummy(7200).small_id(5);
    ByteReader reader(std::span<const std::uint8_t>(data, size));
    std::int64_t now = 1'000'000;
    while (true) {
        auto op = reader.u8();
        auto a = reader.u8();
        auto t = reader.u8();
        auto s = reader.u8();
        auto amount = reader.u32_le();
        auto parts = reader.u8();
        auto part_damage = reader.u32_le();
        auto step = reader.i32_le();
        auto flags = reader.u8();
        // One step takes 18 bytes (4 single bytes, then 4, 1, 4, 4 and 1). The first short read
        // ends the loop, and a partial last step is dropped.
        if (!op || !a || !t || !s || !amount || !parts || !part_damage || !step || !flags)
            break;
        // Subtracting the negated step adds it with saturation. The widening to 64 bits has to
        // come first, because the lowest 32-bit value cannot be negated in 32 bits. A negative
        // step moves time backwards.
        now = combat::saturating_sub(now, -static_cast<std::int64_t>(*step));
        // The low three bits choose the call, which leaves 0x40 and 0x80 free as switches inside a
        // case. Three of the eight values record damage.
        switch (*op % 8) {
        case 0:
        case 1:
        case 2: {
            combat::DamageEvent event;
            event.attacker_id = pick_id(*a);
            event.target_id = pick_id(*t);
            event.skill_code = pick_skill(*s);
            event.amount = *amount % 100'000'000;
            event.multi_hits = *parts % 26;
            event.multi_hit_damage = *part_damage;
            event.time_ms = now;
            event.is_dot = (*op & 0x80) != 0;
            for (std::uint8_t bit = 0; bit < 8; ++bit) {
                // With 0x40 set the bits move up by two, so bit 0 becomes flag 2 and bit 7 becomes
                // flag 9; together the two forms reach flags 0 to 9.
                if ((*flags & (1u << bit)) != 0)
                    event.flags.push_back(bit + (*op & 0x40 ? 2 : 0));
            }
            store.recording().record_damage(event);
            break;
        }
        case 3:
            store.recording().record_heal(pick_id(*a), pick_id(*t), pick_skill(*s), *amount % 100'000'000, (*op & 0x80) != 0, now);
            break;
        case 4:
            store.entities().confirm_summon(pick_id(*a), pick_id(*t));
            break;
        case 5:
            store.entities().link_summon(pick_id(*a), pick_id(*t));
            break;
        case 6:
            store.entities().unlink_summon(pick_id(*a));
            break;
        case 7:
            (void)store.recording().record_target_event(pick_id(*t), pick_id(*a), pick_skill(*s), *op & 1);
            store.recording().record_player_hit(pick_id(*a), pick_id(*t), pick_skill(*s), *amount, now);
            break;
        }
    }
    store.read(check);
    (void)store.damage_numbers().take_damage_numbers();
    return 0;
}
