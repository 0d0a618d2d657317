#include "app/screenshot_folder.h"

namespace ky::app {

namespace {

constexpr char const* PICKED_KEY = "dpsMeter.screenshotFolderPicked";
constexpr char const* OLDER_KEY = "dpsMeter.detailsScreenshotFolder";

bool usable(std::optional<std::filesystem::path> const& folder) { return folder && !folder->empty(); }

}

void adopt_older_screenshot_folder(config::Settings& settings)
{
    if (settings.get(PICKED_KEY))
        return;
    // The folder is read from the new key alone, so a missing older key leaves
    // nothing to carry over and the store untouched.
    if (auto older = settings.get(OLDER_KEY))
        settings.set(PICKED_KEY, *older);
}

void store_chosen_screenshot_folder(config::Settings& settings, std::filesystem::path const& folder) { settings.set(PICKED_KEY, folder.string()); }

std::optional<std::filesystem::path> chosen_screenshot_folder(config::Settings const& settings)
{
    auto picked = settings.get(PICKED_KEY);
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
