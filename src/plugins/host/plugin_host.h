#pragma once

#include "base/result.h"
#include "base/rw_lock.h"
#include "plugins/decoders/event_queue.h"
#include "plugins/host/plugin_folder.h"
#include "plugins/host/plugin_rows.h"
#include "plugins/host/replay_buffers.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ky::config {
class Settings;
}

namespace ky::combat {
class DataStorage;
}

namespace ky::plugins {

// What the host is handed by the program that owns it.
struct HostServices {
    std::shared_ptr<config::Settings> settings; // never null
    std::filesystem::path app_data_dir; // holds the folder "plugins"
    // The combat store, for the decoders' test of the local player; null runs the
    // decoders without one.
    std::shared_ptr<combat::DataStorage> storage;
    // Rebuilds the plugin hotkeys from the plugins just loaded; called by every load.
    std::function<void()> sync_hotkeys;
    // Starts the thread "plugin-events"; called by the first load only.
    std::function<void()> start_feed;
    // A plugin was turned off: what it asked of the desktop (the frame-rate
    // watch) ends.
    std::function<void(std::string const&)> turned_off;
};

// The plugins the user turned off, shared with the message hook, which reads
// it on the capture thread.
struct TurnedOffSet {
    mutable RwLock lock; // guards ids
    std::set<std::string> ids; // guarded by lock
};

// The plugin host: the plugins that loaded, the developer folders that did not,
// the plugins turned off, the pending events, and the loader that fills them.
// One per process, shared by the program's state registry, the message hook and
// the commands; never replaced. Any thread.
//
// Locks: a load holds m_load_mutex throughout and takes the others one at a
// time; readers take one lock at a time, only to copy or test. Order where two
// meet: m_load_mutex, then the turned-off set, then m_loaded_lock, then
// m_failed_lock.
class PluginHost {
public:
    explicit PluginHost(HostServices services);

    // This run of the meter: the wall-clock time of the host's construction in
    // Unix milliseconds, empty before 1970.
    std::string const& run_id() const { return m_run_id; }

    // Reads every plugin folder again and replaces the lists, the turned-off set
    // and the message hook with what it finds. Loads run one at a time, so the
    // last load's lists and hook are the ones that stay. Reads the disk; never
    // on the UI thread.
    void load_all();

    // The loaded plugins in load order; the list is never changed, a load
    // replaces it.
    std::shared_ptr<std::vector<LoadedPlugin> const> loaded() const;

    // The folder the loaded plugin `id` is served from; none when no such plugin
    // is loaded.
    std::optional<std::filesystem::path> folder_of(std::string_view id) const;

    // The plugin list: the loaded plugins, then the developer folders that failed.
    std::vector<PluginRow> rows() const;

    // The loaded plugins that are not turned off, in load order, chosen in one look
    // under the turned-off set's lock and, inside it, the list's. The pointers
    // point into `list`, which they keep alive and which never changes.
    struct EnabledPlugins {
        std::shared_ptr<std::vector<LoadedPlugin> const> list;
        std::vector<LoadedPlugin const*> plugins;
    };
    EnabledPlugins enabled_plugins() const;

    // The ids of the loaded plugins that are not turned off and hold `permission`.
    std::vector<std::string> ids_with_permission(std::string_view permission) const;

    // Nothing when plugin `id` is loaded and holds `permission` (turned off or
    // not); else "the plugin lacks the {} permission".
    Result<void> require_permission(std::string_view id, std::string_view permission) const;

    bool turned_off(std::string_view id) const;

    // Turns plugin `id` off or on: kept in dpsMeter.pluginsDisabled, the set
    // follows; an id turned off loses its pending events and its kept replay.
    // Then the hotkeys are rebuilt.
    void set_disabled(std::string const& id, bool disabled);

    // Developer mode: dpsMeter.pluginDevMode is exactly "true".
    bool dev_mode() const;

    // A settings key holding a JSON array of plugin ids; its default when the key
    // is missing or holds anything else.
    std::vector<std::string> setting_list(std::string const& key) const;

    config::Settings& settings() const { return *m_services.settings; }
    std::filesystem::path plugins_folder() const { return m_services.app_data_dir / "plugins"; }
    std::shared_ptr<EventQueue> const& queue() const { return m_queue; }
    // The numbered events kept for the pages, and the run's numbering.
    ReplayBuffers& replay_buffers() const { return *m_replay; }
    bool feed_started() const { return m_feed_started.load(); }
    // The feed's thread did not start: the next load tries again.
    void feed_not_started() { m_feed_started.store(false); }

private:
    struct LoadResult {
        std::vector<LoadedPlugin> loaded;
        std::vector<PluginRow> failed;
    };

    LoadResult read_folders() const;
    void load_developer_folders(LoadResult& result) const;
    void load_installed_folders(LoadResult& result) const;
    void install_hook(std::vector<LoadedPlugin> const& loaded) const;

    HostServices m_services;
    std::string m_run_id;

    std::mutex m_load_mutex; // held by a whole load, so loads never interleave

    mutable RwLock m_loaded_lock; // guards m_loaded
    std::shared_ptr<std::vector<LoadedPlugin> const> m_loaded; // guarded by m_loaded_lock
    mutable RwLock m_failed_lock; // guards m_failed
    std::vector<PluginRow> m_failed; // guarded by m_failed_lock
    // Shared with the message hook of every load.
    std::shared_ptr<TurnedOffSet> m_turned_off;
    // Shared with the message hook and the event feed.
    std::shared_ptr<EventQueue> m_queue;
    std::unique_ptr<ReplayBuffers> m_replay; // never null; locks of its own
    std::atomic<bool> m_feed_started { false };
};

}
