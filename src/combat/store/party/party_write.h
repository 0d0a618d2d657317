#pragma once

#include "combat/store/party/party_read.h"
#include "supporters/supporter_roster.h"

namespace ky::combat {

// The party (capture dispatcher's thread): rosters, joins and the party left
// message. Clearing the party calls the reset listener, so it runs only after
// the lock is given up.
class PartyWrite : public PartyRead {
public:
    explicit PartyWrite(StoreCore& core)
        : PartyRead(core)
        , m_core(core)
    {
    }

    // The dungeon a roster announced; 0 or below changes nothing.
    void set_roster_dungeon(std::int32_t dungeon);
    // Applies one roster record; a roster that ends the party clears it.
    void apply_party_roster(std::uint32_t party_id, std::vector<RosterMember> members, bool complete);
    // A member joined: it takes its slot from whoever held it. Ignored while no
    // roster named the local player.
    void party_join(std::string name, RosterEntry member);
    // The local player left the party: clears it unless it was cleared less
    // than 10 s ago or there is nothing to clear.
    void party_left();
    // The party ended or was left: the reset listener first, with no lock
    // held; then the roster becomes the former roster, the party's marks and
    // its dungeon go; then the combat data is cleared and the reset request
    // raised. Call it with no store lock held.
    void clear_party();
    // Replaces the roster that marks supporters in the meter's rows. Any thread.
    void set_supporters(supporters::SupporterRoster roster);

private:
    StoreCore& m_core;
};

}
