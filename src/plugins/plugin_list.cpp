/*
 * Turns the plugin settings, mostly JSON text under "dpsMeter" keys, into the lists shown for
 * plugins, and writes changes back. Lists are read through setting_list, which falls back to a
 * default when the text is missing or does not read, so a broken setting is not an error for
 * callers. A change reads the whole list, edits it and stores it again. The map loaded_versions
 * takes from one set of rows is what updated_plugins compares a later set with. Deleting a
 * plugin's folder and forgetting its window state are separate steps; neither calls the other.
 */
#include "plugins/plugin_list.h"

#include "config/settings.h"
#include "plugins/manifest.h"
#include "plugins/plugin_host.h"
#include "json/json.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <system_error>

namespace ky::plugins {

namespace {

// Held while dpsMeter.devPlugins is read, changed and written back.
std::mutex developer_folders_lock;

// Fills in all that comes from settings and leaves `plugins` as it is by default; list_view adds
// the host's rows.
PluginListView lists_of(config::Settings const& settings)
{
    PluginListView view;
    view.dev_mode = settings.get("dpsMeter.pluginDevMode") == "true";
    view.disabled = setting_list(settings, "dpsMeter.pluginsDisabled");
    view.hide_closed = setting_list(settings, "dpsMeter.pluginsHideClosed");
    view.hide_unfocused = setting_list(settings, "dpsMeter.pluginsHideUnfocused");
    view.show_in_menus = setting_list(settings, "dpsMeter.pluginsShowInMenus");
    view.own_window = setting_list(settings, "dpsMeter.pluginsOwnWindow");
    return view;
}

}

std::map<std::string, std::string> loaded_versions(std::vector<PluginRow> const& rows)
{
    std::map<std::string, std::string> versions;
    // Rows with an error are left out, so a plugin that failed before and loads now has no earlier
    // version and is reported as new.
    for (auto const& row : rows) {
        if (!row.error)
            versions.insert_or_assign(row.id, row.version);
    }
    return versions;
}

// With { a: 1.0 } before and rows a 1.1 and b 2.0, a is reported from 1.0 to 1.1 and b with no
// `from`. Versions are compared as plain text, so a step back counts too; a plugin that is gone is
// not reported.
std::vector<UpdatedPlugin> updated_plugins(std::vector<PluginRow> const& rows, std::map<std::string, std::string> const& before)
{
    std::vector<UpdatedPlugin> updated;
    for (auto const& row : rows) {
        if (row.error)
            continue;
        auto earlier = before.find(row.id);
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
    // A stored "[]" reads as an empty list and is returned as such; the defaults below are for a
    // value that is absent or not a list of strings.
    if (value) {
        if (auto list = json::read_text<std::vector<std::string>>(*value))
            return std::move(*list);
    }
    if (key == "dpsMeter.pluginsShowInMenus")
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
    auto ids = setting_list(settings, "dpsMeter.pluginsDisabled");
    // Erasing first keeps the id in the list once at most, also when it is disabled twice.
    std::erase(ids, id);
    if (disabled)
        ids.push_back(id);
    settings.set("dpsMeter.pluginsDisabled", json::to_text(ids));
}

void remember_developer_folder(config::Settings& settings, std::string const& path)
{
    // Held until the list is written back; otherwise two calls at once could both read the old
    // list and the later write would drop the other's folder.
    std::lock_guard lock(developer_folders_lock);
    auto folders = setting_list(settings, "dpsMeter.devPlugins");
    if (std::ranges::find(folders, path) == folders.end())
        folders.push_back(path);
    settings.set("dpsMeter.devPlugins", json::to_text(folders));
}

void forget_developer_folder(config::Settings& settings, std::string const& path)
{
    std::lock_guard lock(developer_folders_lock);
    auto folders = setting_list(settings, "dpsMeter.devPlugins");
    std::erase(folders, path);
    settings.set("dpsMeter.devPlugins", json::to_text(folders));
}

void forget_window_state(config::Settings& settings, std::string const& id)
{
    auto states = nlohmann::json::object();
    if (auto value = settings.get("dpsMeter.pluginWindows")) {
        // With exceptions off, text that is not JSON gives a discarded value, which is no object,
        // so the states start again from an empty one.
        auto parsed = nlohmann::json::parse(*value, nullptr, /* allow_exceptions= */ false);
        if (parsed.is_object())
            states = std::move(parsed);
    }
    states.erase(id);
    settings.set("dpsMeter.pluginWindows", states.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<void> remove_installed_folder(std::filesystem::path const& plugins_folder, std::string const& id)
{
    // The id becomes part of a path that is deleted: an absolute path or ".." would lead out of
    // plugins_folder, so callers must pass a valid plugin id.
    assert(is_plugin_id(id));
    auto const entry = plugins_folder / id;
    std::error_code error;
    // The entry itself, never what a link points to.
    auto const status = std::filesystem::symlink_status(entry, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return {};
        return Error(error.message(), error.value());
    }
    if (std::filesystem::is_symlink(status)) {
        // False without an error means the link was already gone, which counts as done.
        if (!std::filesystem::remove(entry, error) && error)
            return Error(error.message(), error.value());
        return {};
    }
    // A plain file of that name is left in place and reported as success.
    if (!std::filesystem::is_directory(status))
        return {};
    // remove_all deletes links inside as links and never walks through them.
    if (std::filesystem::remove_all(entry, error) == static_cast<std::uintmax_t>(-1) || error)
        return Error(error.message(), error.value());
    return {};
}

}
