#pragma once

// The history's own records: one saved fight in brief (the history list's line and
// the element of history-index.json), what the index knows of one fight file, and
// the personal bests of one character against one boss with the counts of pruned
// fights. All are data, one row per field; the store and the bests fill them.

#include "json/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace ky::history {

struct FightSummary {
    std::string id;
    std::string boss_name;
    std::int32_t target_id { 0 };
    std::int64_t start_time_ms { 0 };
    std::int64_t duration_ms { 0 };
    std::int64_t total_damage { 0 };
    std::optional<std::int64_t> world_boss_observed_damage;
    std::vector<std::string> jobs;
    std::vector<std::int32_t> job_ids;
    bool is_train { false };
    bool is_live { false }; // false in every summary made from a saved record
    std::string app_version;
    std::int32_t mob_code { 0 };
    std::int32_t dungeon_id { 0 };
    std::vector<std::string> member_jobs; // sorted
    std::string my_name;
    std::string my_job;
    std::uint16_t my_server { 0 };
    std::int64_t my_damage { 0 };
    bool my_certain { false };
    std::string outcome; // "kill", "wipe" or "unconfirmed"
    bool final_boss { false };
    bool raid { false };
    std::uint8_t dungeon_tier { 0 };

    bool operator==(FightSummary const&) const = default;
};

// Which way a best slot improves.
enum class Better : std::uint8_t {
    Lower, // the fastest fight
    Higher, // the DPS slots
};

// One personal best: the value and the fight that set it.
struct Best {
    std::int64_t value { 0 }; // ms for the fastest; whole damage per second for the DPS slots
    std::string fight_id;
    std::int64_t at_ms { 0 }; // the fight's startTimeMs
    std::string job;
    bool confirmed { false }; // the fight's outcome was "kill"

    bool operator==(Best const&) const = default;

    // Offers a candidate to a slot; true when the slot changed. An empty slot takes
    // it. The fight that holds the slot takes it back whenever anything of it
    // differs, even a worse value, since it was saved again with other figures. A
    // confirmed kill beats an unconfirmed result whatever the values; between two
    // results alike in that, only a strictly better value replaces the holder.
    static bool offer(std::optional<Best>& slot, Best const& candidate, Better better);
};

// Outcomes of an encounter's fights that the pruning removed.
struct Counts {
    std::uint32_t kills { 0 };
    std::uint32_t wipes { 0 };
    std::uint32_t unconfirmed { 0 };

    bool operator==(Counts const&) const = default;
};

// One character (name and server) against one boss (dungeon and boss code).
struct Encounter {
    std::string character;
    std::uint16_t server { 0 };
    std::int32_t dungeon_id { 0 };
    std::int32_t mob_code { 0 };
    std::string boss_name;
    bool final_boss { false };
    bool raid { false };
    std::uint8_t dungeon_tier { 0 };
    std::optional<Best> fastest;
    std::optional<Best> my_dps;
    std::optional<Best> party_dps;
    Counts archived;

    bool operator==(Encounter const&) const = default;
};

// What history-index.json knows of one fight file when it was summarised.
struct IndexEntry {
    std::uint64_t size { 0 };
    std::int64_t modified_ms { 0 }; // whole Unix ms; 0 before the epoch
    FightSummary summary;

    bool operator==(IndexEntry const&) const = default;
};

// The content of history-index.json: fight id (file stem) to its entry.
struct SummaryIndex {
    static constexpr std::uint32_t CURRENT_VERSION = 4;
    std::uint32_t version { CURRENT_VERSION };
    std::unordered_map<std::string, IndexEntry> files;

    bool operator==(SummaryIndex const&) const = default;
};

// The content of personal_bests.json: encounter key to encounter, in key order
// (bytes compared as unsigned, so upper-case names sort before lower-case ones).
struct BestsFile {
    std::map<std::string, Encounter> encounters;

    bool operator==(BestsFile const&) const = default;
};

// The replies of the history listing and of the personal bests: "[", the records'
// compact texts joined by ",", "]"; "[]" for an empty list. Pure; any thread.
std::string summaries_text(std::vector<FightSummary> const& summaries);
std::string encounters_text(std::vector<Encounter> const& encounters);

}

