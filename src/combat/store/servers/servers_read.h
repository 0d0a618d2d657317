#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ky::combat {

class StoreCore;

// Servers of characters. Names are trimmed when looked up. Any thread.
class ServersRead {
public:
    explicit ServersRead(StoreCore const& core)
        : m_core(core)
    {
    }

    // The own server, else the local name's remembered server; 0 = unknown.
    std::uint16_t own_server_id() const;
    // For the local name the own server as it stands (maybe 0); else the
    // remembered server or none.
    std::optional<std::uint16_t> server_of_name_or_self(std::string_view name) const;
    // The server of a character name, trimmed; 0 when not known or the name is
    // not UTF-8.
    std::uint16_t server_of_name(std::string_view name) const;
    // The own server, else the local player's server in the party roster; 0 = none.
    // Two read locks one after the other: a writer may run between them.
    std::uint16_t own_server_with_fallback() const;

private:
    StoreCore const& m_core;
};

}
