#pragma once

#include "combat/store/buffs/buff_span.h"
#include "combat/store/core/save_context.h"
#include "combat/store/core/store_core.h"
#include "combat/store/ledger/entry_ledger.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace ky::test {
class StoreAccess;
}

namespace ky::combat {

class BuffsRead;
class BuffsWrite;
class CharacterRead;
class CharacterWrite;
class DamageNumbersRead;
class DamageNumbersWrite;
class EntitiesRead;
class EntitiesWrite;
class EventsRead;
class EventsWrite;
class HpRead;
class HpWrite;
class IdentityRead;
class IdentityWrite;
class KdaRead;
class LedgerWrite;
class KdaWrite;
class NamesRead;
class NamesWrite;
class PartyRead;
class PartyWrite;
class ProgressRead;
class ProgressWrite;
class ProfilesRead;
class ProfilesWrite;
class RecordingWrite;
class ServersRead;
class ServersWrite;
class StaggerRead;
class StaggerWrite;
class TargetsRead;
class TrainingRead;
class TrainingWrite;
class ZonesRead;
class ZonesWrite;

// The live combat store, one per process, shared through a std::shared_ptr by
// the stream processors, the capture dispatcher, the DPS views, the loops and
// the commands. The core (store_core.h) owns the lock, the state and the side
// stores; each topic is reached through its handle, whose header the caller
// includes: the const overload gives the topic's reader (`T_read.h`), the other
// one its writer (`T_write.h`), e.g. `store.hp().set_entity_hp(entity, hp)`.
class DataStorage {
public:
    DataStorage() = default;
    DataStorage(DataStorage const&) = delete;
    DataStorage& operator=(DataStorage const&) = delete;

    // Change counter of the damage data; readers compare it with the value they
    // saw last. Any thread, no lock.
    std::uint64_t generation() const { return m_core.generation(); }
    // How many times the store cleared itself; see StoreCore::store_resets.
    std::uint64_t store_resets() const { return m_core.store_resets(); }

    // Runs `function` with the state under the read lock. Readers copy what they
    // need and compute after it returns. Any thread.
    template<typename F>
    decltype(auto) read(F&& function) const
    {
        return m_core.read(std::forward<F>(function));
    }

    // The wall-clock time of the last applied hit (i64 minimum before the
    // first). Any thread, no lock.
    std::int64_t last_hit_ms() const { return m_core.last_hit_ms(); }

    BuffsRead buffs() const;
    BuffsWrite buffs();
    CharacterRead character() const;
    CharacterWrite character();
    DamageNumbersRead damage_numbers() const;
    DamageNumbersWrite damage_numbers();
    EntitiesRead entities() const;
    EntitiesWrite entities();
    EventsRead events() const;
    EventsWrite events();
    HpRead hp() const;
    HpWrite hp();
    IdentityRead identity() const;
    IdentityWrite identity();
    KdaRead kda() const;
    KdaWrite kda();
    LedgerWrite ledger();
    NamesRead names() const;
    NamesWrite names();
    PartyRead party() const;
    PartyWrite party();
    ProgressRead progress() const;
    ProgressWrite progress();
    ProfilesRead profiles() const;
    ProfilesWrite profiles();
    RecordingWrite recording();
    ServersRead servers() const;
    ServersWrite servers();
    StaggerRead stagger() const;
    StaggerWrite stagger();
    TargetsRead targets() const;
    TrainingRead training() const;
    TrainingWrite training();
    ZonesRead zones() const;
    ZonesWrite zones();

    // Across topics.
    //
    // What saving finished fights takes along; each part under its own lock.
    // Any thread.
    SaveContext snapshot_for_save();
    // The callback that queues the fight in progress before the store clears
    // on its own (a zone change, a party that ended or was left); it runs on
    // the clearing thread with no store lock held (see
    // StoreCore::notify_reset_listener). Replaces any before; an empty one
    // removes it. Any thread.
    void set_reset_listener(std::function<void()> listener);

private:
    // Writes go through the topic writers, which count their changes; the
    // core and the raw write stay inside the store. The store's test builders
    // (tests/support/store_builders.h) reach them through test::StoreAccess.
    friend class test::StoreAccess;

    StoreCore& core() { return m_core; }
    StoreCore const& core() const { return m_core; }

    template<typename F>
    decltype(auto) write(F&& function)
    {
        return m_core.write(std::forward<F>(function));
    }

    StoreCore m_core;
};

}
