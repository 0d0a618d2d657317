/*
 * Checks the small FP overlay window: how it is built, sized, placed, made click-through, dragged
 * and closed. Settings supply its size, place and lock, while the desk state holds the shown flag
 * and the layout-editing flag; show_fp_pin reads them when it builds the window, and the apply
 * functions bring an open pin up to date later. The shown flag belongs to the desk and not to the
 * window, so it outlives a closed pin. Tests register the state first and then read the results
 * from the fake shell's window record.
 */
#include "windows/fp_pin_window.h"

#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

using Areas = std::optional<std::vector<shell::Rect>>;

// No list at all means the whole window takes the pointer, while an empty list means no part of it
// does. The two must not be confused, since both look like an absence of areas.
Areas const TAKES_POINTER = std::nullopt;
Areas const LETS_THROUGH = std::vector<shell::Rect> {};

// A program with its settings and the shell's pin, whose shown flag starts as a
// new window desk's does.
class FpPinWindow : public ::testing::Test {
protected:
    FpPinWindow()
    {
        // The settings and the desk are reached through the state, so it must be registered before
        // a test sets a value or shows the pin.
        m_app.register_state();
    }

    void set(char const* key, char const* value) { m_app.state->settings->set(key, value); }
    std::optional<shell::FakeShell::FakeWindow> pin() { return m_app.shell.window("fp-pin"); }
    // Needs an open pin: the optional is dereferenced without a check.
    Areas areas() { return pin()->clickable_areas; }
    void show() { ASSERT_TRUE(show_fp_pin(m_app.handle())); }

    test::LoopApp m_app;
};

