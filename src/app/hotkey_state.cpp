/*
 * Holds one text per hotkey binding and hands it out as JSON. Each status method copies or changes
 * the map under its mutex and builds the JSON once the lock is released, so the conversion holds
 * up no other thread. The plugin keys have a mutex of their own and are copied or replaced whole.
 */
#include "app/hotkey_state.h"

namespace ky::app {

nlohmann::json HotkeyState::to_json(std::map<std::string, std::string> const& status)
{
    // Starts as an object, so an empty map gives {} and not null.
    nlohmann::json object = nlohmann::json::object();
    for (auto const& [id, text] : status)
        object[id] = text;
    return object;
}

nlohmann::json HotkeyState::status_json() const
{
    std::map<std::string, std::string> copy;
    {
        std::lock_guard lock(m_status_mutex);
        copy = m_status;
    }
    return to_json(copy);
}

nlohmann::json HotkeyState::set_status(std::string const& id, std::string status, std::optional<std::string> assigned)
{
    std::map<std::string, std::string> copy;
    {
        std::lock_guard lock(m_status_mutex);
        m_status[id] = std::move(status);
        // With "reload" and "Ctrl+Alt+R" the map gains "reload.assigned"; a later call without a
        // key erases it, so no old key text stays behind.
        if (assigned)
            m_status[id + ".assigned"] = std::move(*assigned);
        else
            m_status.erase(id + ".assigned");
        copy = m_status;
    }
    return to_json(copy);
}

nlohmann::json HotkeyState::clear_status()
{
    {
        std::lock_guard lock(m_status_mutex);
        m_status.clear();
    }
    return nlohmann::json::object();
}

std::vector<PluginKey> HotkeyState::plugin_keys() const
{
    std::lock_guard lock(m_plugin_keys_mutex);
    return m_plugin_keys;
}

void HotkeyState::set_plugin_keys(std::vector<PluginKey> keys)
{
    std::lock_guard lock(m_plugin_keys_mutex);
    m_plugin_keys = std::move(keys);
}

}
