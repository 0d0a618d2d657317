#pragma once

#include "combat/store/kda/kda_read.h"

#include <optional>

namespace ky::combat {

// Deaths, kills and death recaps (capture dispatcher's thread).
class KdaWrite : public KdaRead {
public:
    explicit KdaWrite(StoreCore& core)
        : KdaRead(core)
        , m_core(core)
    {
    }

    // An HP value from the records outside messages, as a life value, for the
    // local player and known players only (never for an entity with an NPC code).
    void track_other_death(EntityId entity, std::int32_t value);
    // A kill record named a victim other than the local player: a player's
    // death may credit the local player with a kill or an assist. Nothing
    // without a local player, for the local player or for a victim not known
    // as a player. Takes the read lock, then the death recaps' mutex (and, for
    // a victim not known as a player, the kill log's inside it); the kill log
    // is written after both are released.
    std::optional<KdaKind> record_death(EntityId victim, EntityId killer, std::uint16_t killer_server, std::int64_t at);
    // The week's Abyss Points with its limit; the kill log's mutex only.
    void record_kda_counts(std::uint64_t points, std::uint64_t limit, std::int64_t at);
    // The local player was killed: its recap from the hits other players
    // dealt it, or none for a repeated report. Copies the party's names under
    // the read lock first, then takes the death recaps' mutex.
    std::optional<DeathRecap> build_death_recap(KillerInfo const& killer, std::int64_t at);
    // Logs the local player's death in the kill log, then appends the recap;
    // one mutex after the other.
    void record_own_death(DeathRecap recap);

private:
    StoreCore& m_core;
};

}
