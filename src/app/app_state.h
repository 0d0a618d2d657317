#pragma once

#include "app/fight_saving.h"
#include "app/meter_wake.h"
#include "capture/combat_port_detector.h"
#include "capture/pcap/capture_drops.h"
#include "cdn/http_client.h"
#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "combat/views/dps_calculator.h"
#include "combat/views/shown_target.h"
#include "config/settings.h"
#include "history/fight_history.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "npcap_setup/npcap_setup.h"
#include "ranks/pool_slots.h"
#include "share/fight_evidence.h"
#include "update_check/update_site.h"
#include "windows/context.h"
#include "windows/overlay_lock.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace ky::app {

// The one application state of the process, built once by setup and registered
// in the shell's state registry; never replaced. Every member that changes has
// its own lock (the calculator's mutex, the history write lock, and the locks
// inside the shared services). Threads started by setup get clones of the shared
// handles they need, never the AppState itself. The settings, the overlay lock
// and the meter's kept height are its window part, which the window modules
// reach through their context. Any thread.
//
// Lock order: history_write_lock, then calculator_mutex, then the combat store's
// lock.
struct AppState : windows::WindowState {
    std::shared_ptr<history::HistoryStore> history; // the saved fights; built first
    std::filesystem::path app_data_dir;
    std::optional<std::filesystem::path> data_dir; // absent without a game data folder
    std::shared_ptr<combat::DataStorage> storage;
    std::shared_ptr<combat::PingTracker> ping;
    std::shared_ptr<capture::CombatPortDetector> port_detector;
    // What each capture device dropped; null before capture is set up.
    std::shared_ptr<capture::CaptureDrops> capture_drops;
    // Empty without game data; refilled in place when the user picks another language.
    std::shared_ptr<i18n::SkillNames> skill_names;
    std::shared_ptr<i18n::NpcTable> npc_table;
    // The ranking pools, shared with the calculators; empty until setup's load
    // on the blocking pool has read the files.
    std::shared_ptr<ranks::PoolSlots> rank_pools;
    // The HTTP client; shared with the fetches and downloads in flight, stopped
    // when the program ends.
    std::shared_ptr<cdn::HttpClient> http;
    std::shared_ptr<std::atomic<bool>> capture_suspended;
    // What start-up's capture probe found missing; nothing when capture runs.
    // Set before the state is registered and never changed.
    std::optional<npcap_setup::Missing> capture_missing;

    // Guards calculator.
    std::mutex calculator_mutex;
    std::unique_ptr<combat::DpsCalculator> calculator; // guarded by calculator_mutex
    // The live calculator's shown target (shared with it), for the readers that
    // must not wait for its mutex; null until setup built the calculator.
    std::shared_ptr<combat::ShownTarget> shown_target;

    // Guards nothing but the order of history writes.
    std::mutex history_write_lock;
    // The store's change counter at the last history maintenance round, and when
    // that round last handed the free heap back; guarded by history_write_lock.
    std::uint64_t maintenance_generation { 0 };
    std::uint64_t heap_released_generation { 0 };
    // Fights taken before a reset, waiting to be written; its mutex is taken after
    // the history write lock and never with the calculator mutex.
    FinishedFightQueue finished_fights;
    // Set by the first orderly quit: a later one (a second signal, the tray's
    // Quit while the first still saves) starts no second save.
    std::atomic<bool> quit_begun { false };
    // The evidence slices written beside saved fights; null writes none.
    std::shared_ptr<share::FightEvidence> evidence;
    // Wakes the resting DPS update loop when an input may have changed; null
    // keeps the loop ticking at its period even while nothing changes.
    std::shared_ptr<MeterWake> meter_wake;
    // Where updates come from and the key their manifest is signed with: the
    // build's own (a test build may name a loopback site); empty in a build
    // without them, which never checks.
    update_check::UpdateSite update_site;
    // Test builds only: whether this meter installs packages, in place of the
    // rule that only the packaged program does.
    std::optional<bool> installs_updates;
};

}
