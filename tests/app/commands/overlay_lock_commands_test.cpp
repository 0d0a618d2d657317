/*
 * Runs the overlay lock commands against a fake shell and a fake pointer, and checks both the
 * reply and the state left behind. The fixture puts one lock object into the managed application
 * state, so a test can send a command and then read the same lock directly. Changes to the
 * window's input shape are posted, so tests run the shell's posted work before they look at
 * `clickable_areas`. The tests without the fixture cover a missing state, the pointer's place
 * relative to a window, and whether a pointer can be read at all.
 */
#include "app/commands/overlay_lock_commands.h"

#include "app/app_state.h"
#include "support/command_harness.h"
#include "support/fake_pointer.h"
#include "support/log_capture.h"
#include "windows/overlay_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class OverlayLockCommandsTest : public ::testing::Test {
protected:
    OverlayLockCommandsTest()
    {
        // The lock shared with the tests replaces whatever the managed state held, so
        // `lock->rects()` shows what a command stored. The window stands at (100, 50) rather than
        // at the origin, so an offset added by mistake would show in the input shape.
        state->overlay_lock = lock;
        (void)harness.shell.create_window({ .label = "main", .position = shell::Point { 100, 50 } });
    }

    // Calls the handler directly, with no command table or guard in between; `name` goes into the
    // call and turns up in the error texts. The outcome is shared with the call and can be read
    // after this returns, but posted shell work has not run yet.
    template<typename Handler>
    std::shared_ptr<test::CommandOutcome> run(Handler handler, std::string const& name, json args)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call(name, std::move(args), outcome);
        handler(call);
        return outcome;
    }

    test::LogCapture log;
    test::CommandHarness harness;
    // Must stay below `harness`, because members are initialized in declaration order and this one
    // calls into it.
    std::shared_ptr<AppState> state = harness.manage_state();
    test::FakePointer pointer;
    // Counts how often the lock started its watcher; declared before `lock`, whose start function
    // increments it.
    int watchers { 0 };
    // A watcher that always starts and does nothing more. The callback it receives is dropped, so
    // no watcher tick can change the input shape during a test; every change comes from a command.
    std::shared_ptr<windows::OverlayLockState> lock = std::make_shared<windows::OverlayLockState>(pointer,
        windows::OverlayLockState::Watcher {
            .start = [this](std::function<void()>) -> Result<void> {
                ++watchers;
                return {};
            },
            .pause = [] {},
        });
};

// The wire form of one rectangle: four numbers in the order x, y, width, height, which the command
// reads by position.
json rect(double x, double y, double width, double height) { return json::array({ x, y, width, height }); }

