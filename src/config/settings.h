#pragma once

#include "base/executor.h"
#include "base/result.h"
#include "config/settings_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace ky::config {

// The user's preferences: one flat map from dotted keys to string values, kept
// for the whole process and saved as settings.json in the background. The store
// never interprets a value. Any thread may call any operation.
//
// Locks: the save lock is always taken before the map lock (read side only);
// the map lock is never held while waiting for the save lock or for disk I/O.
class Settings : public std::enable_shared_from_this<Settings> {
public:
    // Reads settings.json from `app_data_folder`; an unreadable or malformed file
    // gives an empty map (a file that could not be taken whole is first copied to
    // settings.json.bad). An empty map is filled once from `older_settings_file`.
    // When settings.json does not exist yet it is written before load returns.
    // Background saves run on `executor`, which must outlive the store. Never fails.
    static std::shared_ptr<Settings> load(std::filesystem::path const& app_data_folder, Executor& executor,
        std::optional<std::filesystem::path> const& older_settings_file);

    std::optional<std::string> get(std::string const& key) const;

    // Stores the value; true when the map changed. Schedules a save either way.
    bool set(std::string const& key, std::string const& value);

    // Stores the value only when the key has none yet; true when it stored it.
    bool set_if_missing(std::string const& key, std::string const& value);

    // Removes the key; true when it was there.
    bool remove(std::string const& key);

    SettingsMap all() const;

    // Removes every entry; the generation rises only when something was removed.
    void clear();

    // Starts at most one background save when there are unsaved changes; returns at once.
    void schedule_save();

    // Writes the map when it has unsaved changes; returns the generation it looked at.
    Result<std::uint64_t> save_now();

    // Saves until nothing is left unsaved; returns the first error.
    Result<void> flush();

    std::filesystem::path const& path() const { return m_path; }
    std::uint64_t generation() const;

private:
    Settings(std::filesystem::path path, Executor& executor);

    void save_task();

    std::filesystem::path const m_path;
    Executor& m_executor;

    // Guards the map and the generation.
    mutable std::shared_mutex m_lock;
    SettingsMap m_map; // guarded by m_lock
    std::uint64_t m_generation { 0 }; // guarded by m_lock

    // Serialises whole saves.
    std::mutex m_save_lock;
    // Written only by save_now under m_save_lock; read anywhere.
    std::atomic<std::uint64_t> m_saved_generation { 0 };
    std::atomic<bool> m_save_pending { false };
    // Set when a settings.json that could not be read whole also could not be
    // copied aside; saves are then refused so that its content is not lost.
    std::atomic<bool> m_protect_unreadable_file { false };
};

}
