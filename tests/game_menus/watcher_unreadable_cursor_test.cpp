// Without a cursor to read there is no watcher. The watcher starts once per
// process, so this file holds one start.
#include "game_menus/game_menus.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace ky::game_menus {
namespace {

Result<std::unique_ptr<platform::CursorReader>> open_nothing() { return Error("the X server has no XFixes"); }

struct NoReporter final : MenuReporter {
    void menus_open_changed(bool) override { }
    void menu_state_published(MenuState) override { }
};

TEST(GameMenuWatcherWithoutCursor, says_so_once_and_starts_nothing)
{
    test::LogCapture log;
    auto reporter = std::make_shared<NoReporter>();
    EXPECT_EQ(start(reporter, open_nothing), nullptr);
    EXPECT_EQ(start(reporter, open_nothing), nullptr);
    EXPECT_EQ(log.messages(logging::Level::Info), std::vector<std::string> { "Game menus: the cursor cannot be read here; overlays are not hidden for menus" });
    EXPECT_FALSE(menus_open());
    EXPECT_EQ(published_menu_state(), MenuState::Unknown);
}

}
}
