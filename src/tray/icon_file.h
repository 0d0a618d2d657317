#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// The tray icon's image as a file: tray hosts read the icon by its path, so the
// program's icon is written once into a folder only this user can read.
namespace ky::tray {

// The folder for the icon: <runtime>/com.solvey.dpsmeter when `runtime_dir`
// ($XDG_RUNTIME_DIR) is an absolute path to a folder, else `fallback` (a
// folder of the program's own). The folder is created readable by the user
// alone (0700); an existing one must be a real folder (not a link) of this
// user and is narrowed to 0700, else "{} is not a private folder of this
// user". Any thread; touches the file system.
Result<std::filesystem::path> icon_folder(std::optional<std::string_view> runtime_dir, std::filesystem::path const& fallback);

// Writes the PNG image as <folder>/<id>.png, replacing an older copy
// atomically, and answers its path. Any thread; writes to disk.
Result<std::filesystem::path> write_icon(std::filesystem::path const& folder, std::string_view id, std::span<std::uint8_t const> png);

}
