#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::combat {

struct IdentityState;
struct PartyState;

// Whether a number is a game server id: 1000 to 2999, whose last two digits
// are not 00 and lie in the range its hundreds digit allows (x0: 01-58,
// x1: 01-09, x2: 01-05, x3: 01-23, x4: 01-06, x5: 01-10, x6 to x9: none). The
// one rule for the servers the store remembers, the profiles of spawns and the
// records found outside messages.
bool is_valid_server_id(std::uint32_t id);

// The servers of characters and the local player's own server. These work on
// the identity topic under DataStorage's lock (the write lock for the changes).
//
// Names are trimmed of white space at both ends when stored and when looked
// up, so a name seen with spaces around it is the same character.

// A nonzero id that is not a server id is ignored; 0 clears the own server.
// The own server is noted with the trimmed local name it belongs to.
void set_own_server(IdentityState& identity, std::uint16_t server);

// Remembers a character's server; a confirmed one also joins the confirmed
// names (at most 1,000). At 10,000 names only known names change server.
// Invalid ids change nothing.
void remember_server(IdentityState& identity, std::string_view name, std::uint16_t server, bool confirmed);

// True when the name's server came from the character's own record.
bool is_confirmed_server_name(IdentityState const& identity, std::string_view name);

// The own server, else the server remembered for the local name; 0 = unknown.
std::uint16_t own_server_id(IdentityState const& identity);

// For the local name the own server as it stands (present, maybe 0); for any
// other name the remembered server, or none.
std::optional<std::uint16_t> server_of_name_or_self(IdentityState const& identity, std::string_view name);

// The second look of own_server_with_fallback, after the own server gave 0: the
// local player's server in the party roster, else the server most roster
// members share (ties: the smallest id); 0 when no member has one.
std::uint16_t roster_server_fallback(IdentityState const& identity, PartyState const& party);

}
