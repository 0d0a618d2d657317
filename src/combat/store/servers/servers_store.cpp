/*
 * Puts the server functions behind the store's locks: lookups run under the read lock, changes
 * under the write lock. The rules about names, limits and fallbacks stay in the free functions,
 * which are called with the combat:: prefix where a member of the same name would hide them.
 */
#include "combat/store/servers/servers_write.h"

#include "combat/store/core/store_core.h"
#include "combat/store/servers/servers.h"

namespace ky::combat {

std::uint16_t ServersRead::own_server_id() const
{
    return m_core.read([](StorageState const& state) { return combat::own_server_id(state.identity); });
}

std::optional<std::uint16_t> ServersRead::server_of_name_or_self(std::string_view name) const
{
    return m_core.read([&](StorageState const& state) { return combat::server_of_name_or_self(state.identity, name); });
}

std::uint16_t ServersRead::server_of_name(std::string_view name) const
{
    return m_core.read([&](StorageState const& state) { return state.identity.server_of_name(name); });
}

std::uint16_t ServersRead::own_server_with_fallback() const
{
    // Two read locks one after the other: a writer may run between them.
    std::uint16_t const own = own_server_id();
    // The roster is read only when the first look gave 0, so the usual case needs one lock.
    if (own != 0)
        return own;
    return m_core.read([](StorageState const& state) { return roster_server_fallback(state.identity, state.party); });
}

void ServersWrite::set_own_server(std::uint16_t server)
{
    m_core.write([&](StorageState& state) { combat::set_own_server(state.identity, server); });
}

void ServersWrite::remember_server(std::string_view name, std::uint16_t server, bool confirmed)
{
    // The free function tests this again; testing here spares the write lock for an id that would
    // change nothing.
    if (!is_valid_server_id(server))
        return;
    m_core.write([&](StorageState& state) { combat::remember_server(state.identity, name, server, confirmed); });
}

void ServersWrite::remember_server_unconfirmed(std::string_view name, std::uint16_t server)
{
    // Keeps a server from the character's own record from being replaced by a weaker source. The
    // read lock is given back before remember_server asks for the write lock.
    if (m_core.read([&](StorageState const& state) { return is_confirmed_server_name(state.identity, name); }))
        return;
    remember_server(name, server, false);
}

}
