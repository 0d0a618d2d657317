#pragma once

#include "base/hash_map.h"
#include "combat/store/party/party.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ky::combat {

class StoreCore;

// The party as the rosters and joins told it. Any thread.
class PartyRead {
public:
    explicit PartyRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // True when the roster is another party's and is to be dropped.
    bool roster_is_foreign(std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete) const;
    // The present and former members' profiles by name.
    HashMap<std::string, PartyProfile> party_profiles() const;
    // The present and former members by name, a present one replacing a former
    // one of the same name (the roster behind party_profiles).
    HashMap<std::string, RosterEntry> fight_roster() const;
    // True when the party was joined less than 10 minutes ago, unless that is
    // blocked.
    bool party_joined_recently() const;
    // How many members the present roster holds (the former ones left out).
    std::size_t roster_size() const;

private:
    StoreCore const& m_core;
};

}
