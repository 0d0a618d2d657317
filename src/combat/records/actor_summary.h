/*
 * Pairs a plain value struct with the table that maps it to JSON. The table binds each member to a
 * key, says whether that key may be missing on reading, and for the optional members leaves the
 * key out when there is nothing to write. The fight record and the details context both hold lists
 * of these rows, so renaming a key here changes saved fights as well as live replies.
 */
#pragma once

// One actor's line in the fight details: who the actor is, a few fight totals and the four
// rank figures. The live details context lists them; a saved fight keeps its own list.

#include "combat/records/target_details.h"
#include "ranks/rank_figures.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace ky::combat {

// The plain numbers start at zero, so a figure that was never filled in looks the same as a real
// zero. Only the five optional members can tell "not known" from a value.
struct DetailsActorSummary {
    std::int32_t actor_id { 0 };
    std::string nickname;
    std::string job; // the game's Korean class name; empty when unknown
    std::int32_t job_id { 0 }; // 11 gladiator … 19 fighter; 0 when unknown
    std::int64_t party_heal { 0 };
    std::int64_t regen { 0 };
    std::int64_t damage_received { 0 };
    std::int32_t hits_received { 0 };
    std::optional<ReceivedHits> received;
    std::uint64_t dbid { 0 };
    std::uint16_t server_id { 0 };
    bool is_supporter { false };
    std::int32_t level { 0 };
    std::int32_t gear_score { 0 };
    std::int64_t combat_power { 0 };
    std::optional<ranks::Parse> parse;
    std::optional<ranks::Parse> parse_now;
    std::optional<ranks::Parse> parse_cp;
    std::optional<ranks::Parse> parse_cp_now;

    // Compares all members, the optionals included. The defaulted comparisons of the fight record
    // and the details context compare their actor lists through it.
    bool operator==(DetailsActorSummary const&) const = default;
};

}

namespace ky::json {

template<>
struct RecordInfo<combat::DetailsActorSummary> {
    using S = combat::DetailsActorSummary;
    static constexpr std::string_view name = "DetailsActorSummary";
    // Only the id and the nickname must be present: {"actorId":7,"nickname":"A"} reads as level 0
    // with no rank figures. A new member should default too, or fights saved before it existed
    // would no longer read.
    static constexpr std::tuple fields {
        field<&S::actor_id>("actorId", Missing::Required),
        field<&S::nickname>("nickname", Missing::Required),
        field<&S::job>("job", Missing::Default),
        field<&S::job_id>("jobId", Missing::Default),
        field<&S::party_heal>("partyHeal", Missing::Default),
        field<&S::regen>("regen", Missing::Default),
        field<&S::damage_received>("damageReceived", Missing::Default),
        field<&S::hits_received>("hitsReceived", Missing::Default),
        field<&S::received>("received", Missing::Default, Skip::WhenAbsent),
        field<&S::dbid>("dbid", Missing::Default),
        field<&S::server_id>("serverId", Missing::Default),
        field<&S::is_supporter>("isSupporter", Missing::Default),
        field<&S::level>("level", Missing::Default),
        field<&S::gear_score>("gearScore", Missing::Default),
        field<&S::combat_power>("combatPower", Missing::Default),
        field<&S::parse>("parse", Missing::Default, Skip::WhenAbsent),
        field<&S::parse_now>("parseNow", Missing::Default, Skip::WhenAbsent),
        field<&S::parse_cp>("parseCp", Missing::Default, Skip::WhenAbsent),
        field<&S::parse_cp_now>("parseCpNow", Missing::Default, Skip::WhenAbsent),
    };
};

}
