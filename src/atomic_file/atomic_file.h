#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ky::atomic_file {

// Replaces the whole content of `target` so that a reader, or a crash at any
// moment, sees the complete old or the complete new content. The bytes go to a
// temporary file beside the target (created exclusively, never through a link),
// which is flushed to disk, given the old file's mode and owner, and renamed
// over the target; the folder is flushed after the rename.
//
// A target that is a link, a folder or another non-regular file is refused with
// "target is not a regular file", a target without any write permission with
// "target is read-only"; both before any temporary file exists. On every failure
// the target is untouched, no temporary file is left behind, and
// "Could not atomically write {}: {}" has been logged at WARN. Any thread; may
// block for disk I/O and up to 500 ms of rename retries.
Result<void> write_atomic(std::filesystem::path const& target, std::span<const std::uint8_t> bytes);
Result<void> write_atomic(std::filesystem::path const& target, std::string_view text);

// As write_atomic, for the file `name` (one name, no "/") inside the folder
// held open as the descriptor `folder` (O_PATH will do): every step is taken
// relative to the descriptor, so a folder renamed or swapped for a link
// meanwhile is never followed. `shown` names the folder in log lines.
Result<void> write_atomic_at(int folder, std::filesystem::path const& shown, std::string_view name, std::string_view text);

// As write_atomic, without the WARN line: for a caller that retries and reports
// a failure itself.
Result<void> write_atomic_quiet(std::filesystem::path const& target, std::string_view text);

// The temporary file name for a target name, a process id and a counter value:
// "settings.json.4312.0.tmp".
std::string temporary_name(std::string_view target_name, long process_id, std::uint64_t counter);

// Whether a rename that failed with this errno value is worth trying again.
bool is_transient_rename_error(int error_code);

}
