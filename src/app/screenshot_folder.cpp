/*
 * Keeps the user's screenshot folder in one setting and works out where pictures go. The start
 * step, the dialog and a page write that setting by separate paths with different rules, and
 * screenshot_folder reads it before falling back to the folders its caller passes in.
 */
#include "app/screenshot_folder.h"

#include "config/settings_keys.h"

namespace ky::app {

namespace {

bool usable(std::optional<std::filesystem::path> const& folder) { return folder && !folder->empty(); }

}

void move_former_screenshot_folder(config::Settings& settings)
{
    auto former = settings.get(settings_keys::SCREENSHOT_FOLDER_PICKED);
    if (!former)
        return;
    // The former key held the folder the dialog picked; a value beside it under
    // the present key came from a page and never counted.
    settings.set(SCREENSHOT_FOLDER_KEY, *former);
    // Without this, the next start would copy the former folder again, over one the user has
    // picked since.
    settings.remove(settings_keys::SCREENSHOT_FOLDER_PICKED);
}

bool store_chosen_screenshot_folder(config::Settings& settings, std::filesystem::path const& folder) { return settings.set(SCREENSHOT_FOLDER_KEY, folder.string()); }

bool adopt_page_screenshot_folder(config::Settings& settings, std::string const& folder)
{
    // The empty text skips both tests, so it is stored and uses up the one chance;
    // "Pictures/kills" is relative and is refused.
    if (!folder.empty() && (!std::filesystem::path(folder).is_absolute() || folder.find('\0') != std::string::npos))
        return false;
    return settings.set_if_missing(SCREENSHOT_FOLDER_KEY, folder);
}

std::optional<std::filesystem::path> chosen_screenshot_folder(config::Settings const& settings)
{
    auto picked = settings.get(SCREENSHOT_FOLDER_KEY);
    // An empty value counts as present for adoption, yet as no folder here.
    if (!picked || picked->empty())
        return std::nullopt;
    return std::filesystem::path(*picked);
}

std::optional<std::filesystem::path> screenshot_folder(config::Settings const& settings, std::optional<std::filesystem::path> const& default_folder,
    std::optional<std::filesystem::path> const& home)
{
    if (auto chosen = chosen_screenshot_folder(settings))
        return chosen;
    if (usable(default_folder))
        return default_folder;
    if (usable(home))
        return home;
    return std::nullopt;
}

}
