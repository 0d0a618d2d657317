/*
 * Gives the record layer the JSON keys of kill log events and death recaps, and the words for the
 * event kinds. The tables nest: an event holds a victim, and a recap holds a killer, skills and
 * assists, each with a table of its own. The parts stand before the records that hold them, since
 * a template specialization has to be declared before anything instantiates it. No field passes a
 * Skip argument, which is what keeps the set of keys constant.
 */
#pragma once

#include "combat/store/kda/death_recap.h"
#include "combat/store/kda/kda_tracker.h"
#include "json/record.h"

#include <array>
#include <string_view>
#include <utility>

// The JSON forms of the kill log's entries and of the death recaps, as the
// plugins receive them. Every record writes every key, null for what is not
// known, so a plugin finds the same keys on every entry of a kind.
namespace ky::json {

template<>
struct EnumInfo<combat::KdaKind> {
    static constexpr std::string_view name = "KdaKind";
    // The length is spelled out, so a new kind needs both a pair here and a higher count. With the
    // count at 6 and still five pairs, the last entry would be filled with the kind of value zero
    // and an empty word.
    static constexpr std::array<std::pair<combat::KdaKind, std::string_view>, 5> values { {
        { combat::KdaKind::Kill, "kill" },
        { combat::KdaKind::Assist, "assist" },
        { combat::KdaKind::Death, "death" },
        { combat::KdaKind::Points, "points" },
        { combat::KdaKind::Zone, "zone" },
    } };
};

template<>
struct RecordInfo<combat::KdaVictim> {
    static constexpr std::string_view name = "KdaVictim";
    // Everything may be missing, so a victim of whom only the level is known is still a valid
    // record. The key "class" is a C++ keyword, hence the different member name.
    static constexpr std::tuple fields {
        field<&combat::KdaVictim::name>("name", Missing::Default),
        field<&combat::KdaVictim::server_id>("serverId", Missing::Default),
        field<&combat::KdaVictim::class_key>("class", Missing::Default),
        field<&combat::KdaVictim::level>("level", Missing::Default),
        field<&combat::KdaVictim::legion>("legion", Missing::Default),
        field<&combat::KdaVictim::abyss_grade>("abyssGrade", Missing::Default),
    };
};

template<>
struct RecordInfo<combat::KdaEvent> {
    static constexpr std::string_view name = "KdaEvent";
    // Time, sequence number and kind are demanded of each event; the other five may be missing on
    // reading. They are still written when they hold nothing, so a plugin can look up "victim" on
    // any kind of event.
    static constexpr std::tuple fields {
        field<&combat::KdaEvent::at>("at", Missing::Required),
        field<&combat::KdaEvent::seq>("seq", Missing::Required),
        field<&combat::KdaEvent::kind>("kind", Missing::Required),
        field<&combat::KdaEvent::amount>("amount", Missing::Default),
        field<&combat::KdaEvent::abyss>("abyss", Missing::Default),
        field<&combat::KdaEvent::week>("week", Missing::Default),
        field<&combat::KdaEvent::limit>("limit", Missing::Default),
        field<&combat::KdaEvent::victim>("victim", Missing::Default),
    };
};

template<>
struct RecordInfo<combat::DeathRecapKiller> {
    static constexpr std::string_view name = "DeathRecapKiller";
    // The killer must come with a name and a server, while an assist may lack both. The remaining
    // keys only add detail and fall back to their defaults.
    static constexpr std::tuple fields {
        field<&combat::DeathRecapKiller::name>("name", Missing::Required),
        field<&combat::DeathRecapKiller::server_id>("serverId", Missing::Required),
        field<&combat::DeathRecapKiller::legion>("legion", Missing::Default),
        field<&combat::DeathRecapKiller::class_key>("class", Missing::Default),
        field<&combat::DeathRecapKiller::level>("level", Missing::Default),
        field<&combat::DeathRecapKiller::gear_score>("gearScore", Missing::Default),
        field<&combat::DeathRecapKiller::combat_power>("combatPower", Missing::Default),
        field<&combat::DeathRecapKiller::abyss_grade>("abyssGrade", Missing::Default),
    };
};

template<>
struct RecordInfo<combat::DeathRecapSkill> {
    static constexpr std::string_view name = "DeathRecapSkill";
    // The id, not the name, identifies the skill: an entry without a name still reads, and its
    // damage and hits still count.
    static constexpr std::tuple fields {
        field<&combat::DeathRecapSkill::id>("id", Missing::Required),
        field<&combat::DeathRecapSkill::name>("name", Missing::Default),
        field<&combat::DeathRecapSkill::damage>("damage", Missing::Required),
        field<&combat::DeathRecapSkill::hits>("hits", Missing::Required),
    };
};

template<>
struct RecordInfo<combat::DeathRecapAssist> {
    static constexpr std::string_view name = "DeathRecapAssist";
    // Has the killer's eight keys plus damage and hits, but the requirements are turned round: who
    // assisted may be unknown, what they dealt may not.
    static constexpr std::tuple fields {
        field<&combat::DeathRecapAssist::name>("name", Missing::Default),
        field<&combat::DeathRecapAssist::legion>("legion", Missing::Default),
        field<&combat::DeathRecapAssist::server_id>("serverId", Missing::Default),
        field<&combat::DeathRecapAssist::class_key>("class", Missing::Default),
        field<&combat::DeathRecapAssist::level>("level", Missing::Default),
        field<&combat::DeathRecapAssist::gear_score>("gearScore", Missing::Default),
        field<&combat::DeathRecapAssist::combat_power>("combatPower", Missing::Default),
        field<&combat::DeathRecapAssist::abyss_grade>("abyssGrade", Missing::Default),
        field<&combat::DeathRecapAssist::damage>("damage", Missing::Required),
        field<&combat::DeathRecapAssist::hits>("hits", Missing::Required),
    };
};

template<>
struct RecordInfo<combat::DeathRecap> {
    static constexpr std::string_view name = "DeathRecap";
    // Both lists are required, so a recap without assists has to carry "assists": [] and not drop
    // the key. Duration and dps may be missing, and a reader must not count on them.
    static constexpr std::tuple fields {
        field<&combat::DeathRecap::at>("at", Missing::Required),
        field<&combat::DeathRecap::killer>("killer", Missing::Required),
        field<&combat::DeathRecap::damage>("damage", Missing::Required),
        field<&combat::DeathRecap::hits>("hits", Missing::Required),
        field<&combat::DeathRecap::duration_ms>("durationMs", Missing::Default),
        field<&combat::DeathRecap::dps>("dps", Missing::Default),
        field<&combat::DeathRecap::skills>("skills", Missing::Required),
        field<&combat::DeathRecap::assists>("assists", Missing::Required),
    };
};

}
