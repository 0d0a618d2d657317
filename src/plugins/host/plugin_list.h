#pragma once

#include "base/result.h"
#include "plugins/host/plugin_rows.h"
#include "json/record.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::config {
class Settings;
}

// What the Settings page's plugin list reads and the settings it changes:
// the list view, the developer folders, the installed folders it removes.
// Any thread; the settings store is safe to share.
namespace ky::plugins {

class PluginHost;

struct PluginListView {
    bool dev_mode { false };
    bool online { false }; // no catalogue: plugins are never downloaded here
    std::vector<PluginRow> plugins;
    std::vector<std::string> disabled;
    std::vector<std::string> hide_closed;
    std::vector<std::string> hide_unfocused;
    std::vector<std::string> show_in_menus;
    std::vector<std::string> own_window;
};

// One plugin that a reload changed: a new version, or listed for the first time
// (`from` absent).
struct UpdatedPlugin {
    std::string id;
    std::string name; // after the reload
    std::optional<std::string> from;
    std::string to;
};

// What "Check for updates" answers: the list after the reload, the plugins it
// changed, and the catalogue's part, which is always empty without one.
struct CheckUpdatesResult {
    PluginListView view;
    std::vector<UpdatedPlugin> updated;
    std::vector<std::string> available; // no catalogue offers anything here
    std::optional<std::string> catalog_error; // never set without a catalogue
};

// The version of each plugin that loaded, by id.
std::map<std::string, std::string> loaded_versions(std::vector<PluginRow> const& rows);

// The plugins of `rows` (after a reload) whose version differs from `before`
// (loaded_versions just before it) or that were not loaded then, in row order.
std::vector<UpdatedPlugin> updated_plugins(std::vector<PluginRow> const& rows, std::map<std::string, std::string> const& before);

// A settings key holding a JSON array of texts (plugin ids, folders); the key's
// default when it is missing or holds anything else.
std::vector<std::string> setting_list(config::Settings const& settings, std::string const& key);

// The same over the value itself (none when the key is missing).
std::vector<std::string> setting_list_value(std::string const& key, std::optional<std::string> const& value);

// The list as the Settings page shows it.
PluginListView list_view(PluginHost const& host);

// The same before the host exists: no plugins, the lists from the settings.
PluginListView list_view_without_host(config::Settings const& settings);

// Keeps plugin `id` in dpsMeter.pluginsDisabled (at the end) or drops it from
// there; written back even when nothing changed.
void record_disabled(config::Settings& settings, std::string const& id, bool disabled);

// Appends developer folder `path` to dpsMeter.devPlugins unless an entry holds
// exactly that text; an unreadable list counts as empty. Read and written under
// the same lock as forget_developer_folder, so that neither loses the other's
// change.
void remember_developer_folder(config::Settings& settings, std::string const& path);

// Forgets developer folder `path` (every entry equal to it); the folder itself
// is left alone. Writes the list back even when nothing changed.
void forget_developer_folder(config::Settings& settings, std::string const& path);

// Drops plugin `id` from dpsMeter.pluginWindows, written back as compact JSON
// with its keys in order.
void forget_window_state(config::Settings& settings, std::string const& id);

// Reads the value of `key`, hands it to `change` and writes what `change`
// answers (nothing when it answers none), all under one process-wide lock: the
// lists and objects that name plugins are changed by commands on several
// threads, and a change made between another's read and write would be lost.
void change_setting(config::Settings& settings, std::string const& key,
    std::function<std::optional<std::string>(std::optional<std::string> const&)> const& change);

// The list under `key` as setting_list reads it, changed in place by `change`
// and written back as compact JSON under the same lock.
void change_setting_list(config::Settings& settings, std::string const& key, std::function<void(std::vector<std::string>&)> const& change);

// Sets plugin `id`'s entry of dpsMeter.pluginWindows to `state` (any text kept
// as given), or removes it when `state` is none; written back as compact JSON
// with its keys in order.
void record_window_state(config::Settings& settings, std::string const& id, std::optional<std::string> const& state);

// The three hiding rules of the Settings page: hidden while the game is closed,
// hidden while it is not in front, and kept shown while a game menu is open.
enum class HideRule : std::uint8_t {
    Closed,
    Unfocused,
    Menus,
};

// The rule named "closed", "unfocused" or "menus"; none for any other text.
std::optional<HideRule> hide_rule_named(std::string_view when);

// The setting that lists the plugins of `rule`: dpsMeter.pluginsHideClosed,
// dpsMeter.pluginsHideUnfocused or dpsMeter.pluginsShowInMenus.
std::string hide_rule_key(HideRule rule);

// Lists plugin `id` once under `rule`'s setting, or takes it off: "closed" and
// "unfocused" list the plugins that hide, so `hide` lists it there; "menus"
// lists the plugins that stay shown, so `hide` takes it off. An unreadable
// "menus" list starts from its default.
void record_hide_rule(config::Settings& settings, std::string const& id, HideRule rule, bool hide);

// Deletes the folder `id` inside `plugins_folder` with everything in it. When
// that entry is a link, only the link goes; what it points to stays. No entry
// of that name, or one that is no folder, deletes nothing. Fails with the
// system's text. `id` must be a plugin id (no separators, no dots).
Result<void> remove_installed_folder(std::filesystem::path const& plugins_folder, std::string const& id);

}

namespace ky::json {

template<>
struct RecordInfo<plugins::UpdatedPlugin> {
    static constexpr std::string_view name = "UpdatedPlugin";
    static constexpr std::tuple fields {
        field<&plugins::UpdatedPlugin::id>("id", Missing::Required),
        field<&plugins::UpdatedPlugin::name>("name", Missing::Required),
        field<&plugins::UpdatedPlugin::from>("from", Missing::Required),
        field<&plugins::UpdatedPlugin::to>("to", Missing::Required),
    };
};

template<>
struct RecordInfo<plugins::PluginListView> {
    static constexpr std::string_view name = "PluginListView";
    static constexpr std::tuple fields {
        field<&plugins::PluginListView::dev_mode>("devMode", Missing::Required),
        field<&plugins::PluginListView::online>("online", Missing::Required),
        field<&plugins::PluginListView::plugins>("plugins", Missing::Required),
        field<&plugins::PluginListView::disabled>("disabled", Missing::Required),
        field<&plugins::PluginListView::hide_closed>("hideClosed", Missing::Required),
        field<&plugins::PluginListView::hide_unfocused>("hideUnfocused", Missing::Required),
        field<&plugins::PluginListView::show_in_menus>("showInMenus", Missing::Required),
        field<&plugins::PluginListView::own_window>("ownWindow", Missing::Required),
    };
};

template<>
struct RecordInfo<plugins::CheckUpdatesResult> {
    static constexpr std::string_view name = "CheckUpdatesResult";
    static constexpr std::tuple fields {
        field<&plugins::CheckUpdatesResult::view>("view", Missing::Required),
        field<&plugins::CheckUpdatesResult::updated>("updated", Missing::Required),
        field<&plugins::CheckUpdatesResult::available>("available", Missing::Required),
        field<&plugins::CheckUpdatesResult::catalog_error>("catalogError", Missing::Required),
    };
};

}
