#pragma once

#include "base/hash_map.h"
#include "combat/entity_id.h"
#include "combat/store/core/since_query.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ky::combat {

enum class KdaKind : std::uint8_t {
    Kill,
    Assist,
    Death,
    Points,
    Zone,
};

// The kind as log lines write it: "Kill" … "Zone".
std::string_view kda_kind_name(KdaKind kind);

// A killed player as the kill log shows it; every field may be unknown.
struct KdaVictim {
    std::optional<std::string> name;
    std::optional<std::uint16_t> server_id; // never 0
    std::optional<std::string> class_key; // "class": the Job key
    std::optional<std::uint32_t> level;
    std::optional<std::string> legion;
    std::optional<std::uint8_t> abyss_grade;

    bool operator==(KdaVictim const&) const = default;
};

// One entry of the kill log: a kill or assist credited to the local player,
// its own death, a change of the week's Abyss Points or a move into or out of
// the Abyss.
struct KdaEvent {
    std::int64_t at { 0 };
    std::uint64_t seq { 0 };
    KdaKind kind { KdaKind::Kill };
    std::optional<std::int64_t> amount; // Points: the gain since the report before
    std::optional<bool> abyss; // Zone: an Abyss map entered (true) or left
    std::optional<std::uint64_t> week; // Points: the week's points
    std::optional<std::uint64_t> limit; // Points: the weekly limit
    std::optional<KdaVictim> victim; // Kill and Assist

    bool operator==(KdaEvent const&) const = default;
};

// The kill log and what it is built from: the local player's recent hits on
// others, the kills and assists credited, the last Abyss Points report and
// whether the current map is an Abyss map. A side store of DataStorage,
// behind its own mutex; it lives as long as the store and is never reset.
class KdaTracker {
public:
    static constexpr std::size_t HIT_LIMIT = 512;
    static constexpr std::int64_t HIT_KEEP_MS = 15'000;
    static constexpr std::size_t CREDIT_LIMIT = 512;
    // A victim is credited once within this span, whatever the reports say.
    static constexpr std::int64_t CREDIT_REPEAT_MS = 10'000;
    // An assist needs the local player's hit at most this long before the
    // death, or at most LATE_HIT_MS after it.
    static constexpr std::int64_t ASSIST_HIT_MS = 15'000;
    static constexpr std::int64_t LATE_HIT_MS = 1'000;
    static constexpr std::size_t ENTRY_LIMIT = 50;
    // A gain beyond this is no gain of one fight but a report after a gap.
    static constexpr std::uint64_t POINTS_STEP_LIMIT = 20'000;

    // The local player hit `entity` at `at`.
    void note_hit(EntityId entity, std::int64_t at);
    HashMap<EntityId, std::int64_t> const& hits() const { return m_hits; }

    // A player died at `at`: a Kill when the local player killed it, an
    // Assist when the killer was on the local player's side and the local
    // player hit the victim shortly before; nothing otherwise, or when the
    // victim was credited less than CREDIT_REPEAT_MS before or after.
    std::optional<KdaKind> record_kill(EntityId victim, bool killer_is_you, bool your_side, std::int64_t at, KdaVictim victim_info);
    // The week's Abyss Points and limit as reported; an unchanged report adds nothing.
    void record_points(std::uint64_t points, std::uint64_t limit, std::int64_t at);
    // The current map changed: entering or leaving the Abyss (maps 20, 22) is logged.
    void zone_changed(std::int32_t map_id, std::int64_t at);
    // The local player died.
    void push_death(std::int64_t at);

    std::deque<KdaEvent> const& entries() const { return m_entries; }
    std::uint64_t seq() const { return m_seq; }
    Since<KdaEvent> since(std::uint64_t after) const { return entries_since(m_entries, m_seq, after); }

private:
    void push(KdaEvent event);

    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_points_last; // (points, limit)
    std::deque<KdaEvent> m_entries; // oldest first, at most ENTRY_LIMIT
    HashMap<EntityId, std::int64_t> m_hits; // at most HIT_LIMIT
    // Pruned past CREDIT_LIMIT. Looked up once per death only; an ordered map
    // takes no hash seed, so replays keep the seeds of the store's hash maps.
    std::map<EntityId, std::int64_t> m_credited;
    std::uint64_t m_seq { 0 }; // entries ever pushed
    bool m_in_abyss { false };
};

}
