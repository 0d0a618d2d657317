/*
 * Keeps a compressed slice and a small JSON record per fight in the slices folder, and maps
 * between fight ids and file names in both directions. From id to path, an id the history's rule
 * refuses gives no path, and the calls built on that do nothing or return defaults. From file name
 * to id, the folder scans apply the same rule before they use the id. Plain reads take no lock and
 * count on files being replaced whole, while update_state guards its read, change and write with a
 * lock kept per path.
 */
#include "share/share_state.h"

#include "atomic_file/atomic_file.h"
#include "history/fight_id.h"
#include "history/history_folder.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace ky::share {

namespace {

// Both public path functions go through here, so neither can form a path from an unchecked id.
std::optional<std::filesystem::path> file_in_slices(std::filesystem::path const& app_data_dir, std::string_view fight_id, std::string_view suffix)
{
    if (!history::fight_history::is_valid_fight_id(fight_id))
        return std::nullopt;
    std::string name(fight_id);
    name += suffix;
    return app_data_dir / SLICES_FOLDER / name;
}

// The fight id a slices-folder file name stands for, and whether it names the slice.
struct NamedFile {
    std::string id;
    bool slice { false };
};

// Only the suffix is judged: "7.kyes.gz" gives id "7" and slice true, "7.json" gives "7" and
// false. A bare ".json" gives an empty id, so callers check the id before using it.
std::optional<NamedFile> fight_of(std::string const& name)
{
    if (name.ends_with(SLICE_SUFFIX))
        return NamedFile { name.substr(0, name.size() - SLICE_SUFFIX.size()), true };
    if (name.size() >= 5 && name.ends_with(STATE_SUFFIX))
        return NamedFile { name.substr(0, name.size() - STATE_SUFFIX.size()), false };
    return std::nullopt;
}

// The file name as text; bytes that are not UTF-8 are replaced.
std::string name_text(std::filesystem::directory_entry const& entry) { return to_valid_utf8(entry.path().filename().native()); }

// The state files' locks by path. An entry lives while someone holds its lock.
class StateLocks {
public:
    std::shared_ptr<std::mutex> lock_for(std::string const& path)
    {
        std::lock_guard guard(m_mutex);
        // Dropping dead entries on each call keeps the map from growing with every fight ever
        // updated.
        std::erase_if(m_locks, [](auto const& entry) { return entry.second.expired(); });
        if (auto found = m_locks.find(path); found != m_locks.end()) {
            // The last holder can let go without taking m_mutex, so an entry that survived the
            // sweep above may have died since. It is then replaced below.
            if (auto alive = found->second.lock())
                return alive;
        }
        auto made = std::make_shared<std::mutex>();
        m_locks[path] = made;
        return made;
    }

    static StateLocks& the()
    {
        // Never destroyed, so an update still running while the process exits finds a live lock
        // table.
        static StateLocks* locks = new StateLocks();
        return *locks;
    }

private:
    std::mutex m_mutex; // guards m_locks
    // Weak pointers, so the map itself keeps no mutex alive; the callers' shared pointers do.
    std::map<std::string, std::weak_ptr<std::mutex>> m_locks;
};

}

std::optional<std::filesystem::path> slice_path(std::filesystem::path const& app_data_dir, std::string_view fight_id)
{
    return file_in_slices(app_data_dir, fight_id, SLICE_SUFFIX);
}

std::optional<std::filesystem::path> state_path(std::filesystem::path const& app_data_dir, std::string_view fight_id)
{
    return file_in_slices(app_data_dir, fight_id, STATE_SUFFIX);
}

ShareState parse_state(std::string_view text)
{
    auto parsed = json::parse_text(text);
    if (!parsed || parsed->kind() != json::Value::Kind::Object)
        return {};
    ShareState state;
    // On failure a fresh default is returned rather than `state`, which the read may have partly
    // filled.
    if (!json::Codec<ShareState>::read(*parsed, state))
        return {};
    return state;
}

