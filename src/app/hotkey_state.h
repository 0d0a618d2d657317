#pragma once

#include "platform/hotkeys.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ky::app {

// One plugin hotkey as registered: its binding id and its keys.
struct PluginKey {
    std::string id; // "plugin:{plugin}:{hotkey}"
    hotkeys::Key key;

    bool operator==(PluginKey const&) const = default;
};

// The global hotkeys' state, registered beside the application state at setup
// and looked up by the commands that report on the hotkeys. The status map holds
// one text per binding id ("ok", "taken") and, where the system assigned a key,
// the key text under "{id}.assigned". It stays empty until bindings are
// registered. The status map, the hotkey thread and the plugin keys are locked
// apart and never together. Any thread.
class HotkeyState {
public:
    // The status map as the pages see it: one member per entry, keys in byte order.
    nlohmann::json status_json() const;

    // Sets the entry named `id` to `status`, and its "{id}.assigned" entry to the
    // assigned key text, or removes that entry when there is none; answers the
    // whole map as status_json() does.
    nlohmann::json set_status(std::string const& id, std::string status, std::optional<std::string> assigned);

    // Empties the status map; answers the empty map.
    nlohmann::json clear_status();

    // The running hotkey thread.
    hotkeys::HotkeySlot& thread() { return m_thread; }

    std::vector<PluginKey> plugin_keys() const;
    void set_plugin_keys(std::vector<PluginKey> keys);

private:
    static nlohmann::json to_json(std::map<std::string, std::string> const& status);

    mutable std::mutex m_status_mutex; // guards m_status
    std::map<std::string, std::string> m_status; // guarded by m_status_mutex
    hotkeys::HotkeySlot m_thread; // locks inside
    mutable std::mutex m_plugin_keys_mutex; // guards m_plugin_keys
    std::vector<PluginKey> m_plugin_keys; // guarded by m_plugin_keys_mutex
};

}