TEST_F(FpPinWindow, a_new_pin_is_a_keep_above_overlay_that_never_takes_the_focus)
{
    // The front holder has to be set before the pin is shown, because the window to give the focus
    // back to is the one in front before the build.
    m_app.watch.desk.front = { front_window::Holder::Game, 0x5200007 };
    show();
    auto const built = pin();
    ASSERT_TRUE(built);
    auto const& spec = built->spec;
    EXPECT_EQ(spec.title, "Kyrdane FP");
    EXPECT_TRUE(spec.url.ends_with("/fp-pin.html")) << spec.url;
    EXPECT_EQ(spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(spec.transparent);
    EXPECT_EQ(spec.taskbar, shell::Taskbar::Skipped);
    EXPECT_EQ(spec.resizing, shell::Resizing::Fixed);
    EXPECT_EQ(spec.focus_on_show, shell::FocusOnShow::Leave);
    EXPECT_EQ(spec.position, std::nullopt) << "the desktop's default place without a kept one";
    EXPECT_TRUE(pin()->visible);
    EXPECT_FALSE(pin()->focused);
    EXPECT_FALSE(pin()->accepts_focus);
    // The game held the front before the build: a page that takes it while loading gives it back.
    EXPECT_EQ(m_app.watch.threads.names, std::vector<std::string> { "return-focus" });
    // Plays a page that grabbed the focus: the pin's own window is now in front. The return thread
    // is held until run_held, which leaves room for this change between the build and its first
    // look.
    m_app.watch.desk.front = { front_window::Holder::Us, pin()->native_id };
    m_app.watch.threads.run_held();
    ASSERT_FALSE(m_app.watch.desk.given_to.empty());
    EXPECT_EQ(m_app.watch.desk.given_to.front(), 0x5200007u);
}

TEST_F(FpPinWindow, its_size_follows_the_detailed_setting_exactly_true)
{
    struct Case {
        char const* name;
        std::optional<char const*> detailed;
        shell::Size size;
    };
    // Only the exact text true gives the large size of 224 by 76; other spellings and a missing
    // value give 100 by 34.
    Case const cases[] = {
        { "detailed", "true", { 224, 76 } },
        { "in capitals", "TRUE", { 100, 34 } },
        { "one", "1", { 100, 34 } },
        { "none", std::nullopt, { 100, 34 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.detailed)
            app.state->settings->set("dpsMeter.fpDetailed", *c.detailed);
        ASSERT_TRUE(show_fp_pin(app.handle()));
        auto built = app.shell.window("fp-pin");
        // The size in the spec is the one the window was built with, the other is its present one.
        // Checking both shows that the pin starts at the right size and keeps it.
        EXPECT_EQ(built->spec.size, c.size);
        EXPECT_EQ(built->size, c.size);
    }
}

TEST_F(FpPinWindow, a_change_of_the_detailed_setting_resizes_an_open_pin_at_once)
{
    // Applying the size must not create a window, since the setting can change while the pin is
    // closed.
    apply_fp_pin_size(m_app.handle());
    EXPECT_FALSE(pin()) << "no pin, nothing built";
    show();
    set("dpsMeter.fpDetailed", "true");
    apply_fp_pin_size(m_app.handle());
    EXPECT_EQ(pin()->size, (shell::Size { 224, 76 }));
    set("dpsMeter.fpDetailed", "false");
    apply_fp_pin_size(m_app.handle());
    EXPECT_EQ(pin()->size, (shell::Size { 100, 34 }));
}

TEST_F(FpPinWindow, showing_an_open_pin_again_keeps_its_one_window_where_and_as_large_as_it_is)
{
    set("dpsMeter.fpPinPlace", "40,50");
    show();
    // A snapshot of the window calls after the first show. Place and size settings then change, so
    // a second show that applied either would add a call and break the comparison.
    auto const calls = pin()->calls;
    set("dpsMeter.fpDetailed", "true");
    set("dpsMeter.fpPinPlace", "600,700");
    // Sets the flag on the desk directly, which leaves the window's areas as they are until the
    // second show applies the rule.
    m_app.state->desk.set_fp_pin_shown(false);
    show();
    EXPECT_EQ(m_app.shell.window_labels(), std::vector<std::string> { "fp-pin" });
    EXPECT_EQ(pin()->calls, calls) << "neither moved nor resized";
    EXPECT_EQ(pin()->size, (shell::Size { 100, 34 }));
    EXPECT_EQ(areas(), LETS_THROUGH) << "only its pointer rule is given again";
}

TEST_F(FpPinWindow, the_kept_place_is_applied_in_physical_pixels_and_a_bad_one_is_left_alone)
{
    struct Case {
        char const* kept;
        std::optional<char const*> move;
    };
    // Spaces around each number and a leading plus are accepted, so " -20 , 300 " gives -20,300
    // and "+15,-4" gives 15,-4. There must be exactly two numbers divided by a comma, and each
    // must fit in 32 signed bits: 2147483648 is one above the largest value, so the whole text is
    // refused.
    Case const cases[] = {
        { " -20 , 300 ", "set_physical_position -20,300" },
        { "+15,-4", "set_physical_position 15,-4" },
        { "-20;300", std::nullopt },
        { "-20,", std::nullopt },
        { "+,300", std::nullopt },
        { "1,2,3", std::nullopt },
        { "2147483648,0", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kept);
        test::LoopApp app;
        app.register_state();
        app.state->settings->set("dpsMeter.fpPinPlace", c.kept);
        ASSERT_TRUE(show_fp_pin(app.handle()));
        std::vector<std::string> moves;
        auto const built = app.shell.window("fp-pin");
        // Only the placing calls are compared, so other window calls made during the build do not
        // matter here.
        for (auto const& call : built->calls) {
            if (call.starts_with("set_physical_position"))
                moves.push_back(call);
        }
        EXPECT_EQ(moves, c.move ? std::vector<std::string> { *c.move } : std::vector<std::string> {});
        // Built there already: the desktop's first placement of a new window
        // is a move, which is kept over the kept place.
        EXPECT_EQ(built->spec.position.has_value(), c.move.has_value());
        // The spec position and the later move must name the same point; rebuilding the call text
        // from the spec compares the two.
        if (built->spec.position)
            EXPECT_EQ(fmt::format("set_physical_position {},{}", built->spec.position->x, built->spec.position->y), *c.move);
        EXPECT_EQ(app.state->settings->get("dpsMeter.fpPinPlace"), c.kept) << "the bad value stays until the next move";
    }
}

TEST_F(FpPinWindow, a_move_is_kept_as_x_comma_y)
{
    store_fp_pin_place(m_app.handle(), { -1200, 45 });
    EXPECT_EQ(m_app.state->settings->get("dpsMeter.fpPinPlace"), "-1200,45");
    // The extremes of a signed 32-bit int. The lowest is written as a subtraction because
    // 2147483648 does not fit an int as a literal before the minus is applied.
    store_fp_pin_place(m_app.handle(), { 2147483647, -2147483647 - 1 });
    EXPECT_EQ(m_app.state->settings->get("dpsMeter.fpPinPlace"), "2147483647,-2147483648");
}

TEST_F(FpPinWindow, the_pointer_passes_through_while_nothing_shows_or_the_overlay_is_locked)
{
    struct Case {
        char const* name;
        bool shown;
        std::optional<char const*> locked;
        bool editing;
        Areas areas;
    };
    // The shown flag is decided first: a pin that shows nothing lets the pointer through even
    // during layout editing. For a pin that shows something, editing overrides the lock, and only
    // the exact text true counts as locked.
    Case const cases[] = {
        { "shows, unlocked", true, std::nullopt, false, TAKES_POINTER },
        { "shows nothing", false, std::nullopt, false, LETS_THROUGH },
        { "locked", true, "true", false, LETS_THROUGH },
        { "locked in capitals is not locked", true, "TRUE", false, TAKES_POINTER },
        { "unlocked", true, "false", false, TAKES_POINTER },
        { "locked while the layout is edited", true, "true", true, TAKES_POINTER },
        { "shows nothing while edited", false, "true", true, LETS_THROUGH },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.locked)
            app.state->settings->set("dpsMeter.overlayLocked", *c.locked);
        (void)app.state->desk.set_layout_editing(c.editing);
        // Set before the pin is built, so the areas checked next come from show_fp_pin itself and
        // not from a later report.
        app.state->desk.set_fp_pin_shown(c.shown);
        ASSERT_TRUE(show_fp_pin(app.handle()));
        EXPECT_EQ(app.shell.window("fp-pin")->clickable_areas, c.areas);
        // The rule is asked of the shell again whenever it is applied.
        int const requests = app.shell.window("fp-pin")->clickable_area_requests;
        apply_fp_pin_click_through(app.handle());
        EXPECT_EQ(app.shell.window("fp-pin")->clickable_area_requests, requests + 1);
    }
}

TEST_F(FpPinWindow, a_new_pin_takes_the_pointer_until_its_page_reports_it_shows_nothing)
{
    show();
    // The desk's flag starts as shown, so a pin whose page has not reported yet can already be
    // clicked.
    EXPECT_EQ(areas(), TAKES_POINTER);
    set_fp_pin_shown(m_app.handle(), "fp-pin", false);
    EXPECT_EQ(areas(), LETS_THROUGH);
    set_fp_pin_shown(m_app.handle(), "fp-pin", true);
    EXPECT_EQ(areas(), TAKES_POINTER);

    // Closed and opened again, the pin starts with what its last page reported.
    set_fp_pin_shown(m_app.handle(), "fp-pin", false);
    close_fp_pin(m_app.handle());
    EXPECT_FALSE(pin());
    // Closing removes the window but leaves the flag false; the next pin therefore starts
    // click-through until its page reports again.
    EXPECT_FALSE(m_app.state->desk.fp_pin_shown());
    show();
    EXPECT_EQ(areas(), LETS_THROUGH);
}

TEST_F(FpPinWindow, only_the_pin_itself_reports_what_it_shows)
{
    show();
    int const requests = pin()->clickable_area_requests;
    // The caller's label must match whole: fp-pinx begins with the right name and is still
    // ignored. An ignored report changes neither the flag nor the number of area requests.
    for (char const* caller : { "main", "settings", "fp-pinx", "" })
        set_fp_pin_shown(m_app.handle(), caller, false);
    EXPECT_TRUE(m_app.state->desk.fp_pin_shown());
    EXPECT_EQ(pin()->clickable_area_requests, requests);
    EXPECT_EQ(areas(), TAKES_POINTER);
}

TEST_F(FpPinWindow, a_press_drags_the_pin_unless_the_overlay_counts_as_locked)
{
    struct Case {
        char const* name;
        char const* caller;
        std::optional<char const*> locked;
        bool editing;
        bool drags;
    };
    // A drag needs the pin's own label as caller and an overlay that does not count as locked.
    // Editing lifts the lock here just as it does for the pointer rule.
    Case const cases[] = {
        { "unlocked", "fp-pin", std::nullopt, false, true },
        { "locked", "fp-pin", "true", false, false },
        { "locked while the layout is edited", "fp-pin", "true", true, true },
        { "from the meter", "main", std::nullopt, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.locked)
            app.state->settings->set("dpsMeter.overlayLocked", *c.locked);
        (void)app.state->desk.set_layout_editing(c.editing);
        ASSERT_TRUE(show_fp_pin(app.handle()));
        // The meter exists in each case, so a drag sent to the calling window instead of the pin
        // would show up in its calls.
        ASSERT_TRUE(app.shell.create_window({ .label = "main" }));
        drag_fp_pin(app.handle(), c.caller);
        EXPECT_EQ(std::ranges::count(app.shell.window("fp-pin")->calls, "move_drag"), c.drags ? 1 : 0);
        EXPECT_TRUE(app.shell.window("main")->calls.empty()) << "no other window moves";
    }
}

TEST_F(FpPinWindow, without_a_pin_its_steps_do_nothing)
{
    // None of these calls may build a window or fail without one. The report still reaches the
    // desk, because the flag is stored whether or not a pin is open.
    close_fp_pin(m_app.handle());
    apply_fp_pin_click_through(m_app.handle());
    set_fp_pin_shown(m_app.handle(), "fp-pin", false);
    drag_fp_pin(m_app.handle(), "fp-pin");
    EXPECT_TRUE(m_app.shell.window_labels().empty());
    EXPECT_FALSE(m_app.state->desk.fp_pin_shown()) << "the report is kept for the next pin";
}

}
}
