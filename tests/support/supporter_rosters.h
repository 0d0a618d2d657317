#pragma once

#include "supporters/supporter_roster.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace ky::test {

// One player to list; 0 is unknown for dbid and server.
struct Supporter {
    std::string_view name;
    std::uint64_t dbid { 0 };
    std::uint16_t server { 0 };
};

// A roster of `kind` that lists the players given, hashed with a fixed salt.
// A player the kind cannot key (a blank name, dbid 0 for Dbid) is left out.
supporters::SupporterRoster supporter_roster(supporters::RosterKind kind, std::initializer_list<Supporter> players);

std::shared_ptr<supporters::SupporterRoster const> shared_supporter_roster(
    supporters::RosterKind kind, std::initializer_list<Supporter> players);

}
