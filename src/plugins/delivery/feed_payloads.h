#pragma once

#include "combat/store/abyss_records.h"
#include "combat/store/actor_row.h"
#include "combat/store/feed_tables.h"
#include "combat/store/hp.h"
#include "combat/store/supply_board.h"
#include "data_files/job.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ky::combat {
class PingTracker;
}

namespace ky::plugins {
struct LoadedPlugin;
}

// The data of the plugins' standing events, each a JSON value whose objects keep
// their keys in byte order. Every key of a payload is always present: what the
// game has not said is null. Pure over their inputs; any thread.
namespace ky::plugins {

// "hp": {"hp", "max"}; both null while the local player's HP is not known, "max"
// null while only the maximum is not.
nlohmann::json hp_json(std::optional<std::int32_t> hp, bool max_known, std::int32_t max);
// The same from the store's local life, none while it is not known.
nlohmann::json hp_json(std::optional<combat::LocalLife> const& life);

// "ping": {"jitter", "ms"}; the jitter in milliseconds to one decimal (half away
// from zero), null below three samples; the latest ping null while none is known.
nlohmann::json ping_json(std::optional<std::uint32_t> latest, std::optional<double> jitter);
// Reads the tracker's latest ping and jitter, one lock each.
nlohmann::json ping_json(combat::PingTracker const& tracker);

// "none", "elyos", "asmodian", or "unknown-" and the raw holder byte.
std::string artifact_owner_text(combat::AbyssArtifact const& artifact);
// Append one {"event", "since", "until"} per war, the times in whole Unix seconds
// and null when not above 0.
void abyss_war_elements(std::span<combat::AbyssWar const> wars, nlohmann::json& out);
// Append one {"event", "id", "owner"} per artifact; "event" is the id with its
// last three digits replaced by 001.
void abyss_artifact_elements(std::span<combat::AbyssArtifact const> artifacts, nlohmann::json& out);
// "abyss": {"artifacts", "observedAt" (whole Unix seconds, toward zero), "wars"}.
nlohmann::json abyss_json(std::span<combat::AbyssWar const> wars, std::span<combat::AbyssArtifact const> artifacts,
    std::int64_t observed_ms);

// The same from the store's copy of the Abyss lists.
nlohmann::json abyss_json(combat::AbyssSiegeCopy const& siege);

// "stats": {"cooldownReduction", "entity", "stats"}: the stat values by decimal id;
// the cooldown reduction is (stat 215 - stat 385) / 100, a missing stat counting 0.
nlohmann::json stats_json(std::optional<std::int32_t> entity, std::map<std::uint16_t, std::int32_t> const& stats);

// One field boss of a map the player opened.
struct FieldBossEntry {
    // Unix ms: since when an up boss is up, when a dead one comes back; 0 for none.
    std::int64_t at { 0 };
    std::uint32_t boss { 0 };
    bool up { false };
};

// A map's field bosses as the game reported them when the map was opened.
struct FieldBossReport {
    std::uint32_t map { 0 };
    std::int64_t report_time { 0 }; // Unix ms
    std::vector<FieldBossEntry> bosses; // in message order
};

// A map's report as the store keeps it: the row's key is the map, its time the
// report's, each entry a boss (its id), its time, and flag 1 for up.
FieldBossReport field_boss_report(combat::ActorRow const& row);

// The "bosses" object: one timer entry {"confirmed", "nextSpawn", "reportedAt",
// "state", "upSince"} per boss id (decimal text), the later of two entries of one
// boss winning. Times are whole Unix seconds.
nlohmann::json boss_timer_entries(FieldBossReport const& report);
// "bossMap": {"bosses", "map"}.
nlohmann::json boss_map_json(FieldBossReport const& report);

// "supplyBoards": {"boards": [...]}, each board in its stored order.
nlohmann::json supply_boards_json(std::span<combat::SupplyBoard const> boards);

// One row of the party as the feed sends it.
struct PartyMemberRow {
    std::optional<std::string> name;
    std::int32_t id { 0 };
    std::optional<data_files::Job> job;

    bool operator==(PartyMemberRow const&) const = default;
};

// "party": one {"class", "id", "name"} per row in the given order. With
// `with_names` false every name is null: names go only to the plugins allowed
// to hear who the player plays with.
nlohmann::json party_rows_json(std::vector<PartyMemberRow> rows, bool with_names);
// The party rows of the store's life rows, in their order: the id as the HP
// message names it (signed 32-bit), a class index past the table as none.
std::vector<PartyMemberRow> party_rows(std::vector<combat::LifeRow> rows);

// The server the local player plays on, as the plugins are told it, and the text
// to store as the remembered server when that changes. `remembered` is the
// stored text: a decimal 16-bit number, a leading "+" allowed; anything else
// counts as none.
struct OwnServer {
    std::uint16_t server { 0 }; // 0 when unknown
    std::optional<std::string> remember; // the new stored text, none to keep it
};
// The store's server wins and is remembered; without it the remembered one (1
// or more), else the local identity's (which may be 0).
OwnServer last_own_server(std::uint16_t store_server, std::optional<std::string_view> remembered, std::uint16_t identity_server);

// Who the player plays with is told only to an installed (reviewed) plugin that
// holds "events:character"; a developer folder never hears names.
bool hears_party_names(LoadedPlugin const& plugin);
// The character's bag and storage go only to plugins holding "events:inventory".
bool hears_inventory(LoadedPlugin const& plugin);

}
