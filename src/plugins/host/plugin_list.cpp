/*
 * Builds the plugin list that the Settings page reads and carries out the changes made there.
 * Reads end in setting_list_value, which supplies a default when the stored text is missing or
 * unreadable. Settings writes all end in change_setting, whose single lock spans the read, the
 * callback and the write back. Around a reload, loaded_versions takes the versions first and
 * updated_plugins compares the new rows against them. Removing an installed folder touches the
 * disk alone and leaves every setting as it was.
 */
#include "plugins/host/plugin_list.h"

#include "config/settings.h"
#include "config/settings_keys.h"
#include "plugins/host/manifest.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/window_states.h"
#include "json/json.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <system_error>

namespace ky::plugins {

namespace {

// Fills everything the settings know; `plugins` and `online` keep their defaults. Each list is a
// separate read outside change_setting's lock, so the view is not one snapshot of all keys.
PluginListView lists_of(config::Settings const& settings)
{
    PluginListView view;
    // Exactly the text "true" turns this on; a missing key compares unequal and leaves it off.
    view.dev_mode = settings.get(settings_keys::PLUGIN_DEV_MODE) == "true";
    view.disabled = setting_list(settings, settings_keys::PLUGINS_DISABLED);
    view.hide_closed = setting_list(settings, settings_keys::PLUGINS_HIDE_CLOSED);
    view.hide_unfocused = setting_list(settings, settings_keys::PLUGINS_HIDE_UNFOCUSED);
    view.show_in_menus = setting_list(settings, settings_keys::PLUGINS_SHOW_IN_MENUS);
    view.own_window = setting_list(settings, settings_keys::PLUGINS_OWN_WINDOW);
    return view;
}

}

std::map<std::string, std::string> loaded_versions(std::vector<PluginRow> const& rows)
{
    std::map<std::string, std::string> versions;
    for (auto const& row : rows) {
        // A failed folder's row has an empty id, so such rows would all share one key. If two
        // loaded rows have the same id, the later one's version stays.
        if (!row.error)
            versions.insert_or_assign(row.id, row.version);
    }
    return versions;
}

std::vector<UpdatedPlugin> updated_plugins(std::vector<PluginRow> const& rows, std::map<std::string, std::string> const& before)
{
    std::vector<UpdatedPlugin> updated;
    for (auto const& row : rows) {
        if (row.error)
            continue;
        auto earlier = before.find(row.id);
        // Versions are compared as plain text, so a downgrade counts as a change too. With
        // `before` holding a at 1.0 and rows a 1.1 and b 2.0, a is reported from 1.0 and b with no
        // `from`.
        if (earlier != before.end() && earlier->second == row.version)
            continue;
        updated.push_back({ .id = row.id,
            .name = row.name,
            .from = earlier == before.end() ? std::nullopt : std::optional(earlier->second),
            .to = row.version });
    }
    return updated;
}

std::vector<std::string> setting_list(config::Settings const& settings, std::string const& key) { return setting_list_value(key, settings.get(key)); }

std::vector<std::string> setting_list_value(std::string const& key, std::optional<std::string> const& value)
{
    // A stored "[]" is a readable list and comes back empty, so a list the user has emptied does
    // not return to its default.
    if (value) {
        if (auto list = json::read_text<std::vector<std::string>>(*value))
            return std::move(*list);
    }
    if (key == settings_keys::PLUGINS_SHOW_IN_MENUS)
        return { "shade-count" };
    return {};
}

PluginListView list_view(PluginHost const& host)
{
    auto view = lists_of(host.settings());
    view.plugins = host.rows();
    return view;
}

PluginListView list_view_without_host(config::Settings const& settings) { return lists_of(settings); }

void record_disabled(config::Settings& settings, std::string const& id, bool disabled)
{
    change_setting_list(settings, settings_keys::PLUGINS_DISABLED, [&](std::vector<std::string>& ids) {
        // Erasing first keeps the id unique and moves it to the end: disabling a in [a, b, a]
        // gives [b, a].
        std::erase(ids, id);
        if (disabled)
            ids.push_back(id);
    });
}

void remember_developer_folder(config::Settings& settings, std::string const& path)
{
    change_setting_list(settings, settings_keys::DEV_PLUGINS, [&](std::vector<std::string>& folders) {
        // A folder already listed keeps its place, unlike in record_disabled. Two spellings of one
        // folder are two entries.
        if (std::ranges::find(folders, path) == folders.end())
            folders.push_back(path);
    });
}

void forget_developer_folder(config::Settings& settings, std::string const& path)
{
    change_setting_list(settings, settings_keys::DEV_PLUGINS, [&](std::vector<std::string>& folders) { std::erase(folders, path); });
}

void forget_window_state(config::Settings& settings, std::string const& id) { record_window_state(settings, id, std::nullopt); }

void change_setting(config::Settings& settings, std::string const& key,
    std::function<std::optional<std::string>(std::optional<std::string> const&)> const& change)
{
    // One lock for every key: these changes are rare and small.
    static std::mutex changes;
    // The mutex is not recursive, so `change` must not reach change_setting again, for instance
    // through record_disabled. If `change` throws, the lock is released and the stored value stays
    // as it was.
    std::lock_guard lock(changes);
    if (auto changed = change(settings.get(key)))
        settings.set(key, *changed);
}

void change_setting_list(config::Settings& settings, std::string const& key, std::function<void(std::vector<std::string>&)> const& change)
{
    // The callback always answers a text, so a default becomes stored at the first change: adding
    // a to a missing "menus" list writes ["shade-count","a"].
    change_setting(settings, key, [&](std::optional<std::string> const& value) -> std::optional<std::string> {
        auto list = setting_list_value(key, value);
        change(list);
        return json::to_text(list);
    });
}

void record_window_state(config::Settings& settings, std::string const& id, std::optional<std::string> const& state)
{
    // All plugins share this one value, so the whole of it is read and rewritten under the lock to
    // change one entry.
    change_setting(settings, settings_keys::PLUGIN_WINDOWS,
        [&](std::optional<std::string> const& states) -> std::optional<std::string> { return with_window_state(states, id, state); });
}

std::optional<HideRule> hide_rule_named(std::string_view when)
{
    if (when == "closed")
        return HideRule::Closed;
    if (when == "unfocused")
        return HideRule::Unfocused;
    if (when == "menus")
        return HideRule::Menus;
    return std::nullopt;
}

std::string hide_rule_key(HideRule rule)
{
    switch (rule) {
    case HideRule::Closed:
        return settings_keys::PLUGINS_HIDE_CLOSED;
    case HideRule::Unfocused:
        return settings_keys::PLUGINS_HIDE_UNFOCUSED;
    case HideRule::Menus:
        return settings_keys::PLUGINS_SHOW_IN_MENUS;
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // when a new rule is not handled above.
    return {};
}

void record_hide_rule(config::Settings& settings, std::string const& id, HideRule rule, bool hide)
{
    // Hiding shade-count under Menus while the key is missing starts from ["shade-count"] and
    // writes "[]", which then keeps the default from coming back.
    bool const listed = rule == HideRule::Menus ? !hide : hide;
    change_setting_list(settings, hide_rule_key(rule), [&](std::vector<std::string>& ids) {
        std::erase(ids, id);
        if (listed)
            ids.push_back(id);
    });
}

Result<void> remove_installed_folder(std::filesystem::path const& plugins_folder, std::string const& id)
{
    // The caller must have checked the id: one that passes has no dot or separator, so `entry` is
    // a direct child of `plugins_folder`. The assert tests this only in builds without NDEBUG.
    assert(is_plugin_id(id));
    auto const entry = plugins_folder / id;
    std::error_code error;
    // The entry itself, never what a link points to.
    auto const status = std::filesystem::symlink_status(entry, error);
    // A missing entry counts as removed, so repeating a removal succeeds. If the library reports
    // it through the status alone, the is_directory test below gives the same answer.
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return {};
        return Error(error.message(), error.value());
    }
    // The status describes the link itself, for which is_directory is false; without this branch a
    // linked plugin folder would be left in place.
    if (std::filesystem::is_symlink(status)) {
        // remove also returns false when the entry vanished in the meantime, so only false
        // together with an error is a failure.
        if (!std::filesystem::remove(entry, error) && error)
            return Error(error.message(), error.value());
        return {};
    }
    if (!std::filesystem::is_directory(status))
        return {};
    // remove_all deletes links inside as links and never walks through them.
    if (std::filesystem::remove_all(entry, error) == static_cast<std::uintmax_t>(-1) || error)
        return Error(error.message(), error.value());
    return {};
}

}
