/*
 * Keeps string settings in memory and writes them to disk through a background executor. Each real
 * change raises a generation number, and a save records the generation of the snapshot it wrote;
 * the two differ exactly while something is unsaved. Changes go through schedule_save, which posts
 * save_task, which calls save_now; flush calls save_now directly and repeats until it has caught
 * up. Loading reads the file, falls back to the older application's settings when the result is
 * empty, and creates the file if it is absent.
 */
#include "config/settings.h"

#include "atomic_file/atomic_file.h"
#include "base/text.h"
#include "logging/log.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ky::config {

namespace {

// The older application whose settings are taken over once.
constexpr char const OLDER_APPLICATION[] = "Pelmora";

Result<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Error::from_errno(errno, "Could not open " + path.string());
    std::ostringstream contents;
    // An empty file sets the fail bit on contents, not on stream, so it yields an empty string
    // instead of an error.
    contents << stream.rdbuf();
    if (stream.bad())
        return Error("Could not read " + path.string());
    return contents.str();
}

// Any failure of stat counts as absent, and a directory counts as present.
bool file_exists(std::filesystem::path const& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0;
}

// Migration is optional: a missing, unreadable or non-UTF-8 file just gives an empty map, and
// loading goes on.
SettingsMap migrate(std::optional<std::filesystem::path> const& older_settings_file)
{
    if (!older_settings_file || !file_exists(*older_settings_file))
        return {};
    auto text = read_file(*older_settings_file);
    if (!text || !is_valid_utf8(*text))
        return {};
    return parse_properties(*text);
}

}

Settings::Settings(std::filesystem::path path, Executor& executor)
    : m_path(std::move(path))
    , m_executor(executor)
{
}

std::shared_ptr<Settings> Settings::load(std::filesystem::path const& app_data_folder, Executor& executor,
    std::optional<std::filesystem::path> const& older_settings_file)
{
    // The constructor is private, which rules out make_shared; the object must still be owned by a
    // shared_ptr because schedule_save calls shared_from_this.
    std::shared_ptr<Settings> settings(new Settings(app_data_folder / "settings.json", executor));
    auto const& path = settings->m_path;

    SettingsMap map;
    if (file_exists(path)) {
        auto text = read_file(path);
        if (text) {
            auto parsed = parse_settings_json(*text);
            std::optional<std::string> problem;
            if (!parsed) {
                problem = parsed.error().message();
            } else {
                map = std::move(parsed->map);
                for (auto const& key : parsed->skipped)
                    KY_WARN("Skipped setting {}: its value is not a string", key);
                if (!parsed->skipped.empty())
                    problem = "some values are not strings";
            }
            // Whatever could not be taken over stays on disk beside the file that
            // the next save writes.
            if (problem) {
                auto bad_path = app_data_folder / "settings.json.bad";
                if (atomic_file::write_atomic(bad_path, *text)) {
                    KY_WARN("Could not read all of {} ({}); kept a copy as {}", path.string(), *problem, bad_path.string());
                } else {
                    KY_WARN("Could not read all of {} ({}) nor keep a copy; it will not be replaced", path.string(), *problem);
                    settings->m_protect_unreadable_file = true;
                }
            }
        }
    }

    if (map.empty()) {
        auto migrated = migrate(older_settings_file);
        if (!migrated.empty()) {
            KY_INFO("Migrated {} settings from {}", migrated.size(), OLDER_APPLICATION);
            map = std::move(migrated);
        }
    }

    settings->m_map = std::move(map);
    if (!file_exists(path)) {
        // Both generations start at 0, which means saved. Raising this one makes flush write the
        // file even when the map is empty.
        settings->m_generation = 1;
        // A failed first save is not reported; the next change tries again.
        (void)settings->flush();
    }
    return settings;
}

std::optional<std::string> Settings::get(std::string const& key) const
{
    std::shared_lock lock(m_lock);
    auto found = m_map.find(key);
    if (found == m_map.end())
        return std::nullopt;
    return found->second;
}

bool Settings::set(std::string const& key, std::string const& value)
{
    bool changed = false;
    {
        std::unique_lock lock(m_lock);
        auto found = m_map.find(key);
        // Storing an equal value leaves the generation alone, so it causes no write by itself.
        if (found == m_map.end() || found->second != value) {
            m_map.insert_or_assign(key, value);
            ++m_generation;
            changed = true;
        }
    }
    // Called after the lock is released, since schedule_save takes the same non-recursive lock.
    // Calling it even without a change retries an earlier save that failed.
    schedule_save();
    return changed;
}

bool Settings::set_if_missing(std::string const& key, std::string const& value)
{
    {
        std::unique_lock lock(m_lock);
        if (!m_map.try_emplace(key, value).second)
            return false;
        ++m_generation;
    }
    schedule_save();
    return true;
}

bool Settings::remove(std::string const& key)
{
    {
        std::unique_lock lock(m_lock);
        if (m_map.erase(key) == 0)
            return false;
        ++m_generation;
    }
    schedule_save();
    return true;
}

SettingsMap Settings::all() const
{
    std::shared_lock lock(m_lock);
    return m_map;
}

void Settings::clear()
{
    {
        std::unique_lock lock(m_lock);
        if (!m_map.empty()) {
            m_map.clear();
            ++m_generation;
        }
    }
    schedule_save();
}

std::uint64_t Settings::generation() const
{
    std::shared_lock lock(m_lock);
    return m_generation;
}

void Settings::schedule_save()
{
    {
        std::shared_lock lock(m_lock);
        if (m_generation == m_saved_generation.load())
            return;
    }
    // The exchange lets one caller post the task; others return and rely on the generation check
    // at the end of save_task.
    if (m_save_pending.exchange(true))
        return;
    // The captured shared_ptr keeps the store alive until the task has run.
    m_executor.post([self = shared_from_this()] { self->save_task(); });
}

void Settings::save_task()
{
    auto saved = save_now();
    if (!saved)
        KY_WARN("Could not persist settings: {}", saved.error().message());
    // The flag must be cleared before the generations are compared. In the other order, a change
    // landing between the two steps would see the flag set and be scheduled by nobody.
    m_save_pending.store(false);
    // A change that arrived while this save ran was not scheduled (the flag was
    // set), so schedule it now. A failed save waits for the next change instead.
    if (saved && generation() != *saved)
        schedule_save();
}

Result<std::uint64_t> Settings::save_now()
{
    // Held for the whole save, so a slower save with an older snapshot cannot overwrite a newer
    // one.
    std::lock_guard save_lock(m_save_lock);
    std::uint64_t generation = 0;
    Result<std::string> text = std::string();
    {
        // The generation and the text are taken under one lock so that they match; the disk work
        // happens after its release, without holding up readers or writers.
        std::shared_lock lock(m_lock);
        generation = m_generation;
        if (generation == m_saved_generation.load())
            return generation;
        text = serialize_settings(m_map);
    }
    if (!text)
        return text.error();
    if (m_protect_unreadable_file.load())
        return Error(m_path.string() + " could not be read or copied aside; it is not replaced");
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    if (error)
        return Error("Could not create " + m_path.parent_path().string() + ": " + error.message(), error.value());
    KY_TRY_VOID(atomic_file::write_atomic(m_path, *text));
    // Stores the snapshot's generation, not the current one. If generation 5 was written while a
    // change made it 6, the store still counts as unsaved.
    m_saved_generation.store(generation);
    return generation;
}

Result<void> Settings::flush()
{
    // A change made during a save causes another round, so steady writers can prolong this call.
    for (;;) {
        auto saved = KY_TRY(save_now());
        if (generation() == saved)
            return {};
    }
}

}
