#pragma once

#include "combat/store/events/abyss_records.h"
#include "combat/store/events/actor_row.h"
#include "combat/store/events/supply_board.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ky::combat {

// The Abyss siege state as the plugin feed receives it.
struct AbyssSiegeCopy {
    std::vector<AbyssWar> wars;
    std::vector<AbyssArtifact> artifacts;
    std::uint64_t generation { 0 };
    std::int64_t observed_ms { 0 };

    bool operator==(AbyssSiegeCopy const&) const = default;
};

// The actor rows as the plugin feed receives them.
struct ActorRowsCopy {
    std::vector<ActorRow> rows;
    std::uint64_t generation { 0 };

    bool operator==(ActorRowsCopy const&) const = default;
};

// The supply boards as the plugin feed receives them.
struct SupplyBoardsCopy {
    std::vector<SupplyBoard> boards;
    std::uint64_t generation { 0 };

    bool operator==(SupplyBoardsCopy const&) const = default;
};

// Lists the store keeps for the plugin feed: the latest actor row per key, the
// Abyss siege state and the supply boards, each with a change counter. Part of StorageState,
// reached only under DataStorage's main lock (the write lock for changes).
struct FeedTablesState {
    // At most one row per key, the newest last.
    std::vector<ActorRow> actor_rows;
    std::uint64_t actor_rows_generation { 0 };
    // At most one war and one artifact entry per event, sorted by event.
    std::vector<AbyssWar> abyss_wars;
    std::vector<AbyssArtifact> abyss_artifacts;
    // Unix ms of the last siege update.
    std::int64_t abyss_observed_ms { 0 };
    std::uint64_t abyss_generation { 0 };
    // The boards of the last supply-board message.
    std::vector<SupplyBoard> supply_boards;
    std::uint64_t supply_boards_generation { 0 };

    // The row replaces any row of its key and stands at the end.
    void update_actor_row(ActorRow row);
    // Each war and artifact entry replaces the one of its event (the later of
    // two in one update wins); both lists are then sorted by event, and the
    // update is stamped with `now`.
    void update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts, std::int64_t now);
    // The siege state, or none when `known` is its current generation.
    std::optional<AbyssSiegeCopy> abyss_siege_since(std::uint64_t known) const;
    // The rows, or none when `known` is their current generation.
    std::optional<ActorRowsCopy> actor_rows_since(std::uint64_t known) const;
    // The boards replace the list whole.
    void set_supply_boards(std::vector<SupplyBoard> boards);
    // The boards, or none when `known` is their current generation.
    std::optional<SupplyBoardsCopy> supply_boards_since(std::uint64_t known) const;
};

}
