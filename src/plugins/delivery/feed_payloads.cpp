/*
 * Turns combat store values into the JSON data of the plugins' standing events, and decides two of
 * the questions about who may hear what. The builders share no state. The overloads taking store
 * types unpack them and pass them to a plain-value overload, while field bosses and party rows
 * first go through a neutral struct and are written as JSON from that. The own-server choice
 * produces no JSON: it ranks three sources and tells the caller which text to store, if any. The
 * two predicates at the end read a plugin's manifest, and the delivery code asks them before it
 * chooses between full and reduced data.
 */
#include "plugins/delivery/feed_payloads.h"

#include "combat/ping_tracker.h"
#include "combat/records/supply_board_json.h"
#include "plugins/host/plugin_folder.h"
#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ky::plugins {

namespace {

// Whole Unix seconds of a time above 0, else null.
nlohmann::json seconds_or_null(std::int64_t ms)
{
    // Zero and negative times both mean "no time". A time from 1 to 999 ms still counts as known
    // and gives 0, not null.
    if (ms <= 0)
        return nullptr;
    return ms / 1000;
}

}

nlohmann::json hp_json(std::optional<std::int32_t> hp, bool max_known, std::int32_t max)
{
    nlohmann::json out = nlohmann::json::object();
    out["hp"] = hp ? nlohmann::json(*hp) : nlohmann::json(nullptr);
    // The maximum depends on the HP as well: with no HP it stays null even when `max_known` is
    // true.
    out["max"] = hp && max_known ? nlohmann::json(max) : nlohmann::json(nullptr);
    return out;
}

nlohmann::json hp_json(std::optional<combat::LocalLife> const& life)
{
    if (!life)
        return hp_json(std::nullopt, false, 0);
    return hp_json(life->life, life->max.has_value(), life->max.value_or(0));
}

nlohmann::json ping_json(std::optional<std::uint32_t> latest, std::optional<double> jitter)
{
    nlohmann::json out = nlohmann::json::object();
    // A ping above the signed range is no measurement the game could give.
    if (latest && *latest <= static_cast<std::uint32_t>(INT32_MAX))
        out["ms"] = static_cast<std::int32_t>(*latest);
    else
        out["ms"] = nullptr;
    // NaN and infinity have no JSON number, so they become null here. Scaling by ten around the
    // rounding keeps one decimal: 12.34 becomes 123.4, then 123, then 12.3.
    if (jitter && std::isfinite(*jitter))
        out["jitter"] = std::round(*jitter * 10.0) / 10.0;
    else
        out["jitter"] = nullptr;
    return out;
}

nlohmann::json ping_json(combat::PingTracker const& tracker)
{
    return ping_json(tracker.latest(), tracker.jitter());
}

std::string artifact_owner_text(combat::AbyssArtifact const& artifact)
{
    // Only owner 3 carries the raw byte into the text, so raw 7 gives "unknown-7". Owner 0 and
    // values past 3 fall to "none".
    switch (artifact.owner) {
    case 1:
        return "elyos";
    case 2:
        return "asmodian";
    case 3:
        return "unknown-" + std::to_string(artifact.raw_owner);
    default:
        return "none";
    }
}

// `out` has to be an array, or null, which the first push turns into an array. With no wars a null
// `out` stays null.
void abyss_war_elements(std::span<combat::AbyssWar const> wars, nlohmann::json& out)
{
    for (combat::AbyssWar const& war : wars)
        out.push_back({ { "event", war.event }, { "since", seconds_or_null(war.since) }, { "until", seconds_or_null(war.until) } });
}

void abyss_artifact_elements(std::span<combat::AbyssArtifact const> artifacts, nlohmann::json& out)
{
    for (combat::AbyssArtifact const& artifact : artifacts) {
        // Integer division drops the last three digits before the 1 is added: 2307 gives 2, then
        // 2000, then 2001.
        std::uint32_t event = artifact.event / 1000 * 1000 + 1;
        out.push_back({ { "event", event }, { "id", artifact.event }, { "owner", artifact_owner_text(artifact) } });
    }
}

nlohmann::json abyss_json(std::span<combat::AbyssWar const> wars, std::span<combat::AbyssArtifact const> artifacts,
    std::int64_t observed_ms)
{
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    nlohmann::json war_list = nlohmann::json::array();
    abyss_war_elements(wars, war_list);
    nlohmann::json artifact_list = nlohmann::json::array();
    abyss_artifact_elements(artifacts, artifact_list);
    nlohmann::json out = nlohmann::json::object();
    out["artifacts"] = std::move(artifact_list);
    out["observedAt"] = observed_ms / 1000;
    out["wars"] = std::move(war_list);
    return out;
}

nlohmann::json abyss_json(combat::AbyssSiegeCopy const& siege) { return abyss_json(siege.wars, siege.artifacts, siege.observed_ms); }

