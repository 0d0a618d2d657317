#pragma once

#include "app/commands/command.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The pages' disk cache of skill icons: one small file per icon in the folder
// "icon_cache" of the application-data folder, named by the page's key, holding
// the page's text (the icon's PNG bytes as base64) unchanged. The core never
// lists, expires or deletes entries, and never replaces one: an entry once
// written keeps its first content.
namespace ky::app::commands {

// `read_cached_icon` {key}: the entry's text as a JSON string, or null when the
// key is no valid file name, there is no entry, or it cannot be read as UTF-8.
void read_cached_icon(Call& call);
// `write_cached_icon` {key, data}: stores the entry when none exists; null.
void write_cached_icon(Call& call);

// The commands' job bodies over an application-data folder, for the pool's
// icon gate, which runs one of them at a time. Keys are checked by the
// commands, not here. Any thread; blocks for disk I/O.

// The entry's text; none when it is missing, is not a regular file (a link, a
// folder, a pipe), cannot be read or is not valid UTF-8. Creates nothing.
std::optional<std::string> read_icon_cache_entry(std::filesystem::path const& app_data_dir, std::string_view key);

// Writes `data` as the entry when nothing exists under its name yet, creating
// the cache folder as needed, through a temporary file and a rename so that a
// crash never leaves a partial entry. Failures are dropped: the page treats a
// missing entry as a cache miss and fetches the icon again.
void write_icon_cache_entry(std::filesystem::path const& app_data_dir, std::string_view key, std::string_view data);

}
