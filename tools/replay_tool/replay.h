#pragma once

#include "base/result.h"
#include "capture/messages/kind_table.h"
#include "combat/ping_tracker.h"
#include "combat/store/data_storage.h"
#include "combat/store/matchup.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"
#include "plugins/decoders/decoder_hook.h"
#include "ranks/pool_slots.h"
#include "json/json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Runs a recorded capture through the same parsing, capture dispatcher, stream
// processors and combat store as live capture, on the capture's own clock.
namespace ky::replay {

struct ReplayOptions {
    // An entry_ledger.json, handled as the meter handles its own: read before the
    // first packet, aged against that packet's time, and after the last packet
    // one pass of the entry-ledger loop (read back, then written or removed).
    std::optional<std::filesystem::path> ledger_file;
    // The capture label every packet carries, as a capture thread would name the device.
    std::string device { "replay" };
    // The damage-over-time skill codes, as start-up loads them from the data folder.
    ky::HashSet<std::uint32_t> dot_ids;
    // A game data folder, read as start-up reads it: its damage-over-time codes join
    // dot_ids, and its skill and NPC texts (language "tr", as a meter with no
    // language set) give the replies their names and boss flags.
    std::optional<std::filesystem::path> data_folder;

    // Resets and training, set up before the first packet.
    //
    // Keep, at every call of the store's reset listener, the time and the
    // per-target totals the listener reads (ReplayResult::resets).
    bool watch_resets { false };
    // The training settings, in ms, as the settings page would set them.
    std::optional<std::int64_t> train_time_limit_ms;
    std::optional<std::int64_t> train_auto_reset_ms;
    // The meter shows training targets from the first packet on, so that the
    // attempts are measured while the capture plays.
    bool train_mode { false };

    // An application-data folder to save the capture's boss and training fights
    // into, as a meter that quits after the last packet would: the fights a reset
    // took while the capture played (zone changes, a party ending) are saved
    // first, then the fights the store still holds, all on the capture's clock;
    // then the history is listed once as the page would list it, so that
    // history/<id>.json, history-index.json and personal_bests.json are there.
    std::optional<std::filesystem::path> history_folder;

    // A folder to write the raw packet log into as the meter would with
    // `dpsMeter.saveRawPackets` on (packets_*.txt, the capture's times on each
    // line). The replay fails when no file can be made there.
    std::optional<std::filesystem::path> packet_log_folder;

    // A folder holding ranking pool files under the names the meter reads from
    // its application-data folder; they rank the players of the snapshot and of
    // the saved fights. Without it nothing is ranked.
    std::optional<std::filesystem::path> ranks_folder;

    // A folder of plugin folders, loaded as the meter loads its installed plugins:
    // their decoders run on every game message, and what they queue is kept in
    // ReplayResult::plugin_events.
    std::optional<std::filesystem::path> plugins_folder;
    // The queue the plugins' decoders fill; a fresh one when empty. A queue the
    // caller gives keeps its events (ReplayResult::plugin_events stays empty), so
    // that the caller can deliver them while the capture plays.
    std::shared_ptr<plugins::EventQueue> plugin_queue;
    // Called after each packet is handled, on the replaying thread while its
    // replay time is still the packet's capture time (Unix ms).
    std::function<void(std::int64_t time_ms)> after_packet;
};

// One call of the reset listener: the capture time of the call (Unix ms) and
// every target's total as the listener read it then.
struct ResetCall {
    std::int64_t at { 0 };
    std::map<combat::EntityId, std::int64_t> targets;
    bool operator==(ResetCall const&) const = default;
};

struct ReplayResult {
    std::shared_ptr<combat::DataStorage> store;
    std::shared_ptr<combat::PingTracker> ping_tracker; // the samples of the capture
    std::shared_ptr<capture::KindTable> kinds; // the kind table with what its rows counted
    std::shared_ptr<i18n::SkillNames> skill_names; // empty without a data folder
    std::shared_ptr<i18n::NpcTable> npc_table; // empty without a data folder
    std::shared_ptr<ranks::PoolSlots> rank_pools; // empty slots without a ranks folder
    std::uint64_t frames { 0 }; // records in the file
    std::uint64_t packets { 0 }; // TCP segments with payload
    std::uint64_t decoded_packets { 0 }; // packets that reached a stream processor
    std::uint64_t messages { 0 }; // game messages handed to the decoders
    std::uint64_t gaps { 0 };
    std::optional<std::uint16_t> locked_port;
    std::optional<std::uint32_t> ping_ms;
    // Capture time of the last record read, Unix ms (0 for an empty file): the "now" of
    // anything computed from the store afterwards.
    std::int64_t last_packet_ms { 0 };
    // The process-wide server pairing after the last packet, none when no pairing
    // was ever announced.
    std::optional<combat::Matchup> matchup;
    // The reset listener's calls in order, when the options asked for them.
    std::vector<ResetCall> resets;
    // With a plugins folder: every event the plugins' decoders queued, oldest
    // first, and the log line of each folder that did not load.
    std::vector<plugins::QueuedEvent> plugin_events;
    std::vector<std::string> plugin_failures;
};

// The store's figures in a form that compares and prints: per target, its total
// and each attacker's; per healer, what it healed.
struct Figures {
    std::uint64_t hits { 0 };
    std::map<combat::EntityId, std::int64_t> target_totals;
    std::map<combat::EntityId, std::map<combat::EntityId, std::int64_t>> attackers;
    std::map<combat::EntityId, std::int64_t> heals;
    bool operator==(Figures const&) const = default;
};

Figures figures(combat::DataStorage const& store);

// Reads `path` with libpcap's offline reader and handles every packet in file order,
// each with the replay time set to its capture time. Fails when the file cannot be
// opened or read, when a fight cannot be saved into the history folder, or when
// the packet log cannot start. Runs on the calling thread (the message hook slot is used for the
// message count while it runs).
// The decoders of the plugin folders inside `folder`, taken in name order; each
// folder that does not load adds its log line to `failures`.
std::vector<plugins::PluginDecoders> load_plugin_decoders(std::filesystem::path const& folder, std::vector<std::string>& failures);

// One JSON line per queued plugin event: {"at", "data", "event", "hold", "plugin"}.
std::string plugin_events_reply(ReplayResult const& result);

Result<ReplayResult> run_pcap(std::filesystem::path const& path, ReplayOptions const& options = {});

// The `get_dps_snapshot` reply (JSON text) a meter in `mode` ("bossTargets", …)
// shows after the last packet, on the capture's clock, with the game tables of
// the data folder the replay was given (none: no names, no boss flags).
std::string snapshot_reply(ReplayResult const& result, std::string_view mode);

// The `get_skill_details` reply (JSON text, full form, every actor) for a target
// after the last packet, on the capture's clock.
std::string details_reply(ReplayResult const& result, combat::EntityId target);

// The `get_fight_buffs` reply (JSON text) for a target after the last packet, on
// the capture's clock, with no further targets: its buff lanes and stagger
// windows, or null when the store has no record of the target.
std::string buffs_reply(ReplayResult const& result, combat::EntityId target);

// The `get_details_context` reply (JSON text) after the last packet, on the
// capture's clock: every target with its damage per actor, and the actors'
// summaries.
std::string context_reply(ReplayResult const& result);

// Who is who after the last packet: the local player as the store's local
// identity gives it, and every entity with a nickname, ascending by entity.
// Unknown values are absent (null in the JSON form).
struct IdentityPlayer {
    combat::EntityId entity { 0 };
    std::string name;
    // The server the store remembers for the name, else the one of the
    // player's profile.
    std::optional<std::uint16_t> server;
    // The Job index the store keeps for the entity, else its profile's.
    std::optional<std::uint8_t> class_index; // "class"

