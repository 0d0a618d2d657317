// Drives training runs with arbitrary sequences of own and other direct hits
// and ticks on dummies, HP values of 1 and 2 and the meter's checks, at rising
// times and with a time limit and auto-reset chosen by the input. In train
// mode under a limit no other attacker's damage may stand on a training
// target, and once the limit is reached no record of the attempt may span
// more than the limit.

#include "base/byte_reader.h"
#include "base/clock.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/events/events_write.h"
#include "combat/store/hp/hp_write.h"
#include "combat/store/recording/recording_write.h"
#include "combat/store/training/training_write.h"
#include "support/store_builders.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace ky;
using combat::EntityId;

constexpr EntityId LOCAL = 1001;
constexpr EntityId OTHER = 1002;
constexpr EntityId LOCAL_SUMMON = 8001;
constexpr EntityId OTHER_SUMMON = 8002;
constexpr std::array<EntityId, 4> ATTACKERS = { LOCAL, OTHER, LOCAL_SUMMON, OTHER_SUMMON };
// Two spawned dummies, two entities that may restore their HP, and a monster.
constexpr std::array<EntityId, 5> TARGETS = { 7200, 7201, 7300, 7301, 7001 };
constexpr std::array<std::int64_t, 8> DURATIONS = { 0, -1, 1, 1'000, 5'000, 60'000, 86'400'000, 86'400'001 };

bool is_training_target(combat::StorageState const& state, EntityId entity)
{
    return state.entities.dummies.contains(entity) || state.hp.hp_restored.contains(entity);
}

void check(combat::StorageState const& state)
{
    combat::TrainingState const& training = state.training;
    if (!training.limited())
        return;
    for (auto const& [target, record] : state.targets.records) {
        if (!is_training_target(state, target))
            continue;
        for (auto const& [actor, entry] : record.actors) {
            if (state.entities.root(actor) != LOCAL)
                __builtin_trap();
        }
        if (!training.limit_reached || !training.attempt_start)
            continue;
        std::int64_t const end = combat::saturating_sum(*training.attempt_start, training.time_limit_ms);
        if (record.first_ms <= end && combat::saturating_sub(record.last_ms, record.first_ms) > training.time_limit_ms)
            __builtin_trap();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ByteReader reader(std::span<const std::uint8_t>(data, size));
    auto limit = reader.u8();
    auto auto_reset = reader.u8();
    if (!limit || !auto_reset)
        return 0;
    combat::DataStorage store;
    test::StoreSetup(store).local(LOCAL).dummy(7200).dummy(7201).owner(LOCAL_SUMMON, LOCAL).owner(OTHER_SUMMON, OTHER);
    store.training().set_train_time_limit_ms(DURATIONS[*limit % DURATIONS.size()]);
    store.training().set_train_auto_reset_ms(DURATIONS[*auto_reset % DURATIONS.size()]);
    store.training().set_train_mode(true);
    std::int64_t now = 1'700'000'000'000;
    while (true) {
        auto op = reader.u8();
        auto who = reader.u8();
        auto step = reader.u16_le();
        if (!op || !who || !step)
            break;
        // Rising times, from a few ms to about a day apart.
        now = combat::saturating_sum(now, (*step & 0x8000) ? static_cast<std::int64_t>(*step & 0x7FFF) * 3'000 : *step);
        ScopedReplayTime clock(static_cast<std::uint64_t>(now));
        EntityId const attacker = ATTACKERS[*who % ATTACKERS.size()];
        EntityId const target = TARGETS[(*who >> 2) % TARGETS.size()];
        switch (*op % 8) {
        case 0:
        case 1:
        case 2:
            store.recording().record_damage(test::damage_event({ .attacker = attacker, .target = target, .amount = 100u + *op, .at = now, .dot = (*op % 8) == 2 }));
            break;
        case 3:
            store.hp().set_entity_hp(target, 1);
            break;
        case 4:
            store.hp().set_entity_hp(target, 2 + *op);
            break;
        case 5:
            // The meter's pass: what it reads, then the closing it asks for.
            if (store.training().train_limit_reached())
                store.training().close_ran_out_attempt();
            break;
        case 6:
            store.training().set_train_mode((*op & 0x80) == 0);
            break;
        case 7:
            store.events().record_kill_loot(target);
            break;
        }
        store.read(check);
    }
    return 0;
}
