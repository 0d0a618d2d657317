/*
 * Checks how a locked overlay lets clicks through, except on its lock rectangles. The pure rules
 * come first: which rectangles are kept, how they scale, when the pointer is over one and what
 * shape they give the window. The fixture then drives the stateful part: a test changes the lock,
 * a card or the pointer, the code under test posts its decision, and the fake shell's run_posted
 * carries it out before the window's clickable areas are read. No watcher thread runs; its loop is
 * stored and called by the test itself.
 */
#include "windows/overlay_lock.h"

#include "app/app_state.h"
#include "support/command_harness.h"
#include "support/fake_pointer.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

using shell::Rect;
using Areas = std::optional<std::vector<Rect>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The lock of a registered application state over the fake shell, with a pointer
// the test moves and a watcher whose thread start and pauses the test plays.
class OverlayLockTest : public ::testing::Test {
protected:
    OverlayLockTest()
    {
        // set_overlay_lock and toggle_overlay_lock take an app handle and no lock, so this same
        // object has to sit in the registered state for the tests to see what they change.
        state->overlay_lock = lock;
        (void)harness.shell.create_window({ .label = "main", .position = shell::Point { 100, 50 } });
    }

    app::AppHandle app() { return harness.app(); }
    // No value means the window takes the mouse everywhere, an empty list lets every click
    // through, and a filled list takes the mouse inside its rectangles and nowhere else.
    Areas areas() { return harness.shell.window("main")->clickable_areas; }
    int requests() { return harness.shell.window("main")->clickable_area_requests; }
    // Applies as the UI thread would.
    void apply(bool over)
    {
        // apply_click_through leaves its work in the shell's queue, so areas() keeps its old value
        // until run_posted has run.
        apply_click_through(app(), lock, over);
        harness.shell.run_posted();
    }
    std::vector<std::string> lock_lines()
    {
        std::vector<std::string> lines;
        for (auto const& line : log.lines()) {
            if (line.find("Overlay") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    test::LogCapture log;
    test::CommandHarness harness;
    std::shared_ptr<app::AppState> state = harness.manage_state();
    test::FakePointer pointer;
    // Loops handed over for a thread. They wait here until a test calls one, so the size tells how
    // many watchers were started.
    std::vector<std::function<void()>> watcher_bodies;
    bool thread_fails { false };
    // Looked up again at each pause, so a test can replace it after the lock exists. The default
    // does nothing, because calling an empty std::function throws.
    std::function<void()> on_pause = [] {};
    std::shared_ptr<OverlayLockState> lock = std::make_shared<OverlayLockState>(pointer,
        OverlayLockState::Watcher {
            .start = [this](std::function<void()> body) -> Result<void> {
                if (thread_fails)
                    return Error("failed to spawn thread");
                watcher_bodies.push_back(std::move(body));
                return {};
            },
            .pause = [this] { on_pause(); },
        });
};

// Sign and finiteness decide, not size: 1e-9 comes back unchanged, while 0, -2, NaN and infinity
// all become 1.
TEST(OverlayLockRules, a_scale_that_is_not_a_positive_finite_number_counts_as_one)
{
    struct Case {
        char const* name;
        double scale;
        double expected;
    };
    Case const cases[] = {
        { "kept", 1.25, 1.25 },
        { "zero", 0.0, 1.0 },
        { "negative", -2.0, 1.0 },
        { "NaN", NaN, 1.0 },
        { "infinite", INF, 1.0 },
        { "tiny but positive", 1e-9, 1e-9 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock_scale(c.scale), c.expected);
    }
}

TEST(OverlayLockRules, kept_rectangles_are_the_first_64_finite_ones_with_sides)
{
    LockButtonRect const good { 1, 2, 3, 4 };
    struct Case {
        char const* name;
        std::vector<LockButtonRect> sent;
        std::optional<std::vector<LockButtonRect>> kept;
    };
    std::vector<LockButtonRect> seventy;
    for (int i = 0; i < 70; ++i)
        seventy.push_back({ double(i), 0, 10, 10 });
    std::vector<LockButtonRect> const first_64(seventy.begin(), seventy.begin() + 64);
    // One zero-width rectangle in front makes 71. If it used up a place, the kept list would end
    // at x = 62 instead of 63 and differ from first_64.
    std::vector<LockButtonRect> bad_then_70 { { 0, 0, 0, 5 } };
    bad_then_70.insert(bad_then_70.end(), seventy.begin(), seventy.end());
    Case const cases[] = {
        { "none sent", {}, std::nullopt },
        { "seventy keep the first 64", seventy, first_64 },
        { "dropped ones do not count toward 64", bad_then_70, first_64 },
        { "zero width, negative height, NaN and infinity dropped, order kept",
            { { 9, 9, 0, 5 }, good, { 0, 0, 5, -1 }, { NaN, 0, 5, 5 }, { 0, 0, INF, 5 }, { 5, 6, 7, 8 } }, std::vector<LockButtonRect> { good, { 5, 6, 7, 8 } } },
        { "only bad ones leave none", { { 0, 0, 0, 0 }, { 0, NaN, 1, 1 } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept_lock_rects(c.sent), c.kept);
    }
}

// The scale applies to the button's offset and size, not to the client origin: x starts at 100 +
// 10 × 1.5 = 115 and ends at 115 + 30 × 1.5 = 160. The ranges are half-open, so 115 is inside and
// 160 is outside.
TEST(OverlayLockRules, the_pointer_is_over_a_rectangle_placed_at_the_client_area_times_scale)
{
    // The button at CSS (10, 20) sized 30 × 10, at scale 1.5 and client origin (100, 50):
    // physical [115, 160) × [80, 95).
    LockButtonRects const rects { std::vector<LockButtonRect> { { 10, 20, 30, 10 } }, 1.5 };
    struct Case {
        char const* name;
        shell::Point cursor;
        bool over;
    };
    Case const cases[] = {
        { "top-left corner counts", { 115, 80 }, true },
        { "inside", { 140, 90 }, true },
        { "right edge does not", { 160, 85 }, false },
        { "bottom edge does not", { 130, 95 }, false },
        { "left of it", { 114, 85 }, false },
        { "at the origin", { 100, 50 }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock_rects_contain(rects, { 100, 50 }, c.cursor), c.over);
    }
    EXPECT_FALSE(lock_rects_contain({ std::nullopt, 1.0 }, { 0, 0 }, { 0, 0 }));
    // Stored as sent with width 0: it never holds the pointer.
    EXPECT_FALSE(lock_rects_contain({ std::vector<LockButtonRect> { { 0, 0, 0, 10 } }, 1.0 }, { 0, 0 }, { 0, 5 }));
}

// The shape is relative to the window, so no client origin goes in. Edges round outwards: 0.5 to
// 1.5 becomes 0 to 2, a width of 2. In the huge case the edges are limited to ±1000000000 before
// the size is taken: top -1e300 and bottom 1e300 give a height of 2000000000, which still fits a
// signed 32-bit integer.
TEST(OverlayLockRules, the_shape_is_the_rectangles_in_physical_pixels_and_bad_ones_add_nothing)
{
    struct Case {
        char const* name;
        LockButtonRects rects;
        std::vector<Rect> shape;
    };
    Case const cases[] = {
        { "no list", { std::nullopt, 1.0 }, {} },
        { "scaled", { std::vector<LockButtonRect> { { 10, 20, 30, 10 } }, 1.5 }, { { 15, 30, 45, 15 } } },
        { "a partly covered pixel counts", { std::vector<LockButtonRect> { { 0.5, 0.5, 1, 1 } }, 1.0 }, { { 0, 0, 2, 2 } } },
        { "empty, negative and non-finite add nothing",
            { std::vector<LockButtonRect> { { 0, 0, 0, 5 }, { 0, 0, 5, -5 }, { NaN, 0, 5, 5 }, { 0, 0, INF, 5 }, { 1, 1, 2, 2 } }, 1.0 }, { { 1, 1, 2, 2 } } },
        { "huge numbers stay in range", { std::vector<LockButtonRect> { { -1e300, -1e300, 1e300, 2e300 } }, 1.0 }, { { -1000000000, -1000000000, 1000000000, 2000000000 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock_shape(c.rects), c.shape);
    }
}

TEST_F(OverlayLockTest, click_through_applies_only_while_locked_with_nothing_lifting_it)
{
    store_lock_button_rect(*lock, 10, 20, 30, 10, 2.0);
    std::vector<Rect> const shape { { 20, 40, 60, 20 } };
    struct Case {
        char const* name;
        bool locked;
        bool over;
        bool card;
        bool editing;
        Areas areas;
    };
    // The rows run in order on the same lock, so each starts from what the one before left
    // applied. The last row shows that click-through returns once the reasons against it are gone.
    Case const cases[] = {
        { "locked: only the lock rectangles take the pointer", true, false, false, false, shape },
        { "unlocked", false, false, false, false, std::nullopt },
        { "pointer over a lock rectangle", true, true, false, false, std::nullopt },
        { "card open", true, false, true, false, std::nullopt },
        { "layout editing", true, false, false, true, std::nullopt },
        { "locked again", true, false, false, false, shape },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        lock->exchange_locked(c.locked);
        lock->exchange_card_open(c.card);
        (void)state->desk.set_layout_editing(c.editing);
        apply(c.over);
        EXPECT_EQ(areas(), c.areas);
    }
}

TEST_F(OverlayLockTest, the_shell_is_asked_only_when_the_decision_changes_and_again_after_a_refusal)
{
    lock->exchange_locked(true);
    apply(false);
    // This pass reaches the same decision as the first and must not cost another shell request.
    apply(false);
    EXPECT_EQ(requests(), 1);

    harness.shell.refuse_clickable_areas(true);
    lock->exchange_locked(false);
    apply(false);
    EXPECT_EQ(areas(), Areas(std::vector<Rect> {})); // still letting every click through
    // The applied state records what the shell accepted, not what was wanted. As it is still On,
    // the next pass sees a difference and asks again; recording the wish here would leave the
    // window stuck.
    EXPECT_EQ(lock->applied().state, ClickThrough::On);

    harness.shell.refuse_clickable_areas(false);
    apply(false);
    EXPECT_EQ(areas(), std::nullopt);
    EXPECT_EQ(requests(), 2);

    // A refresh asks even when nothing changed.
    refresh_click_through(app());
    harness.shell.run_posted();
    EXPECT_EQ(requests(), 3);
}

TEST_F(OverlayLockTest, without_the_meter_window_the_lock_is_kept_and_nothing_applies)
{
    (void)harness.shell.destroy("main");
    set_overlay_lock(app(), true);
    harness.shell.run_posted();
    EXPECT_TRUE(lock->locked());
    EXPECT_EQ(lock->applied().state, ClickThrough::Unknown);
}

TEST_F(OverlayLockTest, decisions_wait_for_the_ui_thread)
{
    lock->exchange_locked(true);
    // Called directly, since the fixture's apply would run the queue at once and hide the wait.
    apply_click_through(app(), lock, false);
    EXPECT_EQ(requests(), 0);
    harness.shell.run_posted();
    EXPECT_EQ(requests(), 1);
}

TEST_F(OverlayLockTest, new_rectangles_reshape_a_meter_that_lets_clicks_through)
{
    store_lock_button_rect(*lock, 0, 0, 10, 10, 1.0);
    lock->exchange_locked(true);
    apply(false);
    EXPECT_EQ(areas(), Areas(std::vector<Rect> { { 0, 0, 10, 10 } }));

    LockButtonRect const two[] = { { 0, 0, 10, 10 }, { 50, 0, 10, 10 } };
    store_lock_button_rects(*lock, two, 1.0);
    reshape_click_through(app(), lock);
    harness.shell.run_posted();
    EXPECT_EQ(areas(), Areas(std::vector<Rect> { { 0, 0, 10, 10 }, { 50, 0, 10, 10 } }));

    // With a card open the meter takes the mouse; the new shape waits for the card to close.
    lock->exchange_card_open(true);
    apply(false);
    store_lock_button_rect(*lock, 5, 5, 5, 5, 1.0);
    // A reshape must leave a window that takes the mouse alone: putting the 5 by 5 shape on it now
    // would let clicks pass through beside the open card.
    reshape_click_through(app(), lock);
    harness.shell.run_posted();
    EXPECT_EQ(areas(), std::nullopt);
    lock->exchange_card_open(false);
    apply(false);
    EXPECT_EQ(areas(), Areas(std::vector<Rect> { { 5, 5, 5, 5 } }));
}

// Each call logs its line, even a repeated lock, but the second one finds a watcher already marked
// as running and starts none. No rectangles are stored, so the applied shape is an empty list.
TEST_F(OverlayLockTest, locking_logs_applies_and_starts_one_watcher_without_an_event)
{
    set_overlay_lock(app(), true);
    set_overlay_lock(app(), true);
    harness.shell.run_posted();
    EXPECT_EQ(areas(), Areas(std::vector<Rect> {}));
    EXPECT_EQ(watcher_bodies.size(), 1U);
    set_overlay_lock(app(), false);
    harness.shell.run_posted();
    EXPECT_EQ(areas(), std::nullopt);
    EXPECT_EQ(lock_lines(), (std::vector<std::string> { "INFO app - Overlay locked (click-through)", "INFO app - Overlay locked (click-through)", "INFO app - Overlay unlocked" }));
    EXPECT_TRUE(harness.shell.events().empty());
}

TEST_F(OverlayLockTest, a_watcher_that_cannot_start_is_logged_and_the_next_lock_tries_again)
{
    thread_fails = true;
    set_overlay_lock(app(), true);
    EXPECT_TRUE(lock->locked());
    // The lock holds although its watcher failed. The running mark has to be clear, or the next
    // lock would take the missing watcher for a live one and start none.
    EXPECT_FALSE(lock->watcher_running());
    EXPECT_TRUE(log.contains(logging::Level::Warn, "Overlay lock: the pointer watcher could not start: failed to spawn thread"));
    thread_fails = false;
    set_overlay_lock(app(), true);
    EXPECT_EQ(watcher_bodies.size(), 1U);
}

TEST_F(OverlayLockTest, the_watcher_lifts_click_through_over_a_lock_rectangle_and_ends_after_the_unlock)
{
    store_lock_button_rect(*lock, 10, 20, 30, 10, 1.0); // physical [110, 140) × [70, 80) on the screen
    set_overlay_lock(app(), true);
    harness.shell.run_posted();
    ASSERT_EQ(watcher_bodies.size(), 1U);

    std::vector<Areas> seen;
    int pass = 0;
    // The loop runs on the test's own thread and calls this at each pause, so the pointer moved
    // here is what the watcher's next look finds.
    on_pause = [&] {
        harness.shell.run_posted(); // what the previous pass asked for
        // At the first pause the pointer has not moved yet, so there is no answer to record. After
        // that (120, 75) gives no value, (300, 75) gives the shape, and the removed pointer gives
        // the shape again.
        if (pass > 0)
            seen.push_back(areas());
        switch (pass++) {
        case 0:
            pointer.move_to(120, 75);
            break;
        case 1:
            pointer.move_to(300, 75);
            break;
        case 2:
            pointer.remove(); // an unreadable pointer is over nothing
            break;
        default:
            // The unlock is what ends the loop; without it the call to watcher_bodies[0] would not
            // return.
            set_overlay_lock(app(), false);
        }
    };
    watcher_bodies[0]();
    harness.shell.run_posted();
    Areas const shape = std::vector<Rect> { { 10, 20, 30, 10 } };
    EXPECT_EQ(seen, (std::vector<Areas> { std::nullopt, shape, shape }));
    EXPECT_EQ(areas(), std::nullopt);
    EXPECT_FALSE(lock->watcher_running());

    // The next lock starts a new watcher.
    set_overlay_lock(app(), true);
    EXPECT_EQ(watcher_bodies.size(), 2U);
}

// Three toggles give two events, because the refused first one sends none. Locking needs a
// readable pointer, since the watcher could not otherwise lift click-through over the button;
// unlocking must work either way.
TEST_F(OverlayLockTest, the_hotkey_and_the_tray_toggle_with_an_event_and_lock_only_with_a_pointer)
{
    toggle_overlay_lock(app()); // no pointer: stays unlocked
    EXPECT_FALSE(lock->locked());
    pointer.move_to(0, 0);
    toggle_overlay_lock(app());
    pointer.remove();
    toggle_overlay_lock(app()); // unlocking needs no pointer
    std::vector<nlohmann::json> payloads;
    for (auto const& event : harness.shell.events()) {
        EXPECT_EQ(event.event, "overlay-lock-changed");
        EXPECT_EQ(event.target, "");
        payloads.push_back(event.payload);
    }
    EXPECT_EQ(payloads, (std::vector<nlohmann::json> { true, false }));
    EXPECT_FALSE(lock->locked());
}

// The event follows a real change: asking for the state that already holds sends nothing, and
// neither does a lock refused for lack of a pointer.
TEST_F(OverlayLockTest, lock_all_changes_only_what_it_can_and_tells_the_pages)
{
    struct Case {
        char const* name;
        bool locked_before;
        bool pointer;
        bool lock;
        bool locked_after;
        bool event;
    };
    Case const cases[] = {
        { "locks", false, true, true, true, true },
        { "no pointer: nothing", false, false, true, false, false },
        { "already locked: nothing", true, true, true, true, false },
        { "unlocks without a pointer", true, false, false, false, true },
        { "not locked: nothing", false, true, false, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        lock->exchange_locked(c.locked_before);
        if (c.pointer)
            pointer.move_to(1, 1);
        else
            pointer.remove();
        auto const events_before = harness.shell.events().size();
        set_overlay_lock_and_notify(app(), c.lock);
        EXPECT_EQ(lock->locked(), c.locked_after);
        EXPECT_EQ(harness.shell.events().size() - events_before, c.event ? 1U : 0U);
    }
}

TEST_F(OverlayLockTest, the_end_of_the_program_releases_the_lock_and_lets_the_watcher_end)
{
    set_overlay_lock(app(), true);
    ASSERT_EQ(watcher_bodies.size(), 1U);
    end_overlay_lock_watch(app(), std::chrono::milliseconds(0)); // the watcher has not run: no wait
    EXPECT_FALSE(lock->locked());
    // The loop meets a released lock on its first run and returns. With the lock still held it
    // would go on, as on_pause does nothing here.
    watcher_bodies[0]();
    EXPECT_FALSE(lock->watcher_running());
    end_overlay_lock_watch(app());
}

TEST(OverlayLockWithoutState, nothing_happens_before_the_state_is_registered)
{
    // A harness of its own on which manage_state is not called, so the calls below find no lock to
    // act on.
    test::CommandHarness harness;
    (void)harness.shell.create_window({ .label = "main" });
    set_overlay_lock(harness.app(), true);
    toggle_overlay_lock(harness.app());
    refresh_click_through(harness.app());
    harness.shell.run_posted();
    EXPECT_EQ(harness.shell.window("main")->clickable_area_requests, 0);
    EXPECT_TRUE(harness.shell.events().empty());
}

}
}