nlohmann::json stats_json(std::optional<std::int32_t> entity, std::map<std::uint16_t, std::int32_t> const& stats)
{
    constexpr std::uint16_t COOLDOWN_DECREASE = 215;
    constexpr std::uint16_t COOLDOWN_INCREASE = 385;
    // An explicit object, so that a player with no stats gets {} and not null.
    nlohmann::json values = nlohmann::json::object();
    for (auto const& [id, value] : stats)
        values[std::to_string(id)] = value;
    // The 64-bit result keeps the subtraction below from overflowing when both stats are near the
    // 32-bit limits.
    auto stat = [&](std::uint16_t id) -> std::int64_t {
        auto found = stats.find(id);
        return found == stats.end() ? 0 : found->second;
    };
    nlohmann::json out = nlohmann::json::object();
    out["entity"] = entity ? nlohmann::json(*entity) : nlohmann::json(nullptr);
    out["stats"] = std::move(values);
    // With stat 215 at 1500 and stat 385 at 300 this gives 12.0. A larger increase than decrease
    // gives a negative number.
    out["cooldownReduction"] = static_cast<double>(stat(COOLDOWN_DECREASE) - stat(COOLDOWN_INCREASE)) / 100.0;
    return out;
}

FieldBossReport field_boss_report(combat::ActorRow const& row)
{
    FieldBossReport report { .map = row.key, .report_time = row.time, .bosses = {} };
    report.bosses.reserve(row.entries.size());
    // Any flag other than 1 makes the boss a dead one, and its time is then read as the next
    // spawn.
    for (combat::ActorRowEntry const& entry : row.entries)
        report.bosses.push_back({ .at = entry.time, .boss = entry.id, .up = entry.flag == 1 });
    return report;
}

nlohmann::json boss_timer_entries(FieldBossReport const& report)
{
    // Division toward zero, so a report time of -1,500 gives -1.
    std::int64_t reported_at = report.report_time / 1000;
    nlohmann::json out = nlohmann::json::object();
    for (FieldBossEntry const& entry : report.bosses) {
        // Assigning over an earlier member of the same id keeps the later entry.
        out[std::to_string(entry.boss)] = {
            { "confirmed", true },
            { "nextSpawn", entry.up ? nlohmann::json(nullptr) : seconds_or_null(entry.at) },
            { "reportedAt", reported_at },
            { "state", entry.up ? "up" : "dead" },
            { "upSince", entry.up ? seconds_or_null(entry.at) : nlohmann::json(nullptr) },
        };
    }
    return out;
}

nlohmann::json boss_map_json(FieldBossReport const& report)
{
    nlohmann::json out = nlohmann::json::object();
    out["bosses"] = boss_timer_entries(report);
    out["map"] = report.map;
    return out;
}

nlohmann::json supply_boards_json(std::span<combat::SupplyBoard const> boards)
{
    nlohmann::json list = nlohmann::json::array();
    // The board's text is parsed back so that it nests as a JSON object instead of a quoted
    // string. Text that does not parse would throw from here.
    for (combat::SupplyBoard const& board : boards)
        list.push_back(nlohmann::json::parse(json::to_text(board)));
    nlohmann::json out = nlohmann::json::object();
    out["boards"] = std::move(list);
    return out;
}

// Takes the rows by value because the names are moved out of them.
nlohmann::json party_rows_json(std::vector<PartyMemberRow> rows, bool with_names)
{
    nlohmann::json out = nlohmann::json::array();
    for (PartyMemberRow& row : rows) {
        nlohmann::json member = nlohmann::json::object();
        member["class"] = row.job ? nlohmann::json(std::string(data_files::job_key(*row.job))) : nlohmann::json(nullptr);
        member["id"] = row.id;
        member["name"] = with_names && row.name ? nlohmann::json(std::move(*row.name)) : nlohmann::json(nullptr);
        out.push_back(std::move(member));
    }
    return out;
}

std::vector<PartyMemberRow> party_rows(std::vector<combat::LifeRow> rows)
{
    std::vector<PartyMemberRow> out;
    out.reserve(rows.size());
    for (combat::LifeRow& row : rows)
        out.push_back({ .name = std::move(row.name), .id = static_cast<std::int32_t>(row.entity), .job = data_files::job_from_index(row.class_index) });
    return out;
}

namespace {

// The whole text must be one number in 0 to 65535: "+12" gives 12, while "", "+", "12x" and
// "65536" give none. "0" is accepted here, and the caller sorts it out.
std::optional<std::uint16_t> remembered_server(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // from_chars takes a sign of its own; a second sign is no number.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    std::uint16_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first character that is no digit without reporting an error, so the end
    // pointer must be checked too.
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}

OwnServer last_own_server(std::uint16_t store_server, std::optional<std::string_view> remembered, std::uint16_t identity_server)
{
    std::optional<std::uint16_t> kept = remembered ? remembered_server(*remembered) : std::nullopt;
    if (store_server != 0) {
        // Numbers are compared, not texts, so a stored "+12" matches server 12 and is not
        // rewritten. An absent or unreadable text never matches and gets replaced.
        if (kept == store_server)
            return { store_server, std::nullopt };
        return { store_server, std::to_string(store_server) };
    }
    // A remembered 0 means unknown and must not hide the identity's server. Neither fallback asks
    // for a store, so only a server from the store ever changes the remembered text.
    if (kept && *kept >= 1)
        return { *kept, std::nullopt };
    return { identity_server, std::nullopt };
}

// Does not test "events:party", which the party delivery checks first. A plugin with that
// permission that fails here still gets the party, with null names.
bool hears_party_names(LoadedPlugin const& plugin) { return plugin.reviewed && plugin.manifest.has_permission("events:character"); }

bool hears_inventory(LoadedPlugin const& plugin) { return plugin.manifest.has_permission("events:inventory"); }

}