namespace ky::json {

template<>
struct RecordInfo<history::FightSummary> {
    using S = history::FightSummary;
    static constexpr std::string_view name = "FightSummary";
    static constexpr std::tuple fields {
        field<&S::id>("id", Missing::Required),
        field<&S::boss_name>("bossName", Missing::Required),
        field<&S::target_id>("targetId", Missing::Required),
        field<&S::start_time_ms>("startTimeMs", Missing::Required),
        field<&S::duration_ms>("durationMs", Missing::Required),
        field<&S::total_damage>("totalDamage", Missing::Required),
        field<&S::world_boss_observed_damage>("worldBossObservedDamage", Missing::Default, Skip::WhenAbsent),
        field<&S::jobs>("jobs", Missing::Required),
        field<&S::job_ids>("jobIds", Missing::Default),
        field<&S::is_train>("isTrain", Missing::Default),
        field<&S::is_live>("isLive", Missing::Default),
        field<&S::app_version>("appVersion", Missing::Default),
        field<&S::mob_code>("mobCode", Missing::Default),
        field<&S::dungeon_id>("dungeonId", Missing::Default),
        field<&S::member_jobs>("memberJobs", Missing::Default),
        field<&S::my_name>("myName", Missing::Default),
        field<&S::my_job>("myJob", Missing::Default),
        field<&S::my_server>("myServer", Missing::Default),
        field<&S::my_damage>("myDamage", Missing::Default),
        field<&S::my_certain>("myCertain", Missing::Default),
        field<&S::outcome>("outcome", Missing::Default),
        field<&S::final_boss>("finalBoss", Missing::Default),
        field<&S::raid>("raid", Missing::Default),
        field<&S::dungeon_tier>("dungeonTier", Missing::Default),
    };
};

template<>
struct RecordInfo<history::Best> {
    using S = history::Best;
    static constexpr std::string_view name = "Best";
    static constexpr std::tuple fields {
        field<&S::value>("value", Missing::Required),
        field<&S::fight_id>("fightId", Missing::Required),
        field<&S::at_ms>("atMs", Missing::Required),
        field<&S::job>("job", Missing::Required),
        field<&S::confirmed>("confirmed", Missing::Required),
    };
};

template<>
struct RecordInfo<history::Counts> {
    using S = history::Counts;
    static constexpr std::string_view name = "Counts";
    static constexpr std::tuple fields {
        field<&S::kills>("kills", Missing::Required),
        field<&S::wipes>("wipes", Missing::Required),
        field<&S::unconfirmed>("unconfirmed", Missing::Required),
    };
};

template<>
struct RecordInfo<history::Encounter> {
    using S = history::Encounter;
    static constexpr std::string_view name = "Encounter";
    static constexpr std::tuple fields {
        field<&S::character>("character", Missing::Required),
        field<&S::server>("server", Missing::Required),
        field<&S::dungeon_id>("dungeonId", Missing::Required),
        field<&S::mob_code>("mobCode", Missing::Required),
        field<&S::boss_name>("bossName", Missing::Required),
        field<&S::final_boss>("finalBoss", Missing::Required),
        field<&S::raid>("raid", Missing::Required),
        field<&S::dungeon_tier>("dungeonTier", Missing::DefaultInObject),
        field<&S::fastest>("fastest", Missing::DefaultInObject),
        field<&S::my_dps>("myDps", Missing::DefaultInObject),
        field<&S::party_dps>("partyDps", Missing::DefaultInObject),
        field<&S::archived>("archived", Missing::Required),
    };
};

template<>
struct RecordInfo<history::IndexEntry> {
    using S = history::IndexEntry;
    static constexpr std::string_view name = "IndexEntry";
    static constexpr std::tuple fields {
        field<&S::size>("size", Missing::Required),
        field<&S::modified_ms>("modified_ms", Missing::Required),
        field<&S::summary>("summary", Missing::Required),
    };
};

template<>
struct RecordInfo<history::SummaryIndex> {
    using S = history::SummaryIndex;
    static constexpr std::string_view name = "SummaryIndex";
    static constexpr std::tuple fields {
        field<&S::version>("version", Missing::Required),
        field<&S::files>("files", Missing::Required),
    };
};

template<>
struct RecordInfo<history::BestsFile> {
    using S = history::BestsFile;
    static constexpr std::string_view name = "BestsFile";
    static constexpr std::tuple fields {
        field<&S::encounters>("encounters", Missing::Required),
    };
};

}
