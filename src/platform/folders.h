#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace ky::platform {

// The application's name under the user's data folder.
inline constexpr char const APP_IDENTIFIER[] = "com.solvey.dpsmeter";

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share. Nothing when neither that nor HOME is known.
std::optional<std::filesystem::path> user_data_folder();

// The application-data folder (user data folder / com.solvey.dpsmeter).
Result<std::filesystem::path> app_data_folder();

// Creates the application-data folder, and any missing parents, readable by the
// user alone (0700); an existing folder is narrowed to 0700.
Result<void> create_app_data_folder(std::filesystem::path const& folder);

// The older application's settings file (user data folder / Pelmora / settings.properties).
std::optional<std::filesystem::path> older_settings_file();

// The program's resource folders, in the order they are searched: the folder of
// the executable, then its installed share folder (<exe>/../share/<program>).
// Empty when the executable's path cannot be read.
std::vector<std::filesystem::path> resource_folders();

}
