#include "history/entry_ledger_file.h"

#include "atomic_file/atomic_file.h"
#include "base/clock.h"
#include "capture/messages/ledger_kinds.h"
#include "combat/store/core/data_storage.h"
#include "combat/store/core/store_records.h"
#include "combat/store/ledger/ledger_write.h"
#include "logging/log.h"
#include "platform/unique_fd.h"
#include "json/json.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ky::json {

// entry_ledger.json: `roster` and `run` may be left out of the object form.
template<>
struct RecordInfo<combat::EntryLedger::Saved> {
    using Saved = combat::EntryLedger::Saved;
    static constexpr std::string_view name = "Saved";
    static constexpr std::tuple fields {
        field<&Saved::local_id>("local_id", Missing::Required),
        field<&Saved::map_id>("map_id", Missing::Required),
        field<&Saved::roster_dungeon>("roster_dungeon", Missing::Required),
        field<&Saved::map_load>("map_load", Missing::Required),
        field<&Saved::roster>("roster", Missing::DefaultInObject),
        field<&Saved::run>("run", Missing::DefaultInObject),
        field<&Saved::spawns>("spawns", Missing::Required),
    };
};

}

namespace ky::history {

namespace {

using combat::EntryLedger;

enum class FileRead : std::uint8_t {
    Read,
    Unreadable, // left alone
    Bad, // to be deleted
};

// Reads a regular file of at most ENTRY_LEDGER_MAX_FILE_BYTES whole. A folder,
// a pipe or a device is unreadable; the opening does not wait for a pipe's
// writer.
FileRead read_whole(std::filesystem::path const& path, std::string& out)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return FileRead::Unreadable;
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return FileRead::Unreadable;
    if (static_cast<std::uintmax_t>(status.st_size) > ENTRY_LEDGER_MAX_FILE_BYTES)
        return FileRead::Bad;
    std::array<char, 64 * 1024> buffer {};
    for (;;) {
        ssize_t const count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count == 0)
            return FileRead::Read;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return FileRead::Unreadable;
        }
        // A file that grew while it was read is held to the same limit.
        if (out.size() + static_cast<std::size_t>(count) > ENTRY_LEDGER_MAX_FILE_BYTES)
            return FileRead::Bad;
        out.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

// The newest MAX_SPAWNS spawns, still oldest first.
void keep_newest_spawns(std::vector<EntryLedger::SavedMessage>& spawns)
{
    if (spawns.size() <= combat::LedgerEntry::MAX_SPAWNS)
        return;
    std::stable_sort(spawns.begin(), spawns.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    spawns.erase(spawns.begin(), spawns.end() - static_cast<std::ptrdiff_t>(combat::LedgerEntry::MAX_SPAWNS));
}

}

Result<void> write_entry_ledger(std::filesystem::path const& path, std::optional<EntryLedger::Saved> const& record)
{
    if (!record) {
        // A file that is already gone is what was asked for.
        (void)::unlink(path.c_str());
        return {};
    }
    return atomic_file::write_atomic_quiet(path, json::to_text(*record));
}

std::optional<EntryLedger::Saved> read_entry_ledger(std::filesystem::path const& path, std::int64_t now)
{
    std::string text;
    FileRead const read = read_whole(path, text);
    if (read == FileRead::Unreadable)
        return std::nullopt;
    if (read == FileRead::Read) {
        if (Result<EntryLedger::Saved> saved = json::read_text<EntryLedger::Saved>(text);
            saved && combat::saturating_sub(now, saved->map_load.first) <= ENTRY_LEDGER_MAX_AGE_MS) {
            keep_newest_spawns(saved->spawns);
            return std::move(*saved);
        }
    }
    (void)::unlink(path.c_str()); // a file that cannot be deleted is read again, and refused again, at the next start
    return std::nullopt;
}

void load_entry_ledger(combat::DataStorage& store, std::filesystem::path const& path)
{
    std::optional<EntryLedger::Saved> saved = read_entry_ledger(path, static_cast<std::int64_t>(ky::unix_time_ms()));
    if (!saved)
        return;
    KY_INFO("entry ledger: read back for map {}, entity {}", saved->map_id, saved->local_id);
    store.ledger().take_record(capture::pending_record(std::move(*saved)));
}

void save_entry_ledger(combat::DataStorage& store, std::filesystem::path const& path)
{
    EntryLedger::Snapshot snapshot = store.ledger().snapshot();
    switch (snapshot.action) {
    case EntryLedger::SnapshotAction::Unchanged:
        return;
    case EntryLedger::SnapshotAction::Remove:
        (void)write_entry_ledger(path, std::nullopt); // a removal cannot fail
        return;
    case EntryLedger::SnapshotAction::Write:
        break;
    }
    Result<void> written = write_entry_ledger(path, snapshot.saved);
    bool const first_failure = store.ledger().note_write(written.has_value());
    if (written)
        return;
    // The next pass writes again; a file that stays unwritable is reported once.
    if (first_failure)
        KY_WARN("entry ledger: not written: {}", written.error().message());
    else
        KY_DEBUG("entry ledger: not written: {}", written.error().message());
}

}