TEST_F(OverlayLockCommandsTest, set_lock_button_rects_keeps_good_rectangles_and_refuses_bad_elements)
{
    // All seventy have a positive size, so only the limit on the list's length can drop any: 70
    // sent, 64 kept.
    json seventy = json::array();
    for (int i = 0; i < 70; ++i)
        seventy.push_back(rect(i, 0, 10, 10));
    // One row is one call and what the lock holds afterwards. A bad size drops just that
    // rectangle, while a wrong shape or type fails the whole call: in the three-numbers row the
    // good first rectangle is not stored either.
    struct Case {
        char const* name;
        json args;
        std::optional<std::size_t> kept; // none: no list
        double scale;
        std::string error; // empty: succeeds
    };
    Case const cases[] = {
        { "seventy good keep 64", { { "rects", seventy }, { "scale", 1.25 } }, 64, 1.25, "" },
        { "width 0 and negative height dropped",
            { { "rects", json::array({ rect(0, 0, 0, 5), rect(1, 2, 3, 4), rect(0, 0, 5, -1) }) }, { "scale", 2 } }, 1, 2.0, "" },
        { "empty list leaves none", { { "rects", json::array() }, { "scale", 1 } }, std::nullopt, 1.0, "" },
        { "scale 0 is 1.0", { { "rects", json::array({ rect(1, 2, 3, 4) }) }, { "scale", 0 } }, 1, 1.0, "" },
        { "negative scale is 1.0", { { "rects", json::array({ rect(1, 2, 3, 4) }) }, { "scale", -3 } }, 1, 1.0, "" },
        { "three numbers fail rects", { { "rects", json::array({ rect(1, 2, 3, 4), json::array({ 1, 2, 3 }) }) }, { "scale", 1 } }, std::nullopt, 1.0,
            "invalid args `rects` for command `set_lock_button_rects`: invalid length 3, expected an array of length 4" },
        { "a string fails rects", { { "rects", json::array({ json::array({ 1, "2", 3, 4 }) }) }, { "scale", 1 } }, std::nullopt, 1.0,
            "invalid args `rects` for command `set_lock_button_rects`: invalid type: string \"2\", expected f64" },
        { "rects missing", { { "scale", 1 } }, std::nullopt, 1.0,
            "invalid args `rects` for command `set_lock_button_rects`: command set_lock_button_rects missing required key rects" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before stored. Without it a refused call would appear to have kept a
        // list, since the refusal leaves the lock as it was.
        lock->set_rects(std::nullopt, 1.0);
        auto outcome = run(set_lock_button_rects, "set_lock_button_rects", c.args);
        if (!c.error.empty()) {
            EXPECT_EQ(outcome->error(), c.error);
        } else {
            // Success carries no data, so the reply is JSON null.
            EXPECT_EQ(outcome->value(), nullptr);
        }
        auto stored = lock->rects();
        // Compares the presence of a list as well as its length: an empty stored list would give 0
        // and not match the `nullopt` that the empty-list row expects.
        EXPECT_EQ(stored.rects ? std::optional<std::size_t>(stored.rects->size()) : std::nullopt, c.kept);
        EXPECT_EQ(stored.scale, c.scale);
    }
}

TEST_F(OverlayLockCommandsTest, set_lock_button_rect_stores_the_rectangle_as_sent)
{
    // Unlike the list command, the single-rectangle command keeps a width of 0 instead of dropping
    // it. The scale is still corrected: 0 is stored as 1.0.
    EXPECT_EQ(run(set_lock_button_rect, "set_lock_button_rect", { { "x", 4 }, { "y", 5 }, { "width", 0 }, { "height", 7.5 }, { "scale", 0 } })->value(), nullptr);
    auto stored = lock->rects();
    EXPECT_EQ(stored.rects, (std::optional<std::vector<windows::LockButtonRect>>(std::vector<windows::LockButtonRect> { { 4, 5, 0, 7.5 } })));
    EXPECT_EQ(stored.scale, 1.0);
    EXPECT_EQ(run(set_lock_button_rect, "set_lock_button_rect", { { "x", 4 }, { "y", 5 }, { "width", 1 }, { "height", "7" }, { "scale", 1 } })->error(),
        "invalid args `height` for command `set_lock_button_rect`: invalid type: string \"7\", expected f64");
}

TEST_F(OverlayLockCommandsTest, new_rectangles_while_locked_reach_the_input_shape)
{
    // Locks before any rectangle is known, so the whole window lets the mouse through.
    EXPECT_EQ(run(set_overlay_locked, "set_overlay_locked", { { "locked", true } })->value(), nullptr);
    harness.shell.run_posted();
    // An empty list means that nothing in the window is clickable. It differs from `nullopt`,
    // which the card test below expects when the whole window takes the mouse.
    EXPECT_EQ(harness.shell.window("main")->clickable_areas, std::vector<shell::Rect> {});
    (void)run(set_lock_button_rects, "set_lock_button_rects", { { "rects", json::array({ rect(10, 20, 30, 10) }) }, { "scale", 1.5 } });
    harness.shell.run_posted();
    // Each number is multiplied by the scale of 1.5: 10, 20, 30, 10 become 15, 30, 45, 15. The
    // window's own position of (100, 50) is not added, so the areas are relative to the window.
    EXPECT_EQ(harness.shell.window("main")->clickable_areas, (std::vector<shell::Rect> { { 15, 30, 45, 15 } }));
}

TEST_F(OverlayLockCommandsTest, locking_twice_logs_twice_starts_one_watcher_and_sends_no_event)
{
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run(set_overlay_locked, "set_overlay_locked", { { "locked", true } })->value(), nullptr);
    // The second lock changes nothing but is still logged, while the watcher from the first is
    // kept and not started again.
    EXPECT_EQ(log.count_containing("Overlay locked (click-through)"), 2U);
    EXPECT_EQ(watchers, 1);
    EXPECT_TRUE(harness.shell.events().empty());
    EXPECT_EQ(run(is_overlay_locked, "is_overlay_locked", json::object())->value(), true);
    EXPECT_EQ(run(set_overlay_locked, "set_overlay_locked", { { "locked", "yes" } })->error(),
        "invalid args `locked` for command `set_overlay_locked`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(OverlayLockCommandsTest, an_open_card_takes_the_mouse_at_once_and_closing_it_gives_it_back)
{
    (void)run(set_overlay_locked, "set_overlay_locked", { { "locked", true } });
    harness.shell.run_posted();
    // The card overrides the click-through without unlocking: the areas go to `nullopt` while
    // `locked()` stays true, which is why closing the card can restore the empty list with no new
    // lock command.
    EXPECT_EQ(run(set_overlay_card_open, "set_overlay_card_open", { { "open", true } })->value(), nullptr);
    harness.shell.run_posted();
    EXPECT_EQ(harness.shell.window("main")->clickable_areas, std::nullopt);
    EXPECT_TRUE(lock->locked());
    (void)run(set_overlay_card_open, "set_overlay_card_open", { { "open", false } });
    harness.shell.run_posted();
    EXPECT_EQ(harness.shell.window("main")->clickable_areas, std::vector<shell::Rect> {});
}

TEST(OverlayLockCommandsWithoutState, commands_needing_the_state_refuse_and_the_others_do_nothing)
{
    // `manage_state()` is not called on this harness, so a command that looks for the state finds
    // none.
    test::CommandHarness harness;
    // Does what the fixture's `run` does, for a plain test that has no fixture.
    auto run = [&](Handler handler, std::string const& name, json args) {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.call(name, std::move(args), outcome);
        handler(call);
        return outcome;
    };
    EXPECT_EQ(run(is_overlay_locked, "is_overlay_locked", json::object())->error(),
        "state not managed for field `state` on command `is_overlay_locked`. You must call `.manage()` before using this command");
    EXPECT_EQ(run(set_lock_button_rect, "set_lock_button_rect", { { "x", 1 }, { "y", 1 }, { "width", 1 }, { "height", 1 }, { "scale", 1 } })->error(),
        "state not managed for field `state` on command `set_lock_button_rect`. You must call `.manage()` before using this command");
    // These two answer null as they would on success, so a caller cannot tell from the reply that
    // there was no state to change.
    EXPECT_EQ(run(set_overlay_locked, "set_overlay_locked", { { "locked", true } })->value(), nullptr);
    EXPECT_EQ(run(set_overlay_card_open, "set_overlay_card_open", { { "open", true } })->value(), nullptr);
}

TEST(PointerInWindow, answers_the_pointer_less_the_client_area_in_physical_pixels)
{
    shell::FakeShell shell;
    (void)shell.create_window({ .label = "main", .position = shell::Point { 100, 50 } });
    test::FakePointer pointer;
    struct Case {
        char const* name;
        std::optional<shell::Point> at;
        std::string label;
        json reply;
    };
    // The reply is the pointer minus the window's origin: (130, 70) less (100, 50) gives (30, 20),
    // and x 90 gives -10, so negative results are passed on and not clamped. With no pointer (0,
    // 0) is used, which gives (-100, -50). An unknown label gives null.
    Case const cases[] = {
        { "inside", shell::Point { 130, 70 }, "main", json::array({ 30, 20 }) },
        { "left of the window", shell::Point { 90, 70 }, "main", json::array({ -10, 20 }) },
        { "no pointer counts as (0, 0)", std::nullopt, "main", json::array({ -100, -50 }) },
        { "no window", shell::Point { 130, 70 }, "settings", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One pointer serves all rows, so the row without a position has to remove the one set
        // before it.
        if (c.at)
            pointer.move_to(c.at->x, c.at->y);
        else
            pointer.remove();
        EXPECT_EQ(pointer_in_window_with(shell, c.label, pointer), c.reply);
    }
}

TEST(OverlayLockSupported, answers_whether_the_pointer_can_be_read)
{
    test::FakePointer pointer;
    // A new fake pointer has no position until `move_to`, which stands for a system where the
    // pointer cannot be read.
    EXPECT_FALSE(overlay_lock_supported_with(pointer));
    pointer.move_to(3, 4);
    EXPECT_TRUE(overlay_lock_supported_with(pointer));
}

}
}
