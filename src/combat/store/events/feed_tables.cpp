/*
 * Replaces entries in the plugin feed's lists and hands out copies to pollers that are behind.
 * Each update changes its list first and then raises that list's generation, even when the new
 * content equals the old. A query compares the caller's number for equality only, so any other
 * number, even a higher one, gets the full list. A caller that passes 0 before the first update
 * gets none. Nothing here locks; the caller's main lock keeps a list and its generation in step.
 */
#include "combat/store/events/feed_tables.h"

#include <algorithm>
#include <utility>

namespace ky::combat {

namespace {

// Appends each new entry after removing the kept ones of its event, then
// orders the list by event (stable, so nothing else moves).
template<typename Entry>
void merge_by_event(std::vector<Entry>& kept, std::vector<Entry> fresh)
{
    // Erasing before each append also drops an earlier entry of the same update. With events 1 and
    // 3 kept and 3, 2, 3 arriving, the list ends as 1, 2, 3, holding the last 3.
    for (Entry& entry : fresh) {
        std::erase_if(kept, [&](Entry const& old) { return old.event == entry.event; });
        kept.push_back(std::move(entry));
    }
    std::stable_sort(kept.begin(), kept.end(), [](Entry const& a, Entry const& b) { return a.event < b.event; });
}

}

void FeedTablesState::update_actor_row(ActorRow row)
{
    std::erase_if(actor_rows, [&](ActorRow const& old) { return old.key == row.key; });
    actor_rows.push_back(std::move(row));
    actor_rows_generation += 1;
}

void FeedTablesState::update_abyss_siege(std::vector<AbyssWar> wars, std::vector<AbyssArtifact> artifacts, std::int64_t now)
{
    merge_by_event(abyss_wars, std::move(wars));
    merge_by_event(abyss_artifacts, std::move(artifacts));
    abyss_observed_ms = now;
    abyss_generation += 1;
}

std::optional<AbyssSiegeCopy> FeedTablesState::abyss_siege_since(std::uint64_t known) const
{
    if (known == abyss_generation)
        return std::nullopt;
    return AbyssSiegeCopy { abyss_wars, abyss_artifacts, abyss_generation, abyss_observed_ms };
}

std::optional<ActorRowsCopy> FeedTablesState::actor_rows_since(std::uint64_t known) const
{
    if (known == actor_rows_generation)
        return std::nullopt;
    return ActorRowsCopy { actor_rows, actor_rows_generation };
}

void FeedTablesState::set_supply_boards(std::vector<SupplyBoard> boards)
{
    supply_boards = std::move(boards);
    supply_boards_generation += 1;
}

std::optional<SupplyBoardsCopy> FeedTablesState::supply_boards_since(std::uint64_t known) const
{
    if (known == supply_boards_generation)
        return std::nullopt;
    return SupplyBoardsCopy { supply_boards, supply_boards_generation };
}

}
