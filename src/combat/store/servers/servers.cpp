/*
 * Keeps which server each character name belongs to and works out the local player's own server.
 * Changes go through set_own_server and remember_server, which let no invalid id in; the lookups
 * read the same identity state. Names are trimmed on both paths, so stored keys and searched keys
 * match. When the own server is unknown, the party roster gives a second answer.
 */
#include "combat/store/servers/servers.h"

#include "combat/store/identity/identity.h"
#include "combat/store/names/names.h"
#include "combat/store/party/party.h"

#include <map>
#include <string>

namespace ky::combat {

namespace {

constexpr std::size_t CONFIRMED_NAME_LIMIT = 1'000;
constexpr std::size_t SERVER_NAME_LIMIT = 10'000;

}

bool is_valid_server_id(std::uint32_t id)
{
    if (id < 1000 || id > 2999)
        return false;
    std::uint32_t const number = id % 100;
    // The highest number each hundreds digit allows; 6 to 9 allow none.
    static constexpr std::uint32_t HIGHEST[10] = { 58, 9, 5, 23, 6, 10, 0, 0, 0, 0 };
    // For 1323 the hundreds digit 3 allows up to 23, so it is valid, while 1324 is not. 1600 fails
    // on its last two digits and 1601 on the limit 0.
    return number != 0 && number <= HIGHEST[(id / 100) % 10];
}

void set_own_server(IdentityState& identity, std::uint16_t server)
{
    if (server != 0 && !is_valid_server_id(server))
        return;
    // The name is noted again on every accepted call, 0 included, so id and name are replaced
    // together.
    identity.own_server = server;
    if (identity.local_name)
        identity.own_server_name = std::string(trimmed_name(*identity.local_name));
    else
        identity.own_server_name.reset();
}

void remember_server(IdentityState& identity, std::string_view name, std::uint16_t server, bool confirmed)
{
    if (!is_valid_server_id(server) || !is_storable_name(name))
        return;
    std::string key(trimmed_name(name));
    // A name of white space alone trims to nothing and must not become a key.
    if (key.empty())
        return;
    // Comes before the emplace below, which moves the key away. Once the set is full, a confirmed
    // server is still stored, but its name does not join the confirmed ones.
    if (confirmed && identity.confirmed_server_names.size() < CONFIRMED_NAME_LIMIT)
        identity.confirmed_server_names.insert(key);
    auto known = identity.servers.find(key);
    if (known != identity.servers.end())
        known->second = server;
    else if (identity.servers.size() < SERVER_NAME_LIMIT)
        identity.servers.emplace(std::move(key), server);
}

bool is_confirmed_server_name(IdentityState const& identity, std::string_view name)
{
    return identity.confirmed_server_names.contains(std::string(trimmed_name(name)));
}

std::uint16_t own_server_id(IdentityState const& identity)
{
    if (identity.own_server != 0)
        return identity.own_server;
    if (!identity.local_name)
        return 0;
    return identity.server_of_name(*identity.local_name);
}

std::optional<std::uint16_t> server_of_name_or_self(IdentityState const& identity, std::string_view name)
{
    std::string_view const wanted = trimmed_name(name);
    // Answers before the map is searched, so a server remembered under the local name is not used
    // here. A present 0 means the name is the player's own but its server is not set.
    if (identity.local_name && trimmed_name(*identity.local_name) == wanted)
        return identity.own_server;
    auto known = identity.servers.find(std::string(wanted));
    if (known == identity.servers.end())
        return std::nullopt;
    return known->second;
}

std::uint16_t roster_server_fallback(IdentityState const& identity, PartyState const& party)
{
    if (identity.local_name) {
        auto own = party.roster.find(std::string(trimmed_name(*identity.local_name)));
        // An own entry with server 0 says nothing, so the count over all members follows.
        if (own != party.roster.end() && own->second.server != 0)
            return own->second.server;
    }
    // Ordered by id, which the tie rule below relies on: two members on 1001, two on 1002 and one
    // on 2001 give 1001.
    std::map<std::uint16_t, std::size_t> members_per_server;
    for (auto const& [name, entry] : party.roster) {
        if (entry.server != 0)
            members_per_server[entry.server] += 1;
    }
    std::uint16_t best = 0;
    std::size_t best_count = 0;
    // Ascending ids: a later server wins only with strictly more members.
    for (auto const& [server, count] : members_per_server) {
        if (count > best_count) {
            best = server;
            best_count = count;
        }
    }
    return best;
}

}
