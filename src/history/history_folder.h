#pragma once

// The file-level steps the history store shares between saving, loading, listing
// and pruning: which folder entries count as fight files, one pass over the folder
// that gives each such entry's size and last-write time, and reading a fight file
// back into its record. Pure of the store's state; any thread.

#include "base/result.h"
#include "combat/records/fight_record.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ky::history::fight_history {

// A fight file is refused above this size, so that a stray huge file in the folder
// cannot exhaust memory; a real fight file is well under a megabyte.
inline constexpr std::uint64_t MAX_FIGHT_FILE_BYTES = 64ull * 1024 * 1024;

// True when the text after the name's last '.' is exactly "json"; a name whose only
// '.' is its first character has no extension.
bool has_json_extension(std::string_view name);

// One folder entry whose extension is "json", as one status call reports it.
struct FolderEntry {
    std::string name; // the entry's name, ".json" included
    std::uint64_t size { 0 };
    std::filesystem::file_time_type modified;
    std::int64_t modified_ms { 0 }; // whole Unix ms; 0 before the epoch
};

// The folder's entries with the "json" extension, in the order the folder lists
// them; of any kind (a folder named x.json is one). An entry whose status cannot be
// had is passed over; a folder that cannot be listed gives none.
std::vector<FolderEntry> json_entries(std::filesystem::path const& folder);

// The whole file as UTF-8 text. Errors: "Read error: {}" when the file is missing,
// not a regular file, larger than MAX_FIGHT_FILE_BYTES, unreadable or not UTF-8.
// Never blocks on a pipe planted under the name.
Result<std::string> read_fight_text(std::filesystem::path const& file);

// One fight record from the text of a fight file; only white space may follow it.
// Error: "Parse error: {}" with the reader's text.
Result<combat::FightRecord> parse_fight_text(std::string_view text);

// read_fight_text, then parse_fight_text.
Result<combat::FightRecord> read_fight_file(std::filesystem::path const& file);

}
