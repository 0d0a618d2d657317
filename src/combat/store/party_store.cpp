/*
 * Carries out the party operations of DataStorage by passing its state to the party rules under
 * the read or write lock. Operations that depend on time take it once, before locking, and hand it
 * to the rule. Where a rule decides that the party is over, clear_party is called after the locked
 * call has returned.
 */
#include "base/clock.h"
#include "combat/store/data_storage.h"
#include "logging/log.h"

// The party's store operations: each takes the main lock once and applies the
// rules of party.h inside it. Clearing the party calls the reset listener, so
// it runs only after the lock is given up.

namespace ky::combat {

namespace {

// Signed, like the party's stored times, so the rules can subtract one from the other.
std::int64_t now_ms() { return static_cast<std::int64_t>(ky::unix_time_ms()); }

}

bool DataStorage::roster_is_foreign(std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete) const
{
    return read([&](StorageState const& state) { return roster_of_other_party(state, party_id, members, complete); });
}

void DataStorage::set_roster_dungeon(std::int32_t dungeon)
{
    if (dungeon <= 0)
        return;
    write([&](StorageState& state) { note_roster_dungeon(state, dungeon); });
}

void DataStorage::apply_party_roster(std::uint32_t party_id, std::vector<RosterMember> members, bool complete)
{
    // apply_roster ignores an empty list too; returning here avoids the write lock.
    if (members.empty())
        return;
    std::int64_t const now = now_ms();
    // The rule takes members by reference and empties the list, so it can't be used after this
    // call.
    RosterOutcome outcome = write([&](StorageState& state) { return apply_roster(state, party_id, members, complete, now); });
    if (outcome == RosterOutcome::PartyEnded)
        clear_party();
}

void DataStorage::party_join(std::string name, RosterEntry member)
{
    std::int64_t const now = now_ms();
    write([&](StorageState& state) { apply_join(state, std::move(name), member, now); });
}

void DataStorage::party_left()
{
    std::int64_t const now = now_ms();
    // The read only picks the action; nothing is changed until the switch.
    PartyLeftAction action = read([&](StorageState const& state) { return party_left_action(state, now); });
    switch (action) {
    case PartyLeftAction::Ignore:
        return;
    case PartyLeftAction::Clear:
        KY_INFO("Party left — clearing party rows");
        clear_party();
        return;
    case PartyLeftAction::NothingToClear:
        KY_INFO("Party left, but no party and nobody else on the meter: nothing to clear");
        return;
    }
}

HashMap<std::string, PartyProfile> DataStorage::party_profiles() const
{
    return read([](StorageState const& state) { return party_profiles_of(state.party); });
}

}
