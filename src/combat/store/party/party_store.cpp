/*
 * Runs the party rules on the store and acts on their outcome. Reads return values built under the
 * lock, so callers hold no reference into the state. A roster record or a party left message first
 * gets a verdict from its rule inside one store call, and clear_party follows only after that call
 * has returned.
 */
#include "combat/store/party/party_write.h"

#include "base/clock.h"
#include "combat/store/core/store_core.h"
#include "combat/store/zones/zones_write.h"
#include "data_files/game_tables.h"
#include "logging/log.h"

// The party's store operations: each takes the main lock once and applies the
// rules of party.h inside it. Clearing the party calls the reset listener, so
// it runs only after the lock is given up.

namespace ky::combat {

namespace {

// The party ended: its members become former members and its marks go.
void end_party(PartyState& party, std::int64_t now)
{
    // Must come before the roster is emptied. A former entry of the same name gives way to the
    // newer one.
    for (auto& [name, entry] : party.roster)
        party.former_roster.insert_or_assign(name, entry);
    party.roster = {};
    party.roster_joiners.clear();
    party.party_generation += 1;
    // Starts the guard in party_left_action: a left message 9999 ms after this time is ignored,
    // one 10000 ms after it is not.
    party.party_cleared_ms = now;
    // Until a roster names the local player again, roster_of_other_party finds no roster foreign
    // and, with local_in_roster false, apply_join refuses joins.
    party.own_party_id.reset();
    party.local_in_roster = false;
}

}

bool PartyRead::roster_is_foreign(std::uint32_t party_id, std::vector<RosterMember> const& members, bool complete) const
{
    return m_core.read([&](StorageState const& state) { return roster_of_other_party(state, party_id, members, complete); });
}

HashMap<std::string, PartyProfile> PartyRead::party_profiles() const
{
    return m_core.read([](StorageState const& state) { return party_profiles_of(state.party); });
}

HashMap<std::string, RosterEntry> PartyRead::fight_roster() const
{
    return m_core.read([](StorageState const& state) { return fight_roster_of(state.party); });
}

bool PartyRead::party_joined_recently() const
{
    std::int64_t now = event_time_ms();
    return m_core.read([&](StorageState const& state) { return state.party.joined_recently(now); });
}

std::size_t PartyRead::roster_size() const
{
    return m_core.read([](StorageState const& state) { return state.party.roster.size(); });
}

void PartyWrite::set_roster_dungeon(std::int32_t dungeon)
{
    // note_roster_dungeon makes the same test; this one spares the write lock.
    if (dungeon <= 0)
        return;
    m_core.write([&](StorageState& state) { note_roster_dungeon(state, dungeon); });
}

void PartyWrite::apply_party_roster(std::uint32_t party_id, std::vector<RosterMember> members, bool complete)
{
    if (members.empty())
        return;
    std::int64_t const now = event_time_ms();
    // On PartyEnded the stored roster is still in place, so clear_party can move its members to
    // the former roster.
    RosterOutcome outcome = m_core.write([&](StorageState& state) { return apply_roster(state, party_id, members, complete, now); });
    if (outcome == RosterOutcome::PartyEnded)
        clear_party();
}

void PartyWrite::party_join(std::string name, RosterEntry member)
{
    std::int64_t const now = event_time_ms();
    // The result is not needed here: a refused join leaves the state as it was.
    m_core.write([&](StorageState& state) { apply_join(state, std::move(name), member, now); });
}

void PartyWrite::party_left()
{
    std::int64_t const now = event_time_ms();
    PartyLeftAction action = m_core.read([&](StorageState const& state) { return party_left_action(state, now); });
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

void PartyWrite::clear_party()
{
    m_core.notify_reset_listener();
    std::int64_t const now = event_time_ms();
    game_tables::CodeSet const& overworld = game_tables::overworld_maps();
    // One write for both, so no reader under the lock sees the party ended with its roster dungeon
    // still set.
    m_core.write([&](StorageState& state) {
        end_party(state.party, now);
        state.zones.forget_roster_dungeon(overworld);
    });
    ZonesWrite(m_core).clear_combat_data();
    m_core.count_store_reset();
}

void PartyWrite::set_supporters(supporters::SupporterRoster roster)
{
    // Built before the write, so the allocation happens outside the lock.
    auto shared = std::make_shared<supporters::SupporterRoster const>(std::move(roster));
    // The previous roster goes when its last holder, maybe a meter row builder, lets it go.
    m_core.write([&](StorageState& state) { state.party.supporters = std::move(shared); });
}

}
