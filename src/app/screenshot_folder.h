#pragma once

#include "config/settings.h"
#include "config/settings_keys.h"

#include <filesystem>
#include <optional>
#include <string>

// The folder where screenshots are written: the one the user picked in the
// program's own folder dialog (dpsMeter.detailsScreenshotFolder), else the
// default. Pages cannot name a folder: the setting is written by the folder
// dialog, and only once by a page, handing over the folder it kept itself before
// the program kept it. Any thread.
namespace ky::app {

// The setting that holds the picked folder; pages read it, never write it.
inline constexpr char const* SCREENSHOT_FOLDER_KEY = settings_keys::DETAILS_SCREENSHOT_FOLDER;

// At start: a folder kept under the former key dpsMeter.screenshotFolderPicked
// (the one the program trusted) moves to SCREENSHOT_FOLDER_KEY, and the former
// key goes.
void move_former_screenshot_folder(config::Settings& settings);

// Stores the folder the user picked in the program's folder dialog; true when
// the setting changed.
bool store_chosen_screenshot_folder(config::Settings& settings, std::filesystem::path const& folder);

// Takes the folder a page kept before the program kept it, once: only while the
// setting has no value at all, and only an absolute path or the empty text (no
// folder). Whatever it stores closes the door for good, so no page names a
// folder later. True when it stored `folder`.
bool adopt_page_screenshot_folder(config::Settings& settings, std::string const& folder);

// The picked folder, when one is stored and not empty.
std::optional<std::filesystem::path> chosen_screenshot_folder(config::Settings const& settings);

// The picked folder, else the default folder (the Pictures folder with the
// program's folder name), else the home folder; never the working folder,
// which may be anywhere. None when none of them is known.
std::optional<std::filesystem::path> screenshot_folder(config::Settings const& settings, std::optional<std::filesystem::path> const& default_folder,
    std::optional<std::filesystem::path> const& home);

}
