#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A plugin's own key-value storage: one file per key,
// <app data>/plugin-data/<plugin id>/<key>.json, holding the value's text
// exactly as the page sent it. File names are lower-cased, so keys that differ
// only in letter case share one file. Every step is taken beneath descriptors
// of plugin-data and of the plugin's folder, opened without following links:
// a folder that is a link or a file is refused, never followed, and a folder
// swapped for a link halfway cannot lead a write elsewhere.
//
// Any thread; no lock. The limits are tested against the folder as it was
// listed, so two writes racing from one plugin are each tested alone; each
// write on its own replaces its file atomically.
namespace ky::plugins {

// A value holds at most this many bytes.
inline constexpr std::size_t STORAGE_VALUE_CAP = 1'048'576;
// A new key is refused once the folder holds this many entries.
inline constexpr std::size_t STORAGE_KEY_LIMIT = 256;
// The new value and every other file of the folder together, in bytes.
inline constexpr std::uint64_t STORAGE_TOTAL_CAP = 33'554'432;
// A key is 1 to this many ASCII letters, digits, '-' and '_'.
inline constexpr std::size_t STORAGE_KEY_LENGTH = 64;

// The file name of `key`: the key in lower case followed by ".json". Fails
// with "storage keys are letters, digits, '-' and '_'" for any other key.
Result<std::string> storage_file_name(std::string_view key);

// The text stored under `key` for plugin `plugin_id`; none when there is none.
// A key that breaks the rule, no application-data folder and a missing file
// or folder are simply none. Any other failure (a folder that is a link or a
// file, an unreadable file, content that is not UTF-8 or larger than a value
// may be) is logged at WARN and reads as none too.
std::optional<std::string> storage_get(std::optional<std::filesystem::path> const& app_data_dir, std::string_view plugin_id, std::string_view key);

// Stores `value` under `key`, or deletes the key's file when the value is
// exactly "null" (a key without a file is no error, and nothing is created).
// Tested in this order: "value larger than 1 MB", the key's rule, "no app
// state" without an application-data folder; then, before a value is written,
// "at most 256 storage keys" for a new key in a folder of 256 entries or more
// (of any kind) and "plugin storage full (32 MB at most)" when the value and
// the folder's other files exceed the total. File system failures give the
// system's text. A refused or failed write leaves the old value as it was.
Result<void> storage_set(std::optional<std::filesystem::path> const& app_data_dir, std::string_view plugin_id, std::string_view key, std::string_view value);

}
