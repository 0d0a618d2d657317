#pragma once

#include "combat/store/buffs/buff_tracker.h"
#include "combat/store/character/character_data.h"
#include "combat/store/character/flight_power.h"
#include "combat/store/character/skill_levels.h"
#include "combat/store/core/storage_state.h"
#include "combat/store/core/store_locks.h"
#include "combat/store/damage_numbers/damage_numbers.h"
#include "combat/store/events/loot_logs.h"
#include "combat/store/kda/death_recap_store.h"
#include "combat/store/kda/kda_tracker.h"
#include "combat/store/kda/matchup.h"
#include "combat/store/ledger/entry_ledger.h"
#include "combat/store/stagger/stagger_tracker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace ky::combat {

// What the combat store owns: the main lock with the state it guards, every
// side store behind its own mutex, the change counters and the reset listener.
// The topic handles (hp_write.h, party_read.h, ...) work through it; nothing
// else of the store holds data.
//
// Threads: the capture dispatcher's thread makes every message-driven change;
// a few commands and setters write from their own threads; everyone else reads.
// Every public operation of a handle takes the lock it needs itself, once, and
// releases it before returning; the bodies it calls work on one topic of
// StorageState (or the few topics they name), unlocked.
//
// Lock order: the main lock `m_lock` first, then at most one side-store mutex
// (the damage path takes `m_damage_numbers`, `m_death_recaps` and `m_kda_log`
// that way, one at a time). The only nesting of two side-store mutexes is
// `m_death_recaps`, then `m_kda_log`. A holder of a side-store mutex never
// asks for the main lock. Registered callbacks run with no lock held. Debug
// builds check this order on every take (store_locks.h).
class StoreCore {
public:
    StoreCore() = default;
    StoreCore(StoreCore const&) = delete;
    StoreCore& operator=(StoreCore const&) = delete;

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

    // Change counter of the damage data; readers compare it with the value they
    // saw last. Any thread, no lock.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    void count_change() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    // The wall-clock time of the last applied hit and of the last zone reset.
    // Written under the write lock or by the zone reset, read without any lock.
    std::int64_t last_hit_ms() const { return m_last_hit_ms.load(std::memory_order_acquire); }
    void note_hit(std::int64_t now) { m_last_hit_ms.store(now, std::memory_order_release); }
    std::int64_t last_zone_reset_ms() const { return m_last_zone_reset_ms.load(std::memory_order_acquire); }
    void note_zone_reset(std::int64_t now) { m_last_zone_reset_ms.store(now, std::memory_order_release); }

    // How many times the store cleared itself (a zone change, a party that
    // ended or was left); counted after the clearing. The meter drops its
    // caches when it moves. Any thread, no lock.
    std::uint64_t store_resets() const { return m_store_resets.load(std::memory_order_acquire); }
    void count_store_reset() { m_store_resets.fetch_add(1, std::memory_order_acq_rel); }

    // Whether the damage-numbers window wants hits. Any thread, no lock.
    bool damage_numbers_on() const { return m_damage_numbers_on.load(std::memory_order_relaxed); }
    void store_damage_numbers_on(bool on) { m_damage_numbers_on.store(on, std::memory_order_relaxed); }

    // The pairing slot the kill credit reads (the process-wide one unless a test
    // gives its own, which must outlive the store). The slot's own mutex is never
    // taken while a store lock is held. Any thread.
    MatchupSlot const& matchup_slot() const { return *m_matchup_slot.load(std::memory_order_acquire); }
    void use_matchup_slot(MatchupSlot const& slot) { m_matchup_slot.store(&slot, std::memory_order_release); }

    // The last time the buff tracker was pruned; read and written only with the
    // buffs mutex held.
    std::int64_t& buffs_pruned_ms() { return m_buffs_pruned_ms; }
    // The clock of the last message that passed the buff tracker, while a
    // message of the same millisecond has nothing to do there (see
    // BuffsWrite::pass); written with the buffs mutex held, read without it.
    std::atomic<std::int64_t>& buffs_passed_ms() { return m_buffs_passed_ms; }

    // The callback that queues the fight in progress before combat data is cleared.
    void set_reset_listener(std::function<void()> listener);
    // Calls the reset listener, if any, on this thread with no store lock or
    // side-store mutex held; it returns once the listener has. The listener
    // copies the fight before it returns (the store is cleared right after);
    // a listener that throws is logged at ERROR. Any thread.
    void notify_reset_listener();

    // The side stores, each under its own mutex for the length of the call.
    template<typename F>
    decltype(auto) with_stagger(F&& function) const { return m_stagger.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_stagger(F&& function) { return m_stagger.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_damage_numbers(F&& function) { return m_damage_numbers.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_character(F&& function) const { return m_character.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_character(F&& function) { return m_character.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_loot_log(F&& function) const { return m_loot_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_loot_log(F&& function) { return m_loot_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_ledger(F&& function) { return m_ledger.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_loot_roll_log(F&& function) const { return m_loot_roll_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_loot_roll_log(F&& function) { return m_loot_roll_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_black_market_log(F&& function) const { return m_black_market_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_black_market_log(F&& function) { return m_black_market_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_kda_log(F&& function) const { return m_kda_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_kda_log(F&& function) { return m_kda_log.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_buffs(F&& function) const { return m_buffs.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_buffs(F&& function) { return m_buffs.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_death_recaps(F&& function) const { return m_death_recaps.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_death_recaps(F&& function) { return m_death_recaps.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_skills(F&& function) const { return m_skills.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_skills(F&& function) { return m_skills.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_flight_power(F&& function) const { return m_flight_power.with_lock(std::forward<F>(function)); }
    template<typename F>
    decltype(auto) with_flight_power(F&& function) { return m_flight_power.with_lock(std::forward<F>(function)); }

private:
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
    std::atomic<MatchupSlot const*> m_matchup_slot { &MatchupSlot::the() };
    // Last time the buff tracker was pruned; guarded by m_buffs' mutex in use.
    std::int64_t m_buffs_pruned_ms { 0 };
    std::atomic<std::int64_t> m_buffs_passed_ms { std::numeric_limits<std::int64_t>::min() };
};

}
