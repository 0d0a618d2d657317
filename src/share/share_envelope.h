#pragma once

// The document that goes with a shared slice: the fight, its participants by
// damage (with account references instead of names), anchors that tie it to
// the fight's numbers, and the digest of the slice it describes.

#include "combat/records/fight_record.h"
#include "json/json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ky::share {

inline constexpr std::string_view PARSER_VERSION = "1.0.0";
// Anchors a fight has at most, each over this many of its values, windows
// starting this many values apart.
inline constexpr std::size_t MAX_ANCHORS = 4;
inline constexpr std::size_t ANCHOR_WINDOW = 16;
inline constexpr std::size_t ANCHOR_STEP = 8;

struct ShareSlot {
    std::uint32_t slot { 0 }; // 1-based rank by damage
    std::int32_t job_id { 0 };
    bool is_uploader { false };
    std::optional<std::string> account_ref; // SHA-256 of the dbid; none for dbid 0
    std::optional<std::uint16_t> server_id; // none for 0
    std::int64_t damage { 0 };
    double dps { 0 };

    bool operator==(ShareSlot const&) const = default;
};

struct EvidenceFileInfo {
    bool present { false };
    std::string sha256;
    std::uint64_t bytes { 0 };

    bool operator==(EvidenceFileInfo const&) const = default;
};

struct ShareEnvelope {
    std::string app_version;
    std::string parser_version { PARSER_VERSION };
    std::int64_t client_start_ms { 0 };
    std::int64_t duration_ms { 0 };
    std::int32_t mob_code { 0 };
    std::int32_t dungeon_id { 0 };
    bool is_train { false };
    std::int64_t total_damage { 0 };
    std::int64_t boss_max_hp { 0 };
    std::vector<ShareSlot> participants;
    std::vector<std::string> anchors;
    EvidenceFileInfo evidence;

    bool operator==(ShareEnvelope const&) const = default;
};

// One slot per actor, ranked by the damage of its skill rows (a stable sort,
// highest first). Pure.
std::vector<ShareSlot> share_participants(combat::FightRecord const& record);
// Up to four SHA-256 anchors over the fight's distinct positive damage values
// (each row's dmg and maxDmg), highest first, in overlapping windows. Pure.
std::vector<std::string> fight_anchors(combat::FightRecord const& record);
// The envelope of a fight and its serialised slice. Pure; cannot fail.
ShareEnvelope build_envelope(combat::FightRecord const& record, std::span<const std::uint8_t> slice);
// Its file text: indented by two spaces, no final line break.
std::string envelope_text(ShareEnvelope const& envelope);

}

namespace ky::json {

template<>
struct RecordInfo<share::ShareSlot> {
    using S = share::ShareSlot;
    static constexpr std::string_view name = "ShareSlot";
    static constexpr std::tuple fields {
        field<&S::slot>("slot", Missing::Required),
        field<&S::job_id>("jobId", Missing::Required),
        field<&S::is_uploader>("isUploader", Missing::Required),
        field<&S::account_ref>("accountRef", Missing::Default, Skip::WhenAbsent),
        field<&S::server_id>("serverId", Missing::Default, Skip::WhenAbsent),
        field<&S::damage>("damage", Missing::Required),
        field<&S::dps>("dps", Missing::Required),
    };
};

template<>
struct RecordInfo<share::EvidenceFileInfo> {
    using S = share::EvidenceFileInfo;
    static constexpr std::string_view name = "EvidenceFileInfo";
    static constexpr std::tuple fields {
        field<&S::present>("present", Missing::Required),
        field<&S::sha256>("sha256", Missing::Required),
        field<&S::bytes>("bytes", Missing::Required),
    };
};

template<>
struct RecordInfo<share::ShareEnvelope> {
    using S = share::ShareEnvelope;
    static constexpr std::string_view name = "ShareEnvelope";
    static constexpr std::tuple fields {
        field<&S::app_version>("appVersion", Missing::Required),
        field<&S::parser_version>("parserVersion", Missing::Required),
        field<&S::client_start_ms>("clientStartMs", Missing::Required),
        field<&S::duration_ms>("durationMs", Missing::Required),
        field<&S::mob_code>("mobCode", Missing::Required),
        field<&S::dungeon_id>("dungeonId", Missing::Required),
        field<&S::is_train>("isTrain", Missing::Required),
        field<&S::total_damage>("totalDamage", Missing::Required),
        field<&S::boss_max_hp>("bossMaxHp", Missing::Required),
        field<&S::participants>("participants", Missing::Required),
        field<&S::anchors>("anchors", Missing::Required),
        field<&S::evidence>("evidence", Missing::Required),
    };
};

}