    bool operator==(IdentityPlayer const&) const = default;
};

struct IdentityReport {
    std::optional<std::int64_t> local_entity;
    std::optional<std::string> name;
    std::optional<std::uint16_t> server;
    std::optional<std::uint8_t> class_index; // "class"
    std::optional<std::int32_t> level;
    std::optional<std::int32_t> gear_score;
    std::optional<std::int64_t> combat_power;
    std::vector<IdentityPlayer> players;

    bool operator==(IdentityReport const&) const = default;
};

// Read on the capture's clock after the last packet.
IdentityReport identity(ReplayResult const& result);

// The same as one compact JSON object (the form --identity prints).
std::string identity_reply(ReplayResult const& result);

// The event logs after the last packet as one compact JSON object: "loot" (every
// entry held, oldest first, in the plugins' form), "kda", "deathRecaps",
// "lootRolls", "blackMarket" and "matchup" (the pairing's JSON form, or null).
std::string events_reply(ReplayResult const& result);

// What the store holds beside the fights after the last packet, on the capture's
// clock, as one compact JSON object: "inventory" (slot -> stack), "progress" (the
// day and week figures, turnovers applied, and the membership's end),
// "flightPower" (the local player's), "genus" (the local player's), "skills",
// "actorRows", "abyssSiege" and "supplyBoards"; each null while the game has not
// said it.
std::string state_reply(ReplayResult const& result);

// The character sheets a meter would keep after one tick at the last packet's
// time on an empty sheet store, as the compact JSON array plugins receive
// (each sheet with its key, Korean class name and share code, made on this
// PC's clock offset).
std::string sheets_reply(ReplayResult const& result);

// The reset listener's calls as one compact JSON array, one object per call:
// {"at": ms, "targets": {"<id>": total, ...}} with the ids ascending.
std::string resets_reply(ReplayResult const& result);

// The short human summary: counts, then every target with its total and attackers.
std::string summary(ReplayResult const& result);

// The kind table's counters: per row that saw a message, how many it saw, decoded
// and rejected by name; then the messages of unknown kinds.
std::string counters(ReplayResult const& result);

}

namespace ky::json {

template<>
struct RecordInfo<replay::IdentityPlayer> {
    static constexpr std::string_view name = "IdentityPlayer";
    static constexpr std::tuple fields {
        field<&replay::IdentityPlayer::entity>("entity", Missing::Required),
        field<&replay::IdentityPlayer::name>("name", Missing::Required),
        field<&replay::IdentityPlayer::server>("server", Missing::Required),
        field<&replay::IdentityPlayer::class_index>("class", Missing::Required),
    };
};

template<>
struct RecordInfo<replay::IdentityReport> {
    static constexpr std::string_view name = "IdentityReport";
    static constexpr std::tuple fields {
        field<&replay::IdentityReport::local_entity>("localEntity", Missing::Required),
        field<&replay::IdentityReport::name>("name", Missing::Required),
        field<&replay::IdentityReport::server>("server", Missing::Required),
        field<&replay::IdentityReport::class_index>("class", Missing::Required),
        field<&replay::IdentityReport::level>("level", Missing::Required),
        field<&replay::IdentityReport::gear_score>("gearScore", Missing::Required),
        field<&replay::IdentityReport::combat_power>("combatPower", Missing::Required),
        field<&replay::IdentityReport::players>("players", Missing::Required),
    };
};

}
