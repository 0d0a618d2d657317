#pragma once

#include "app/app_handle.h"
#include "app/hotkey_state.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "platform/hotkeys.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The meter's system-wide hotkeys: the bindings from the settings, their
// registration on the hotkey thread, the status the pages show, and what the
// meter's own keys do.
namespace ky::app {

// The meter's own bindings, in registration order: id, key setting, default key.
struct OwnHotkey {
    std::string_view id;
    std::string_view setting;
    std::string_view default_key; // empty: no key unless the user chose one
};
inline constexpr OwnHotkey OWN_HOTKEYS[] = {
    { "reload", settings_keys::RELOAD_HOTKEY, "Ctrl+Alt+R" },
    { "toggle", settings_keys::TOGGLE_WINDOW_HOTKEY, "Ctrl+Alt+Up" },
    { "lock", settings_keys::LOCK_HOTKEY, "Ctrl+Alt+L" },
    { "plugins", settings_keys::PLUGIN_WINDOWS_HOTKEY, "" },
    { "layout", settings_keys::LAYOUT_HOTKEY, "" },
};

// One binding from its setting: the stored key text, else (missing or not a key)
// the default of OWN_HOTKEYS for `id`, else no key. Any thread.
hotkeys::Binding hotkey_binding(config::Settings const& settings, std::string id, std::string_view key_setting, std::function<void()> action);

// A hotkey a plugin declares, with the key the user chose or its default.
struct PluginHotkey {
    std::string plugin;
    std::string hotkey;
    hotkeys::Key key; // virtual key 0: none
    std::function<void()> action;
};

// The bindings to register: the own ones, then the plugins' in their order,
// leaving out a plugin hotkey whose keys an own binding or an earlier plugin
// hotkey uses (logged at INFO, its id in `left_out`); `plugin_keys` receives
// every plugin hotkey's id and keys. Any thread.
std::vector<hotkeys::Binding> merge_plugin_hotkeys(std::vector<hotkeys::Binding> own, std::vector<PluginHotkey> plugins, std::vector<PluginKey>& plugin_keys, std::vector<std::string>& left_out);

// The ids and keys the plugin hotkeys are registered under, in order.
std::vector<PluginKey> plugin_keys_of(std::vector<PluginHotkey> const& plugins);

// Registers the hotkeys again when the plugins' keys differ from the ones
// registered; nothing before setup registered the states. Any thread but the
// hotkey thread.
void sync_plugin_hotkey_keys(AppHandle app);

// Registers the hotkeys of the settings on the hotkey thread (a running thread
// keeps its keys: callers that change keys stop it first), or, with
// dpsMeter.globalHotkeys exactly "false", stops the thread and sends the empty
// status. Nothing before setup registered the states. Any thread but the
// hotkey thread.
void register_global_hotkeys(AppHandle app);

// Sets a binding's status ("ok", "taken") and sends "hotkey-status" with the
// whole map to every window. Any thread.
void publish_hotkey_status(AppHandle app, std::string const& id, std::string status, std::optional<std::string> assigned);

// After a key changed: stops the hotkey thread, empties and sends the status,
// and registers the hotkeys again. Any thread but the hotkey thread.
void refresh_hotkey_status(AppHandle app);

// Stops the hotkey thread for good (the program is ending); its keys are given
// back before it returns. Any thread but the hotkey thread.
void stop_global_hotkeys(AppHandle app);

// The actions of the meter's own keys; the hotkey thread hands them to the async
// runtime. Any thread.
void hotkey_reload(AppHandle app);
void hotkey_plugin_windows(AppHandle app);
void hotkey_layout_editor(AppHandle app);

}
