#include "app/hotkey_state.h"

namespace ky::app {

nlohmann::json HotkeyState::status_json() const
{
    std::map<std::string, std::string> copy;
    {
        std::lock_guard lock(m_status_mutex);
        copy = m_status;
    }
    nlohmann::json object = nlohmann::json::object();
    for (auto& [id, status] : copy)
        object[id] = std::move(status);
    return object;
}

void HotkeyState::set_status(std::string const& id, std::string status, std::optional<std::string> assigned)
{
    std::lock_guard lock(m_status_mutex);
    m_status[id] = std::move(status);
    if (assigned)
        m_status[id + ".assigned"] = std::move(*assigned);
    else
        m_status.erase(id + ".assigned");
}

}
