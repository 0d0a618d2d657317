// The watcher's thread over a stand-in desktop. The watcher starts once per
// process, so this file holds one start.
#include "game_menus/game_menus.h"

#include "support/log_capture.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace ky::game_menus {
namespace {

using namespace std::chrono_literals;

// Answers the same on each call: a shown cursor with Alt up, which the watch takes for an open
// menu once the game has settled in front. The pointer is away from the centre, but that matters
// only while the cursor is hidden.
class ShownCursor final : public platform::CursorReader {
public:
    bool cursor_shown() override { return true; }
    std::optional<platform::ScreenPoint> pointer() override { return platform::ScreenPoint { 5, 5 }; }
    std::optional<platform::ScreenPoint> front_window_centre() override { return platform::ScreenPoint { 100, 100 }; }
    bool alt_held() override { return false; }
};

// Handed to start() as the function that opens the reader. The reader's ownership passes out
// through the Result.
Result<std::unique_ptr<platform::CursorReader>> open_shown_cursor() { return std::unique_ptr<platform::CursorReader>(std::make_unique<ShownCursor>()); }

// One game window is both the listed and the front window. Its process runs elevated and the meter
// does not, which is the combination that makes Alt unreadable.
class GameInFront final : public window_detector::Desktop {
public:
    std::vector<window_detector::WindowFacts> top_level_windows() override { return { game() }; }
    std::optional<window_detector::WindowFacts> foreground_window() override { return game(); }
    bool meter_elevated() override { return false; }
    std::optional<bool> process_elevated(std::uint32_t) override { return true; }

private:
    static window_detector::WindowFacts game() { return { "AION2", "C:\\AION2\\Bin64\\aion2.exe", true, 4242 }; }
};

// The watcher's thread calls the two overrides while the test thread reads, so both sides take the
// mutex and the getters return copies instead of references.
class RecordingReporter final : public MenuReporter {
public:
    void menus_open_changed(bool open) override
    {
        std::lock_guard lock(m_mutex);
        m_open.push_back(open);
    }
    void menu_state_published(MenuState state) override
    {
        std::lock_guard lock(m_mutex);
        m_published.push_back(state);
    }
    std::vector<bool> open() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::vector<MenuState> published() const
    {
        std::lock_guard lock(m_mutex);
        return m_published;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<bool> m_open;
    std::vector<MenuState> m_published;
};

TEST(GameMenuWatcher, the_thread_opens_the_menu_and_tells_the_program)
{
    test::LogCapture log;
    GameInFront desktop;
    auto reporter = std::make_shared<RecordingReporter>();
    auto thread = start(reporter, open_shown_cursor, desktop);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(start(reporter, open_shown_cursor, desktop), nullptr) << "started once per process";

    // Waits for the published state because it comes last: the menu opens first and must then hold
    // for 250 ms. Once Open is published, the open report and the log lines checked below are
    // already there and need no wait of their own. Closed is never published, since the cursor is
    // shown from the first pass.
    EXPECT_TRUE(test::eventually([&] { return reporter->published() == std::vector<MenuState> { MenuState::Open }; }, 10s));
    EXPECT_EQ(reporter->open(), std::vector<bool> { true });
    EXPECT_TRUE(menus_open());
    EXPECT_EQ(published_menu_state(), MenuState::Open);
    EXPECT_EQ(alt_readable(), false) << "the game runs with rights the meter lacks";
    EXPECT_TRUE(log.contains(logging::Level::Info, "Game menus: open, overlays hide"));
    EXPECT_TRUE(log.contains(logging::Level::Info, "Game menus: Alt can't be read while the game is in front"));
    // The handle is released while the desktop, the reporter and the log capture still exist.
    thread.reset();
}

}
}
