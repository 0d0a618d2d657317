/*
 * Checks how the user's wish for the meter, stored as text under dpsMeter.showMeter, and the real
 * state of the window "main" work together. The two can differ: a wanted meter may be hidden or
 * minimised, and the toggle and the check for a hidden meter turn on that difference. Each case
 * builds a fresh app, registers its state, stores the wish, adds the windows and makes one call,
 * then reads back the window, the wish or the events sent. The state has to be registered before a
 * wish can be stored, and some cases leave it out on purpose.
 */
#include "windows/meter_visibility.h"

#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

// How the meter window starts in a case.
enum class Meter : std::uint8_t {
    // No window labelled "main" exists at all, which is not the same as a hidden one.
    Missing,
    Visible,
    Hidden,
    // Still counts as visible for the shell, so code that looks only at visibility would take it
    // for a meter on screen.
    Minimized,
};

// An ASSERT can only be used in a function that returns void, and it leaves this helper, not the
// test: after a failed creation the failure is recorded and the calling test goes on.
void add_meter(test::LoopApp& app, Meter meter)
{
    if (meter == Meter::Missing)
        return;
    // Created without asking for on top, so an " on top" in a later state comes from the code
    // under test.
    ASSERT_TRUE(app.shell.create_window({ .label = "main", .visibility = meter == Meter::Hidden ? shell::Visibility::Hidden : shell::Visibility::Shown }));
    if (meter == Meter::Minimized)
        ASSERT_TRUE(app.shell.minimize("main"));
}

// The meter window as the user sees it: "missing", "hidden", "minimized" or
// "shown", with " on top" while it keeps above the others.
std::string meter_state(test::LoopApp& app)
{
    auto window = app.shell.window("main");
    if (!window)
        return "missing";
    // Hidden is asked first: a window that is both hidden and minimised reads "hidden".
    std::string state = !window->visible ? "hidden" : window->minimized ? "minimized"
                                                                        : "shown";
    // Added to a hidden window as well, so "hidden on top" is a possible result: stacking and
    // visibility are separate.
    if (window->spec.stacking == shell::Stacking::OnTop)
        state += " on top";
    return state;
}

// The events sent so far as "name payload".
std::vector<std::string> sent(test::LoopApp& app)
{
    // Events keep the order in which they were sent, and the tests compare that order. One sent to
    // a single target is listed as "target: name" without its payload, so a page told alone cannot
    // pass for a broadcast.
    std::vector<std::string> lines;
    for (auto const& event : app.shell.events())
        lines.push_back(event.target.empty() ? event.event + " " + event.payload.dump() : event.target + ": " + event.event);
    return lines;
}

// "<missing>" keeps a key that was never stored apart from one stored as an empty text.
std::string wish(test::LoopApp& app) { return app.state->settings->get("dpsMeter.showMeter").value_or("<missing>"); }

