/*
 * Checks how the folder for screenshots is found in the settings. A folder stored under a former
 * key is first moved to the present key; the folder to use is then the picked one, else the
 * default, else home. Each case has its own settings in a temporary folder, so no value passes
 * from one case to the next.
 */
#include "app/screenshot_folder.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::app {
namespace {

using std::filesystem::path;

// The order of the members matters: settings is loaded from dir and executor, which must exist
// before it, and its pointer is released before they are destroyed.
struct Store {
    test::TempDir dir;
    test::ManualExecutor executor;
    std::shared_ptr<config::Settings> settings = config::Settings::load(dir.path(), executor, std::nullopt);
};

TEST(ScreenshotFolder, the_former_picked_folder_moves_to_the_one_key_at_start)
{
    // An empty former value is not the same as an absent one: it replaces "/tmp/elsewhere" with
    // "", which then reads as no folder picked.
    struct Case {
        char const* name;
        std::optional<std::string> former;
        std::optional<std::string> present;
        std::optional<std::string> kept;
        std::optional<path> chosen;
    } const cases[] = {
        { "former key moved", "/data/pics", std::nullopt, "/data/pics", path("/data/pics") },
        { "former key wins over a page's value", "/data/pics", "/tmp/elsewhere", "/data/pics", path("/data/pics") },
        { "former empty means none", "", "/tmp/elsewhere", "", std::nullopt },
        { "nothing former: the present key stays", std::nullopt, "/home/u/Shots", "/home/u/Shots", path("/home/u/Shots") },
        { "nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        if (c.former)
            store.settings->set("dpsMeter.screenshotFolderPicked", *c.former);
        if (c.present)
            store.settings->set("dpsMeter.detailsScreenshotFolder", *c.present);
        move_former_screenshot_folder(*store.settings);
        EXPECT_EQ(store.settings->get("dpsMeter.detailsScreenshotFolder"), c.kept);
        // The former key is gone in every case, so a later start has nothing to move and cannot
        // overwrite a newer choice.
        EXPECT_EQ(store.settings->get("dpsMeter.screenshotFolderPicked"), std::nullopt);
        EXPECT_EQ(chosen_screenshot_folder(*store.settings), c.chosen);
    }
}

TEST(ScreenshotFolder, without_a_picked_folder_the_default_then_home_never_the_working_folder)
{
    // An empty path counts as unknown at each stage. With no default and an empty home the answer
    // is nullopt, since an empty path would end up meaning the working folder.
    struct Case {
        char const* name;
        std::optional<std::string> picked;
        std::optional<path> default_folder;
        std::optional<path> home;
        std::optional<path> folder;
    };
    Case const cases[] = {
        { "picked", "/data/pics", path("/home/u/Pictures/Kyrdane DPS Meter"), path("/home/u"), path("/data/pics") },
        { "default", std::nullopt, path("/home/u/Pictures/Kyrdane DPS Meter"), path("/home/u"), path("/home/u/Pictures/Kyrdane DPS Meter") },
        { "picked empty: default", "", path("/home/u/Pictures/Kyrdane DPS Meter"), path("/home/u"), path("/home/u/Pictures/Kyrdane DPS Meter") },
        { "no Pictures folder: home", std::nullopt, std::nullopt, path("/home/u"), path("/home/u") },
        { "empty default: home", std::nullopt, path(), path("/home/u"), path("/home/u") },
        { "nothing known", std::nullopt, std::nullopt, path(), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        if (c.picked)
            store.settings->set("dpsMeter.detailsScreenshotFolder", *c.picked);
        EXPECT_EQ(screenshot_folder(*store.settings, c.default_folder, c.home), c.folder);
    }
}

}
}
