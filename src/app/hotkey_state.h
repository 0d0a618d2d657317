#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::app {

// The global hotkeys' state, registered beside the application state at setup
// and looked up by the commands that report on the hotkeys. The status map holds
// one text per binding id ("ok", "taken") and, where the system assigned a key,
// the key text under "{id}.assigned". It stays empty until bindings are
// registered. Any thread.
class HotkeyState {
public:
    // The status map as the pages see it: one member per entry, keys in byte order.
    nlohmann::json status_json() const;

    // Sets the entry named `id` to `status`, and its "{id}.assigned" entry to the
    // assigned key text, or removes that entry when there is none.
    void set_status(std::string const& id, std::string status, std::optional<std::string> assigned);

private:
    mutable std::mutex m_status_mutex; // guards m_status
    std::map<std::string, std::string> m_status; // guarded by m_status_mutex
};

}
