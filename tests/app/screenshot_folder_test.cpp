#include "app/screenshot_folder.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::app {
namespace {

using std::filesystem::path;

struct Store {
    test::TempDir dir;
    test::ManualExecutor executor;
    std::shared_ptr<config::Settings> settings = config::Settings::load(dir.path(), executor, std::nullopt);
};

TEST(ScreenshotFolder, the_older_key_is_adopted_once_at_start_only)
{
    struct Case {
        char const* name;
        std::optional<std::string> picked;
        std::optional<std::string> older;
        std::optional<path> chosen;
    };
    Case const cases[] = {
        { "older key copied", std::nullopt, "/home/u/Shots", path("/home/u/Shots") },
        { "nothing to copy", std::nullopt, std::nullopt, std::nullopt },
        { "picked folder wins", "/data/pics", "/home/u/Shots", path("/data/pics") },
        { "picked empty means none", "", "/home/u/Shots", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        if (c.picked)
            store.settings->set("dpsMeter.screenshotFolderPicked", *c.picked);
        if (c.older)
            store.settings->set("dpsMeter.detailsScreenshotFolder", *c.older);
        adopt_older_screenshot_folder(*store.settings);
        EXPECT_EQ(chosen_screenshot_folder(*store.settings), c.chosen);
        EXPECT_EQ(store.settings->get("dpsMeter.screenshotFolderPicked").has_value(), c.picked || c.older) << "nothing to carry over stores nothing";

        // Once carried over, a later value of the older key never names the
        // folder (pages cannot write it at all).
        if (c.picked || c.older) {
            store.settings->set("dpsMeter.detailsScreenshotFolder", "/tmp/elsewhere");
            adopt_older_screenshot_folder(*store.settings);
            EXPECT_EQ(chosen_screenshot_folder(*store.settings), c.chosen);
        }
    }
}

TEST(ScreenshotFolder, without_a_picked_folder_the_default_then_home_never_the_working_folder)
{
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
            store.settings->set("dpsMeter.screenshotFolderPicked", *c.picked);
        EXPECT_EQ(screenshot_folder(*store.settings, c.default_folder, c.home), c.folder);
    }
}

}
}
