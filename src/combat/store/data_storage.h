#pragma once

#include "combat/store/buff_span.h"
#include "combat/store/entry_ledger.h"
#include "combat/store/save_context.h"
#include "combat/store/store_core.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

namespace ky::combat {

class BuffsRead;
class BuffsWrite;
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
class KdaWrite;
class NamesRead;
class NamesWrite;
class PartyRead;
class PartyWrite;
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

    StoreCore& core() { return m_core; }
    StoreCore const& core() const { return m_core; }

    // Change counter of the damage data; readers compare it with the value they
    // saw last. Any thread, no lock.
    std::uint64_t generation() const { return m_core.generation(); }

    // Runs `function` with the state under the read lock. Readers copy what they
    // need and compute after it returns. Any thread.
    template<typename F>
    decltype(auto) read(F&& function) const
    {
        return m_core.read(std::forward<F>(function));
    }

    // Runs `function` with the state under the write lock. Any thread.
    template<typename F>
    decltype(auto) write(F&& function)
    {
        return m_core.write(std::forward<F>(function));
    }

    BuffsRead buffs() const;
    BuffsWrite buffs();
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
    NamesRead names() const;
    NamesWrite names();
    PartyRead party() const;
    PartyWrite party();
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

    // Still on the store itself.
    //
    // Set by the zone reset and the party clear; the DPS snapshot takes it
    // (reads and clears it in one step). Any thread.
    bool take_reset_pending() { return m_core.take_reset_pending(); }
    void raise_reset_pending() { m_core.raise_reset_pending(); }
    // The target the meter shows, published for the details context.
    void set_current_target(EntityId target);
    EntityId current_target() const;
    // Whether the training attempt's time limit is reached. An attempt whose
    // time ran out without a further hit is closed here, once: its records are
    // pinned to the attempt's window and a data change is counted.
    bool train_state();
    // The entry ledger (entry_ledger_store.cpp). Each takes the ledger's mutex
    // and the main lock one after the other, never both at once.
    //
    // Reads entry_ledger.json at setup, on the wall clock, and keeps a usable
    // record pending until the local player is identified; a bad or stale file
    // is deleted. Setup's thread, before capture starts.
    void load_entry_ledger(std::filesystem::path const& path);
    // Reads the pending record back once the game's records bound the local
    // player, and gives a store that knows no map yet the saved map and
    // dungeon. Any thread.
    void confirm_entry_ledger();
    // One pass of the thread "entry-ledger": confirms, takes a snapshot for the
    // identified player and writes or deletes the file. A failed write is tried
    // again by the next pass; the first failure in a row is a WARN, the
    // repeats DEBUG. Blocks for disk I/O with no lock held.
    void save_entry_ledger(std::filesystem::path const& path);
    // The current and the previous entry's kept messages (confirming first).
    // Any thread.
    EntryMessages entry_messages();
    template<typename F>
    decltype(auto) with_ledger(F&& function) { return m_core.with_ledger(std::forward<F>(function)); }
    // What saving finished fights takes along; each part under its own lock.
    // Any thread.
    SaveContext snapshot_for_save();

private:
    StoreCore m_core;
};

}