std::string state_text(ShareState const& state) { return json::to_text(state); }

ShareState read_state(std::filesystem::path const& app_data_dir, std::string_view fight_id)
{
    auto path = state_path(app_data_dir, fight_id);
    if (!path)
        return {};
    auto text = history::fight_history::read_fight_text(*path);
    if (!text)
        return {};
    return parse_state(*text);
}

// Takes no lock itself. A change based on an earlier read belongs in update_state, or an update
// made in between would be lost.
void write_state(std::filesystem::path const& app_data_dir, std::string_view fight_id, ShareState const& state)
{
    if (auto path = state_path(app_data_dir, fight_id))
        (void)atomic_file::write_atomic(*path, state_text(state));
}

// The lock spans read, change and write: two updates that each add 1 to auto_attempts 2 end at 4,
// where unguarded ones could both read 2 and write 3. `change` runs under that lock, which is not
// recursive, so it must not update the same fight again. A missing or invalid record reaches
// `change` as the default one.
void update_state(std::filesystem::path const& app_data_dir, std::string_view fight_id, std::function<void(ShareState&)> const& change)
{
    auto path = state_path(app_data_dir, fight_id);
    if (!path)
        return;
    // Declared before the guard so that it is destroyed after it: the mutex must outlive its
    // unlocking.
    auto lock = StateLocks::the().lock_for(path->string());
    std::lock_guard guard(*lock);
    ShareState state = read_state(app_data_dir, fight_id);
    change(state);
    write_state(app_data_dir, fight_id, state);
}

void delete_fight_files(std::filesystem::path const& app_data_dir, std::string_view fight_id)
{
    // unlink, not remove: a folder under a file's name is not this code's to take.
    if (auto path = slice_path(app_data_dir, fight_id))
        (void)::unlink(path->c_str());
    if (auto path = state_path(app_data_dir, fight_id))
        (void)::unlink(path->c_str());
}

void prune_orphan_slices(std::filesystem::path const& app_data_dir)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(app_data_dir / SLICES_FOLDER, error);
    if (error)
        return;
    std::filesystem::path const history_dir = app_data_dir / "history";
    for (auto const& entry : entries) {
        std::error_code kind_error;
        // is_regular_file follows links, so a link to a plain file needs the second test. Each
        // call resets kind_error, hence a check after each.
        if (!entry.is_regular_file(kind_error) || kind_error || entry.is_symlink(kind_error) || kind_error)
            continue;
        auto named = fight_of(name_text(entry));
        if (!named || !history::fight_history::is_valid_fight_id(named->id))
            continue;
        // Only a fight file known to be absent lets its slices go: a history
        // folder that cannot be asked (not a folder, no permission) keeps them.
        struct stat status { };
        std::filesystem::path const fight_file = history_dir / (named->id + ".json");
        // errno means something only once stat has failed, so the order of the two tests matters.
        if (::stat(fight_file.c_str(), &status) != 0 && errno == ENOENT)
            (void)::unlink(entry.path().c_str());
    }
}

std::map<std::string, ShareStatus> collect_status(std::filesystem::path const& app_data_dir)
{
    std::map<std::string, ShareStatus> statuses;
    std::error_code error;
    std::filesystem::directory_iterator entries(app_data_dir / SLICES_FOLDER, error);
    if (error)
        return statuses;
    for (auto const& entry : entries) {
        auto named = fight_of(name_text(entry));
        if (!named || !history::fight_history::is_valid_fight_id(named->id))
            continue;
        // The first file seen for a fight creates its entry and the other fills in the rest, so
        // the folder's listing order does not matter. A fight with only a state file keeps
        // has_slice false.
        ShareStatus& status = statuses[named->id];
        if (named->slice)
            status.has_slice = true;
        else
            status.url = read_state(app_data_dir, named->id).url;
    }
    return statuses;
}

}
