#pragma once

#include "config/settings.h"

#include <filesystem>
#include <optional>

// The folder where screenshots are written: the one the user picked in the
// program's own folder dialog (dpsMeter.screenshotFolderPicked), else the
// default. Pages cannot name a folder: the setting is written only by the
// folder dialog and, once at start, from the older key. Any thread.
namespace ky::app {

// At start: when dpsMeter.screenshotFolderPicked does not exist yet and the
// older key dpsMeter.detailsScreenshotFolder does, stores the older value under
// the new key. The folder is read from the new key only, so values a page writes
// later under the older key never count.
void adopt_older_screenshot_folder(config::Settings& settings);

// Stores the folder the user picked in the program's folder dialog. Nothing
// tells the pages: they keep their own record of it.
void store_chosen_screenshot_folder(config::Settings& settings, std::filesystem::path const& folder);

// The picked folder, when one is stored and not empty.
std::optional<std::filesystem::path> chosen_screenshot_folder(config::Settings const& settings);

// The picked folder, else the default folder (the Pictures folder with the
// program's folder name), else the home folder; never the working folder,
// which may be anywhere. None when none of them is known.
std::optional<std::filesystem::path> screenshot_folder(config::Settings const& settings, std::optional<std::filesystem::path> const& default_folder,
    std::optional<std::filesystem::path> const& home);

}
