#pragma once

#include "combat/store/stagger_window.h"
#include "json/record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ky::combat {

// One buff or debuff lane: one buff on one entity from one caster, with the
// pieces of time it was on inside a fight's span. (on, summon, id, by) names
// the lane; the lane builder makes one per fight, the reader does not check it.
struct BuffTrack {
    std::int32_t on { 0 }; // the holder; for a buff on a summon, the summon's owner
    bool summon { false }; // the buff was on a summon of `on`
    std::uint32_t id { 0 }; // the buff (abnormal) id
    std::int32_t by { 0 }; // the caster
    std::uint32_t skill { 0 }; // 0 when no skill is known
    bool passive { false }; // on through the whole span, without segments
    // "start,end,stacks,how" per piece (ms from the span's start), joined by ";".
    std::string segs;
    std::int64_t up { 0 }; // ms on inside the span; a passive's is the whole span

    bool operator==(BuffTrack const&) const = default;
};

// The reply of the fight's buff view: the lanes of one target's fight and the
// stagger windows of it and the targets shown with it. Only ever written.
struct FightBuffs {
    std::int32_t target_id { 0 };
    std::int64_t start_time_ms { 0 }; // Unix ms: the origin of the lanes' segment times
    std::int64_t duration_ms { 0 };
    std::vector<BuffTrack> buffs;
    std::vector<StaggerWindow> stagger; // times count from the widened span's start

    bool operator==(FightBuffs const&) const = default;
};

}

namespace ky::json {

// An array that ends after "by" reads with the defaults of the rest.
template<>
struct RecordInfo<combat::BuffTrack> {
    static constexpr std::string_view name = "BuffTrack";
    static constexpr std::tuple fields {
        field<&combat::BuffTrack::on>("on", Missing::Required),
        field<&combat::BuffTrack::summon>("summon", Missing::Default, Skip::WhenFalse),
        field<&combat::BuffTrack::id>("id", Missing::Required),
        field<&combat::BuffTrack::by>("by", Missing::Required),
        field<&combat::BuffTrack::skill>("skill", Missing::Default, Skip::WhenZero),
        field<&combat::BuffTrack::passive>("passive", Missing::Default, Skip::WhenFalse),
        field<&combat::BuffTrack::segs>("segs", Missing::Default, Skip::WhenEmpty),
        field<&combat::BuffTrack::up>("up", Missing::Default),
    };
};

// Written only; nothing reads it back, so every field counts as required.
template<>
struct RecordInfo<combat::FightBuffs> {
    static constexpr std::string_view name = "FightBuffs";
    static constexpr std::tuple fields {
        field<&combat::FightBuffs::target_id>("targetId", Missing::Required),
        field<&combat::FightBuffs::start_time_ms>("startTimeMs", Missing::Required),
        field<&combat::FightBuffs::duration_ms>("durationMs", Missing::Required),
        field<&combat::FightBuffs::buffs>("buffs", Missing::Required),
        field<&combat::FightBuffs::stagger>("stagger", Missing::Required),
    };
};

}
