#pragma once

#include "combat/store/servers/servers_read.h"

namespace ky::combat {

// Remembering servers of characters. Names are trimmed when stored.
class ServersWrite : public ServersRead {
public:
    explicit ServersWrite(StoreCore& core)
        : ServersRead(core)
        , m_core(core)
    {
    }

    // 0 clears the own server; another id that is no server id is ignored.
    void set_own_server(std::uint16_t server);
    // Ids that are no server ids, and names that are empty or not UTF-8, are
    // ignored; see servers.h for the bounds.
    void remember_server(std::string_view name, std::uint16_t server, bool confirmed);
    // As remember_server, unless the name's server came from its own record.
    void remember_server_unconfirmed(std::string_view name, std::uint16_t server);

private:
    StoreCore& m_core;
};

}
