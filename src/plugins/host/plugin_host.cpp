/*
 * Keeps the current plugins and turns the folders on disk into running state. load_all gathers
 * developer and installed folders into a LoadResult, publishes the lists and the turned-off set,
 * then calls the hotkey and feed callbacks and installs the decoder hook. Readers copy the list
 * pointer or filter the list against the turned-off set, which set_disabled changes between loads.
 * The hook shares that set and the event queue with the host, so set_disabled installs no new
 * hook.
 */
#include "plugins/host/plugin_host.h"

#include "base/clock.h"
#include "combat/store/data_storage.h"
#include "combat/store/identity_read.h"
#include "config/settings.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "plugins/decoders/decoder_hook.h"
#include "plugins/host/plugin_list.h"
#include "json/json.h"

#include <algorithm>
#include <fmt/format.h>
#include <shared_mutex>
#include <utility>

namespace ky::plugins {

namespace {

std::string run_id_of_now()
{
    // The clock reads 0 before 1970.
    auto now = unix_time_ms();
    return now == 0 ? std::string() : fmt::format("{}", now);
}

bool holds_id(std::vector<LoadedPlugin> const& loaded, std::string const& id)
{
    return std::ranges::any_of(loaded, [&](LoadedPlugin const& plugin) { return plugin.manifest.id == id; });
}

}

// The shared objects exist from the start, so readers before the first load find an empty list
// rather than null.
PluginHost::PluginHost(HostServices services)
    : m_services(std::move(services))
    , m_run_id(run_id_of_now())
    , m_loaded(std::make_shared<std::vector<LoadedPlugin> const>())
    , m_turned_off(std::make_shared<TurnedOffSet>())
    , m_queue(std::make_shared<EventQueue>())
    , m_replay(std::make_unique<ReplayBuffers>())
{
}

bool PluginHost::dev_mode() const { return m_services.settings->get(settings_keys::PLUGIN_DEV_MODE) == "true"; }

std::vector<std::string> PluginHost::setting_list(std::string const& key) const { return plugins::setting_list(*m_services.settings, key); }

void PluginHost::load_developer_folders(LoadResult& result) const
{
    for (auto const& text : setting_list(settings_keys::DEV_PLUGINS)) {
        std::filesystem::path folder(text);
        auto plugin = read_plugin_folder(folder);
        if (!plugin) {
            result.failed.push_back(PluginRow::failed_folder(folder, plugin.error().message()));
            continue;
        }
        // The first folder with an id wins. The later one has a readable manifest, so its row is
        // built from the plugin and the error text is added.
        if (holds_id(result.loaded, plugin->manifest.id)) {
            auto row = PluginRow::from_plugin(*plugin);
            row.error = fmt::format("another folder already loads {}", debug_quoted(plugin->manifest.id));
            result.failed.push_back(std::move(row));
            continue;
        }
        result.loaded.push_back(std::move(*plugin));
    }
}

// Must run after the developer folders, since an id already in result.loaded keeps the installed
// copy out. Failures here are logged and do not become rows.
void PluginHost::load_installed_folders(LoadResult& result) const
{
    for (auto const& folder : installed_folders(plugins_folder())) {
        auto plugin = read_plugin_folder(folder);
        if (!plugin) {
            KY_WARN("Plugins: installed {} does not load: {}", folder.string(), plugin.error().message());
            continue;
        }
        auto const& id = plugin->manifest.id;
        auto earlier = std::ranges::find_if(result.loaded, [&](LoadedPlugin const& loaded) { return loaded.manifest.id == id; });
        // `reviewed` tells the two cases apart: it is set only at the end of this loop, so an
        // earlier plugin without it came from a developer folder.
        if (earlier != result.loaded.end()) {
            // A developer copy stands in for the installed one on purpose; two
            // installed folders with one id are a conflict the user must see.
            if (earlier->reviewed)
                KY_WARN("Plugins: installed {} does not load: another folder already loads {}", folder.string(), debug_quoted(id));
            else
                KY_INFO("Plugins: {} runs from its developer folder, not the installed copy", id);
            continue;
        }
        plugin->reviewed = true;
        result.loaded.push_back(std::move(*plugin));
    }
}

PluginHost::LoadResult PluginHost::read_folders() const
{
    LoadResult result;
    bool const developer = dev_mode();
    if (developer)
        load_developer_folders(result);
    load_installed_folders(result);
    KY_INFO("Plugins: {} loaded (developer mode {})", result.loaded.size(), developer ? "on" : "off");
    return result;
}

void PluginHost::install_hook(std::vector<LoadedPlugin> const& loaded) const
{
    DecoderHookSources sources;
    for (auto const& plugin : loaded) {
        if (plugin.decoders.empty())
            continue;
        sources.plugins.push_back(PluginDecoders {
            .id = plugin.manifest.id,
            .holds_character = plugin.manifest.has_permission("events:character"),
            .decoders = plugin.decoders,
        });
    }
    // Captures the shared set, not the host, and returns a copy, so the lock is not held while the
    // caller works through the ids.
    sources.turned_off_ids = [turned_off = m_turned_off] {
        std::shared_lock lock(turned_off->lock);
        return std::vector<std::string>(turned_off->ids.begin(), turned_off->ids.end());
    };
    sources.local_entity = [storage = m_services.storage]() -> std::optional<std::int64_t> {
        if (!storage)
            return std::nullopt;
        return std::as_const(*storage).identity().local_entity();
    };
    sources.queue = m_queue;
    // Without a decoder the hook is cleared.
    install_decoder_hook(std::move(sources));
}

// m_load_mutex is held to the end, so a callback must not call load_all: std::mutex is not
// recursive. The other locks are released before the callbacks run, which leaves them free to use
// the host's readers.
void PluginHost::load_all()
{
    std::lock_guard load(m_load_mutex);
    auto result = read_folders();
    auto loaded = std::make_shared<std::vector<LoadedPlugin> const>(std::move(result.loaded));
    {
        std::unique_lock lock(m_loaded_lock);
        m_loaded = loaded;
    }
    {
        std::unique_lock lock(m_failed_lock);
        m_failed = std::move(result.failed);
    }
    auto disabled = setting_list(settings_keys::PLUGINS_DISABLED);
    {
        std::unique_lock lock(m_turned_off->lock);
        m_turned_off->ids = std::set<std::string>(disabled.begin(), disabled.end());
    }
    if (m_services.sync_hotkeys)
        m_services.sync_hotkeys();
    // exchange sets the flag before start_feed runs, so a feed_not_started called from within it
    // is not overwritten. The old value is false on the first load and again after such a reset.
    if (!m_feed_started.exchange(true) && m_services.start_feed)
        m_services.start_feed();
    install_hook(*loaded);
}

// Only the pointer is copied under the lock. The caller's copy keeps its list alive after a load
// replaces m_loaded.
std::shared_ptr<std::vector<LoadedPlugin> const> PluginHost::loaded() const
{
    std::shared_lock lock(m_loaded_lock);
    return m_loaded;
}

std::optional<std::filesystem::path> PluginHost::folder_of(std::string_view id) const
{
    auto plugins = loaded();
    auto found = std::ranges::find_if(*plugins, [&](LoadedPlugin const& plugin) { return plugin.manifest.id == id; });
    if (found == plugins->end())
        return std::nullopt;
    return found->folder;
}

std::vector<PluginRow> PluginHost::rows() const
{
    std::vector<PluginRow> rows;
    for (auto const& plugin : *loaded())
        rows.push_back(PluginRow::from_plugin(plugin));
    std::shared_lock lock(m_failed_lock);
    rows.insert(rows.end(), m_failed.begin(), m_failed.end());
    return rows;
}

bool PluginHost::turned_off(std::string_view id) const
{
    std::shared_lock lock(m_turned_off->lock);
    return m_turned_off->ids.contains(std::string(id));
}

// The list pointer is copied under the same lock as the filtering, so the raw pointers point into
// that very list; keep the struct while using them. With a, b and c loaded and b turned off,
// `plugins` holds a and c.
PluginHost::EnabledPlugins PluginHost::enabled_plugins() const
{
    EnabledPlugins enabled;
    std::shared_lock off(m_turned_off->lock);
    std::shared_lock list(m_loaded_lock);
    enabled.list = m_loaded;
    for (auto const& plugin : *m_loaded) {
        if (!m_turned_off->ids.contains(plugin.manifest.id))
            enabled.plugins.push_back(&plugin);
    }
    return enabled;
}

std::vector<std::string> PluginHost::ids_with_permission(std::string_view permission) const
{
    std::shared_lock off(m_turned_off->lock);
    std::shared_lock list(m_loaded_lock);
    std::vector<std::string> ids;
    for (auto const& plugin : *m_loaded) {
        if (!m_turned_off->ids.contains(plugin.manifest.id) && plugin.manifest.has_permission(permission))
            ids.push_back(plugin.manifest.id);
    }
    return ids;
}

// An id that is not loaded gets the same refusal as one without the permission.
Result<void> PluginHost::require_permission(std::string_view id, std::string_view permission) const
{
    auto plugins = loaded();
    bool allowed = std::ranges::any_of(*plugins, [&](LoadedPlugin const& plugin) { return plugin.manifest.id == id && plugin.manifest.has_permission(permission); });
    if (!allowed)
        return Error(fmt::format("the plugin lacks the {} permission", debug_quoted(permission)));
    return {};
}

void PluginHost::set_disabled(std::string const& id, bool disabled)
{
    // Stored first, so that a load starting after this reads the new choice from the settings.
    record_disabled(*m_services.settings, id, disabled);
    {
        std::unique_lock lock(m_turned_off->lock);
        if (disabled)
            m_turned_off->ids.insert(id);
        else
            m_turned_off->ids.erase(id);
    }
    // Dropped after the id has joined the set; the other way round, a plugin still counted as on
    // could queue events after the drop. Turning a plugin on restores nothing that was dropped.
    if (disabled) {
        m_queue->drop_plugin(id);
        m_replay->drop(id);
        if (m_services.turned_off)
            m_services.turned_off(id);
    }
    if (m_services.sync_hotkeys)
        m_services.sync_hotkeys();
}

}
