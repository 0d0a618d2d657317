#pragma once

// entry_ledger.json, kept in the application's folder beside the saved fights:
// the entry ledger's record of the dungeon entry the player is in, so that a
// restarted meter gets its dungeon back. The store keeps the ledger; this
// module reads the file at setup, hands a usable record to the store, and
// writes or deletes the file on each pass of the "entry-ledger" thread.

#include "base/result.h"
#include "combat/store/ledger/entry_ledger.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ky::combat {
class DataStorage;
}

namespace ky::history {

// A file whose map load is older than this at setup is deleted unread.
inline constexpr std::int64_t ENTRY_LEDGER_MAX_AGE_MS = 9'000'000;
// A larger file is no ledger this program wrote: deleted unread.
inline constexpr std::uintmax_t ENTRY_LEDGER_MAX_FILE_BYTES = 8 * 1024 * 1024;

// Writes the record as compact JSON through the atomic write, or deletes the
// file when there is none (a failed deletion is ignored, and counts as done).
// Logs nothing: the caller reports a failed write. Any thread; blocks for disk
// I/O.
[[nodiscard]] Result<void> write_entry_ledger(std::filesystem::path const& path, std::optional<combat::EntryLedger::Saved> const& record);

// The record of the file when it can be used at `now`. A file that cannot be
// opened, or is no regular file, gives nothing and stays. A regular file larger
// than ENTRY_LEDGER_MAX_FILE_BYTES, one that does not parse, and one whose map
// load is more than ENTRY_LEDGER_MAX_AGE_MS older than `now` is deleted and
// gives nothing. Of more than LedgerEntry::MAX_SPAWNS spawns the newest are
// kept. Logs nothing. Any thread; blocks for disk I/O.
std::optional<combat::EntryLedger::Saved> read_entry_ledger(std::filesystem::path const& path, std::int64_t now);

// Reads the file at setup, on the wall clock, and gives a usable record to the
// store, which keeps it pending until the local player is identified (INFO
// "entry ledger: read back for map {}, entity {}"); a bad or stale file is
// deleted. Setup's thread, before capture starts.
void load_entry_ledger(combat::DataStorage& store, std::filesystem::path const& path);

// One pass of the thread "entry-ledger": takes the store's snapshot for the
// identified player (confirming a pending record first) and writes or deletes
// the file. A failed write is tried again by the next pass; the first failure
// in a row is a WARN "entry ledger: not written: {}", the repeats DEBUG.
// Blocks for disk I/O with no store lock held. Any thread.
void save_entry_ledger(combat::DataStorage& store, std::filesystem::path const& path);

}