TEST(MeterVisibility, the_switch_stores_the_wish_shows_or_hides_and_tells_the_pages)
{
    struct Case {
        char const* name;
        Meter meter;
        bool shown;
        std::string state;
        std::vector<std::string> events;
    };
    // Showing sends force-resize before meter-shown, and only if there is a window to resize. The
    // switch tells the pages even when nothing changes on screen, as for a meter that is already
    // hidden or has no window, because the stored wish may still have changed.
    Case const cases[] = {
        { "show a hidden meter", Meter::Hidden, true, "shown on top", { "force-resize null", "meter-shown true" } },
        { "show a minimised meter", Meter::Minimized, true, "shown on top", { "force-resize null", "meter-shown true" } },
        { "hide a shown meter", Meter::Visible, false, "hidden", { "meter-shown false" } },
        { "hide a hidden meter", Meter::Hidden, false, "hidden", { "meter-shown false" } },
        { "no meter window: shown", Meter::Missing, true, "missing", { "meter-shown true" } },
        { "no meter window: hidden", Meter::Missing, false, "missing", { "meter-shown false" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        add_meter(app, c.meter);
        apply_meter_shown(app.handle(), c.shown);
        EXPECT_EQ(meter_state(app), c.state);
        EXPECT_EQ(wish(app), c.shown ? "true" : "false");
        EXPECT_EQ(sent(app), c.events);
    }
}

// With no registered state there is nowhere to store the wish, so only the window and the event
// are checked. The missing store must not stop the other two steps.
TEST(MeterVisibility, without_app_state_the_switch_still_acts_and_tells)
{
    test::LoopApp app;
    add_meter(app, Meter::Visible);
    apply_meter_shown(app.handle(), false);
    EXPECT_EQ(meter_state(app), "hidden");
    EXPECT_EQ(sent(app), (std::vector<std::string> { "meter-shown false" }));
}

TEST(MeterVisibility, only_exactly_false_switches_the_meter_off)
{
    struct Case {
        std::optional<std::string> value;
        bool wanted;
    };
    // Anything but the exact text "false" leaves the meter on: no trimming and no ignoring of
    // case. A missing or damaged value therefore shows the meter and does not make it vanish.
    Case const cases[] = { { std::nullopt, true }, { "true", true }, { "false", false }, { "False", true }, { "false ", true }, { " false", true }, { "", true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("<missing>"));
        test::LoopApp app;
        app.register_state();
        if (c.value)
            app.state->settings->set("dpsMeter.showMeter", *c.value);
        EXPECT_EQ(meter_wanted(app.handle()), c.wanted);
    }
    // With no state registered there is no wish to read, and the answer is the same as for a
    // missing one.
    test::LoopApp unregistered;
    EXPECT_TRUE(meter_wanted(unregistered.handle()));
}

TEST(MeterVisibility, a_hidden_meter_is_one_wanted_but_not_on_screen)
{
    struct Case {
        char const* name;
        Meter meter;
        std::optional<std::string> wish;
        bool hidden;
    };
    // Two conditions must both hold: the meter is wanted, and its window exists but is hidden or
    // minimised. "Switched off but minimised" fails the first and "no meter window" the second. A
    // missing wish counts as wanted.
    Case const cases[] = {
        { "wanted and shown", Meter::Visible, "true", false },
        { "wanted, hidden by a rule", Meter::Hidden, "true", true },
        { "wanted, minimised", Meter::Minimized, "true", true },
        { "wish missing, hidden", Meter::Hidden, std::nullopt, true },
        { "switched off and hidden", Meter::Hidden, "false", false },
        { "switched off but minimised", Meter::Minimized, "false", false },
        { "no meter window", Meter::Missing, "true", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        add_meter(app, c.meter);
        // The result is the window's label and not a flag, so a caller can act on that window
        // directly.
        EXPECT_EQ(hidden_meter_window(app.handle()), c.hidden ? std::optional<std::string>("main") : std::nullopt);
    }
}

TEST(MeterVisibility, toggle_brings_back_a_meter_the_user_cannot_see_before_it_flips_the_wish)
{
    struct Case {
        char const* name;
        Meter meter;
        std::optional<std::string> wish;
        std::string state;
        std::string stored;
        std::vector<std::string> events;
    };
    // A wanted meter that cannot be seen is brought back first: the wish is not written, so a
    // missing one stays missing, and no meter-shown goes out because the switch did not move. In
    // the other cases the wish flips as if the user had used the switch. With no window there is
    // nothing to bring back, so it flips at once.
    Case const cases[] = {
        { "wanted and shown: switched off", Meter::Visible, "true", "hidden", "false", { "meter-shown false" } },
        { "wanted but minimised: back, wish kept", Meter::Minimized, "true", "shown on top", "true", { "force-resize null" } },
        { "wanted but hidden by a rule: back, wish kept", Meter::Hidden, std::nullopt, "shown on top", "<missing>", { "force-resize null" } },
        { "switched off: switched on", Meter::Hidden, "false", "shown on top", "true", { "force-resize null", "meter-shown true" } },
        { "no meter window: the wish flips", Meter::Missing, "true", "missing", "false", { "meter-shown false" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        add_meter(app, c.meter);
        toggle_meter(app.handle());
        EXPECT_EQ(meter_state(app), c.state);
        EXPECT_EQ(wish(app), c.stored);
        EXPECT_EQ(sent(app), c.events);
    }
}

// The first press changes only the window, so the second finds a meter that is wanted and on
// screen and switches it off. Flipping the wish at the first press would hide a meter the user was
// asking for.
TEST(MeterVisibility, toggling_a_minimised_meter_twice_shows_it_then_switches_it_off)
{
    test::LoopApp app;
    app.register_state();
    app.state->settings->set("dpsMeter.showMeter", "true");
    add_meter(app, Meter::Minimized);
    toggle_meter(app.handle());
    EXPECT_EQ(meter_state(app), "shown on top");
    EXPECT_EQ(wish(app), "true");
    toggle_meter(app.handle());
    // Showing put the window on top and hiding does not take that back, so the level outlives the
    // hiding.
    EXPECT_EQ(meter_state(app), "hidden on top");
    EXPECT_EQ(wish(app), "false");
}

struct Surface {
    // A plain pointer is enough, as the labels are string literals.
    char const* label;
    // Visible by default, so a case only spells out the windows that are hidden.
    bool visible { true };
};

TEST(MeterVisibility, other_surfaces_the_user_can_still_reach)
{
    struct Case {
        char const* name;
        std::vector<Surface> windows;
        // Off by default, because a wanted meter alone makes the answer true and would cover up
        // whatever else a case tests.
        std::optional<std::string> wish { "false" };
        bool tray { false };
        bool tray_host { true };
        std::vector<std::pair<char const*, char const*>> settings {};
        bool visible { false };
    };
    // The meter counts by its wish, not by its window: a hidden meter that is switched on gives
    // true. A tray icon counts only with a host to show it, and a widget only while its own plugin
    // is not locked, since locked widgets let clicks through. Labels must fit exactly:
    // "plugins-dockx" is neither the dock nor a "plugin-" window, and a widget needs pw_, a plugin
    // id in lower case and a name, which "pw_Clock_big", "pw_clock" and "pw__big" each miss in a
    // different way.
    Case const cases[] = {
        { "nothing but a hidden meter", { { "main", false } } },
        { "meter switched on", { { "main", false } }, "true", false, true, {}, true },
        { "wish missing counts as on", {}, std::nullopt, false, true, {}, true },
        { "tray icon a host shows", {}, "false", true, true, {}, true },
        { "tray icon no host shows", {}, "false", true, false, {}, false },
        { "visible plugin window", { { "plugin-clock" } }, "false", false, true, {}, true },
        { "hidden plugin window", { { "plugin-clock", false } }, "false", false, true, {}, false },
        { "the window left out", { { "plugin-gone" } }, "false", false, true, {}, false },
        { "the dock", { { "plugins-dock" } }, "false", false, true, {}, true },
        { "not the dock by name", { { "plugins-dockx" } }, "false", false, true, {}, false },
        { "tool windows do not count", { { "settings" }, { "details" }, { "layout-bar" } }, "false", false, true, {}, false },
        { "unlocked widget", { { "pw_clock_big" } }, "false", false, true, {}, true },
        { "locked widget", { { "pw_clock_big" } }, "false", false, true, { { "dpsMeter.pluginWidgetsLocked.clock", "true" } }, false },
        { "widget of another plugin locked", { { "pw_clock_big" } }, "false", false, true, { { "dpsMeter.pluginWidgetsLocked.timer", "true" } }, true },
        { "hidden widget", { { "pw_clock_big", false } }, "false", false, true, {}, false },
        { "no widget label", { { "pw_Clock_big" }, { "pw_clock" }, { "pw__big" } }, "false", false, true, {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        for (auto const& [key, value] : c.settings)
            app.state->settings->set(key, value);
        if (c.tray)
            ASSERT_TRUE(app.shell.set_tray({ .id = "tray", .icon_path = "icon.png", .tooltip = "meter" }));
        // Set in every case, as the icon and the host that shows it are independent: an icon
        // without a host cannot be reached.
        app.shell.set_tray_host(c.tray_host);
        for (auto const& window : c.windows)
            ASSERT_TRUE(app.shell.create_window({ .label = window.label, .visibility = window.visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
        // The second argument names a window to leave out, so one that is about to go does not
        // count as a way back. The same label is passed in all cases but only matters where such a
        // window is open.
        EXPECT_EQ(other_surface_visible(app.handle(), "plugin-gone"), c.visible);
    }
}

TEST(MeterVisibility, the_meter_comes_back_after_start_only_when_nothing_else_shows)
{
    struct Case {
        char const* name;
        std::vector<Surface> others;
        bool shown;
    };
    // Only what the user can see counts: a plugin window that is open but hidden does not keep the
    // meter away.
    Case const cases[] = {
        { "nothing else", {}, true },
        { "a hidden plugin window", { { "plugin-clock", false } }, true },
        { "a visible plugin window", { { "plugin-clock" } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        app.register_state();
        // Both the wish and the window are off here, so the meter can come back only if the call
        // overrides the user's wish.
        app.state->settings->set("dpsMeter.showMeter", "false");
        add_meter(app, Meter::Hidden);
        for (auto const& window : c.others)
            ASSERT_TRUE(app.shell.create_window({ .label = window.label, .visibility = window.visible ? shell::Visibility::Shown : shell::Visibility::Hidden }));
        show_meter_if_nothing_else(app.handle());
        EXPECT_EQ(meter_state(app), c.shown ? "shown on top" : "hidden");
        // Bringing the meter back also stores the wish as "true", so the setting agrees with the
        // screen. If something else shows, the wish stays as it was.
        EXPECT_EQ(wish(app), c.shown ? "true" : "false");
    }
}

TEST(MeterVisibility, a_switched_off_meter_stays_hidden_when_its_page_is_ready)
{
    struct Case {
        char const* name;
        char const* caller;
        std::optional<std::string> wish;
        bool registered { true };
        std::string state;
    };
    // The meter is hidden only if the caller is the meter's own window and the wish is exactly
    // "false". A page of another window must not hide it, and without app state there is no wish
    // to follow.
    Case const cases[] = {
        { "switched off", "main", "false", true, "hidden" },
        { "switched on", "main", "true", true, "shown" },
        { "capital False", "main", "False", true, "shown" },
        { "another window asks", "settings", "false", true, "shown" },
        { "no app state", "main", std::nullopt, false, "shown" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopApp app;
        if (c.registered)
            app.register_state();
        if (c.wish)
            app.state->settings->set("dpsMeter.showMeter", *c.wish);
        add_meter(app, Meter::Visible);
        apply_start_visibility(app.handle(), c.caller);
        // "shown" without " on top" means that the window was left as it was and not shown again
        // through the switch.
        EXPECT_EQ(meter_state(app), c.state);
        // Silent on purpose in all cases: the stored wish did not change, so there is nothing to
        // tell the pages.
        EXPECT_TRUE(sent(app).empty());
    }
}

}
}
