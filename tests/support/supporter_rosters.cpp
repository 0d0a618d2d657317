/*
 * Builds supporter rosters from plain player lists, by value or behind a shared pointer such as
 * StoreSetup::supporters takes.
 */
#include "support/supporter_rosters.h"

#include <vector>

namespace ky::test {

supporters::SupporterRoster supporter_roster(supporters::RosterKind kind, std::initializer_list<Supporter> players)
{
    std::vector<std::uint8_t> const salt { 's', 'a', 'l', 't' };
    std::vector<std::uint64_t> hashes;
    for (Supporter const& player : players) {
        if (auto key = supporters::player_key(kind, player.name, player.dbid, player.server))
            hashes.push_back(supporters::salted_hash(salt, *key));
    }
    // The roster gets the same salt that its hashes were made with; with another one the two would
    // not belong together.
    return supporters::SupporterRoster(kind, salt, std::move(hashes));
}

std::shared_ptr<supporters::SupporterRoster const> shared_supporter_roster(
    supporters::RosterKind kind, std::initializer_list<Supporter> players)
{
    return std::make_shared<supporters::SupporterRoster const>(supporter_roster(kind, players));
}

}
