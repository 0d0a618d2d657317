/*
 * Drives the floating damage numbers from setting to screen in a LoopApp whose shell, clock and
 * threads the test controls. Applying the setting leaves the building of the window to a task on
 * the runtime, so a test must run that runtime before it looks for the window. Hits wait in the
 * store's queue until a feed pass takes them out and sends them to the window as one event. Fits
 * and drags carry the label of the window that asks, and only the numbers' own label has an
 * effect. The kept place lives in the settings as text, x and y parted by a comma.
 */
#include "combat/store/damage_numbers/damage_numbers_write.h"
#include "windows/damage_numbers_window.h"

#include "support/log_capture.h"
#include "support/loop_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ky::windows {
namespace {

using namespace std::chrono_literals;
using shell::Point;
using shell::Size;

constexpr char const* NUMBERS = "damage-numbers";
constexpr char const* PLACE = "dpsMeter.damageNumbersPlace";

struct DamageNumbersWindow : testing::Test {
    DamageNumbersWindow() { app.register_state(); }

    combat::DataStorage& store() { return *app.world.store; }
    void set(char const* key, char const* value) { app.state->settings->set(key, value); }

    // The setting applied as a change of it does, with the opening task run.
    void switch_numbers(bool on)
    {
        set("dpsMeter.damageNumbers", on ? "true" : "false");
        // The window is not built inside this call. The opening waits on the runtime, and without
        // run_ready below a test would still find no window.
        apply_damage_numbers_setting(app.handle(), app.world.store);
        app.runtime.run_ready();
    }

    // Each hit carries its index in at, counted from 0 again on every call, so a payload shows
    // which hits are in it and which were dropped.
    void push_hits(int count)
    {
        for (int i = 0; i < count; ++i)
            store().damage_numbers().push_damage_number({ .at = i, .damage = 100, .skill = 11'000'000, .hits = 1 });
    }

    // Reading the shell's events does not empty them, so the result holds what was sent since the
    // test began. A size that stays at 1 after a further pass proves that this pass sent nothing.
    std::vector<shell::FakeShell::SentEvent> hit_events()
    {
        auto events = app.shell.events();
        std::erase_if(events, [](auto const& event) { return event.event != "damage-hits"; });
        return events;
    }

    // A window that does not exist gives an empty list, just like one that was left untouched, and
    // moved() is then false as well. Check that the window exists before relying on either.
    std::vector<std::string> calls() { return app.shell.window(NUMBERS).value_or(shell::FakeShell::FakeWindow {}).calls; }
    bool moved()
    {
        return std::ranges::any_of(calls(), [](std::string const& call) { return call.starts_with("set_physical_position"); });
    }

    test::LoopApp app;
};

TEST_F(DamageNumbersWindow, opens_on_top_without_the_focus_letting_every_click_through)
{
    // The game must hold the front before the window opens, since the return-focus thread expected
    // below is there to give it back.
    app.watch.desk.front = { front_window::Holder::Game, 0x777 };
    switch_numbers(true);
    auto const window = app.shell.window(NUMBERS);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->spec.title, "Kyrdane Floating Numbers");
    EXPECT_EQ(window->spec.url, shell::asset_url("damage-numbers.html"));
    EXPECT_EQ(window->spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(window->spec.taskbar, shell::Taskbar::Skipped);
    EXPECT_EQ(window->spec.focus_on_show, shell::FocusOnShow::Leave);
    EXPECT_EQ(window->spec.decorations, shell::Decorations::Frameless);
    EXPECT_EQ(window->spec.resizing, shell::Resizing::Fixed);
    EXPECT_TRUE(window->spec.transparent);
    EXPECT_FALSE(window->accepts_focus);
    EXPECT_EQ(window->size, (Size { 360, 400 }));
    // An empty list means that no part of the window takes a click. It differs from nullopt,
    // expected further down, which sets no limit and lets the whole window take the pointer.
    EXPECT_EQ(window->clickable_areas, std::vector<shell::Rect> {});
    EXPECT_FALSE(moved()) << "no kept place: where the window manager put it";
    EXPECT_TRUE(store().damage_numbers().damage_numbers_on());
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "return-focus", "damage-numbers" }))
        << "the game gets the front back should the window take it";

    (void)app.state->desk.set_layout_editing(true);
    apply_damage_numbers_click_through(app.handle());
    EXPECT_EQ(app.shell.window(NUMBERS)->clickable_areas, std::nullopt) << "takes the pointer while the layout is edited";
    (void)app.state->desk.set_layout_editing(false);
    app.state->settings->set("dpsMeter.overlayLocked", "true");
    // The areas were nullopt a moment ago and the runtime is not run here, so this call must
    // itself put the empty list back on the window that is already open.
    apply_damage_numbers_setting(app.handle(), app.world.store);
    EXPECT_EQ(app.shell.window(NUMBERS)->clickable_areas, std::vector<shell::Rect> {}) << "the lock plays no part";
}

TEST_F(DamageNumbersWindow, opens_at_the_kept_place_when_it_reads)
{
    struct Case {
        char const* kept;
        // Empty when the kept text is not two whole numbers with a comma between them. Spaces
        // around the numbers are allowed, as the first case shows.
        std::optional<Point> place;
    } const cases[] = {
        { "  -40 ,  120 ", Point { -40, 120 } },
        { "-40;120", std::nullopt },
        { "-40,abc", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.kept);
        test::LogCapture log;
        set(PLACE, c.kept);
        switch_numbers(true);
        ASSERT_TRUE(app.shell.window_exists(NUMBERS));
        // Built there: the window manager's first placement, itself kept as a move, cannot replace the place first.
        EXPECT_EQ(app.shell.window(NUMBERS)->spec.position, c.place);
        if (c.place) {
            EXPECT_EQ(app.shell.window(NUMBERS)->position, *c.place);
            EXPECT_TRUE(log.contains(logging::Level::Debug, "Floating Numbers: placed at -40,120"));
        } else {
            EXPECT_FALSE(moved());
        }
        // The cases share one app, so the window has to go before the next kept place can be read
        // by a new build.
        switch_numbers(false);
        EXPECT_FALSE(app.shell.window_exists(NUMBERS));
    }
}

TEST_F(DamageNumbersWindow, the_feed_sends_what_was_queued_in_one_batch_and_nothing_without_hits)
{
    switch_numbers(true);
    // A second feed, driven by hand. The thread that switch_numbers started is held and does not
    // run until run_held is called, so it cannot take hits from the queue first.
    DamageNumbersFeed feed(app.handle(), app.world.store);
    EXPECT_EQ(feed.pass(), DamageNumbersFeed::Next::Soon);
    EXPECT_TRUE(hit_events().empty()) << "no hits, no event";

    push_hits(600);
    EXPECT_EQ(feed.pass(), DamageNumbersFeed::Next::Soon);
    auto events = hit_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, NUMBERS);
    // The queue holds 512 hits. The 513th push drops hits 0 to 255 and leaves 257, and the
    // remaining 87 pushes bring that to 344, running from 256 to 599.
    ASSERT_EQ(events[0].payload.size(), 344u) << "the 513th hit dropped the oldest 256";
    EXPECT_EQ(events[0].payload.front()["at"], 256);
    EXPECT_EQ(events[0].payload.back()["at"], 599);
    feed.pass();
    EXPECT_EQ(hit_events().size(), 1u) << "the batch went once";

    // Closed by other means while the setting stays on: the hits are dropped.
    ASSERT_TRUE(app.shell.destroy(NUMBERS));
    push_hits(5);
    // The pass still empties the queue when it finds no window. Keeping the hits would make a
    // reopened window show old numbers in one burst.
    EXPECT_EQ(feed.pass(), DamageNumbersFeed::Next::Later);
    ASSERT_TRUE(app.shell.create_window({ .label = NUMBERS }));
    feed.pass();
    EXPECT_EQ(hit_events().size(), 1u) << "what came while it was closed is lost";
}

TEST_F(DamageNumbersWindow, the_feed_thread_passes_every_33_ms_waits_longer_while_closed_and_ends_with_the_program)
{
    switch_numbers(true);
    push_hits(2);
    std::vector<std::chrono::milliseconds> woke;
    // Called after each sleep of the feed with the time slept in total, not the length of that
    // sleep. It is also the only place where the test can act while run_held keeps this thread
    // busy.
    app.watch.clock.on_sleep = [&](std::chrono::milliseconds elapsed) {
        woke.push_back(elapsed);
        if (woke.size() == 2)
            (void)app.shell.destroy(NUMBERS);
        // Closing the gate ends the feed's loop; run_held would not return without it.
        if (woke.size() == 4)
            app.watch.gate.close(); // the program ends
    };
    app.watch.threads.run_held();
    // The single sleeps are 33, 33, 500 and 33 ms. The window goes during the second, the pass
    // after it answers Later and adds the 500, and then the usual 33 ms before a pass come again.
    EXPECT_EQ(woke, (std::vector<std::chrono::milliseconds> { 33ms, 66ms, 566ms, 599ms }));
    ASSERT_EQ(hit_events().size(), 1u);
    EXPECT_EQ(hit_events()[0].payload.size(), 2u);
}

TEST_F(DamageNumbersWindow, off_and_on_again_rebuilds_it_at_the_kept_place_and_the_feed_starts_once)
{
    test::LogCapture log;
    switch_numbers(true);
    store_damage_numbers_place(app.handle(), { 640, -12 });
    EXPECT_EQ(app.state->settings->get(PLACE), "640,-12");

    push_hits(3);
    switch_numbers(false);
    EXPECT_FALSE(app.shell.window_exists(NUMBERS));
    EXPECT_FALSE(store().damage_numbers().damage_numbers_on());
    EXPECT_TRUE(store().damage_numbers().take_damage_numbers().empty()) << "switching off empties the queue";
    push_hits(3);
    EXPECT_TRUE(store().damage_numbers().take_damage_numbers().empty()) << "nothing is queued while off";

    switch_numbers(true);
    ASSERT_TRUE(app.shell.window_exists(NUMBERS));
    EXPECT_EQ(app.shell.window(NUMBERS)->position, (Point { 640, -12 }));
    // The thread outlives the switching off, so switching on again must find it running. A second
    // one would take hits from the same queue.
    EXPECT_EQ(std::ranges::count(app.watch.threads.names, "damage-numbers"), 1);
    EXPECT_EQ(log.messages(logging::Level::Info), (std::vector<std::string> { "Floating Numbers: the feed started" }));

    // Off again before the opening task ran: no window against the setting.
    switch_numbers(false);
    set("dpsMeter.damageNumbers", "true");
    // Applied without running the runtime, so the opening task is still waiting when the setting
    // goes off. The run_ready inside switch_numbers(false) then runs it, and it has to read the
    // setting again instead of trusting the moment it was queued.
    apply_damage_numbers_setting(app.handle(), app.world.store);
    switch_numbers(false);
    EXPECT_FALSE(app.shell.window_exists(NUMBERS));
}

TEST_F(DamageNumbersWindow, before_the_state_is_registered_it_stays_off)
{
    test::LoopApp bare;
    // Switched on by hand so that a change made by the call below would show.
    bare.world.store->damage_numbers().set_damage_numbers_on(true);
    apply_damage_numbers_setting(bare.handle(), bare.world.store);
    bare.runtime.run_ready();
    EXPECT_FALSE(bare.shell.window_exists(NUMBERS));
    EXPECT_TRUE(bare.world.store->damage_numbers().damage_numbers_on()) << "the store is left alone";
    store_damage_numbers_place(bare.handle(), { 1, 2 }); // nothing to keep it in, nothing breaks
}

TEST_F(DamageNumbersWindow, an_open_window_is_not_built_twice_and_the_feed_still_starts)
{
    set("dpsMeter.damageNumbers", "true");
    ASSERT_TRUE(app.shell.create_window({ .label = NUMBERS }));
    EXPECT_FALSE(open_damage_numbers_window(app.handle())) << "the shell refuses a second window of the label";
    open_damage_numbers_task(app.handle(), app.world.store);
    // A window built by the task refuses the focus, as the first test checks, so true here means
    // that this is still the window made above.
    EXPECT_TRUE(app.shell.window(NUMBERS)->accepts_focus) << "the task left the open window alone";
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "damage-numbers" }));
}

struct Fit {
    double width;
    double height;
    double shift_x { 0 };
    double shift_y { 0 };
};

TEST_F(DamageNumbersWindow, a_fit_sizes_within_limits_and_moves_only_for_a_shift_that_moves)
{
    struct Case {
        char const* name;
        Fit fit;
        Size size;
        std::optional<Point> place;
    } const cases[] = {
        { "too narrow and too tall", { 50, 5000 }, { 160, 1400 }, std::nullopt },
        { "no shift", { 300, 300, 0, 0 }, { 300, 300 }, std::nullopt },
        { "a shift too large", { 300, 300, 2500, 0 }, { 300, 300 }, std::nullopt },
        { "a shift", { 300, 300, 10, -4 }, { 300, 300 }, Point { 110, 96 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new app for each case, so that neither a kept place nor a recent fit carries over into
        // the next.
        test::LoopApp fresh;
        fresh.register_state();
        ASSERT_TRUE(fresh.shell.create_window({ .label = NUMBERS, .position = Point { 100, 100 } }));
        // Width is held to at least 160 and height to at most 1400. A shift is judged apart from
        // the size: 2500 is refused as a whole and nothing is kept, yet the size is still applied.
        // The shift 10,-4 takes 100,100 to 110,96, and that place is kept.
        fit_damage_numbers(fresh.handle(), NUMBERS, c.fit.width, c.fit.height, c.fit.shift_x, c.fit.shift_y);
        auto const window = fresh.shell.window(NUMBERS);
        EXPECT_EQ(window->size, c.size);
        EXPECT_EQ(window->position, c.place.value_or(Point { 100, 100 }));
        EXPECT_EQ(fresh.state->settings->get(PLACE), c.place ? std::optional(fmt::format("{},{}", c.place->x, c.place->y)) : std::nullopt);
        EXPECT_EQ(window->clickable_areas, std::vector<shell::Rect> {}) << "the pointer rule again";
    }
}

TEST_F(DamageNumbersWindow, fits_within_two_seconds_add_up_from_the_last_place_given)
{
    ASSERT_TRUE(app.shell.create_window({ .label = NUMBERS, .position = Point { 100, 100 } }));
    fit_damage_numbers(app.handle(), NUMBERS, 300, 300, 10, 0);
    // The window manager still reports the old place.
    ASSERT_TRUE(app.shell.set_position(NUMBERS, { 100, 100 }));
    app.runtime.advance(100ms);
    // Counts from 110, the place given by the first fit, and reaches 120. Counting from the
    // reported 100 would give 110 and lose the first shift.
    fit_damage_numbers(app.handle(), NUMBERS, 300, 300, 10, 0);
    EXPECT_EQ(app.shell.window(NUMBERS)->position, (Point { 120, 100 }));
    EXPECT_EQ(app.state->settings->get(PLACE), "120,100");

    ASSERT_TRUE(app.shell.set_position(NUMBERS, { 400, 50 }));
    // Three seconds is past the two-second span, so the place given earlier no longer counts and
    // the shift of 7 is added to the reported 400,50.
    app.runtime.advance(3s);
    fit_damage_numbers(app.handle(), NUMBERS, 300, 300, 0, 7);
    EXPECT_EQ(app.shell.window(NUMBERS)->position, (Point { 400, 57 })) << "later fits start from where the window is";
}

TEST_F(DamageNumbersWindow, fits_and_drags_from_other_windows_change_nothing)
{
    ASSERT_TRUE(app.shell.create_window({ .label = NUMBERS, .position = Point { 100, 100 } }));
    ASSERT_TRUE(app.shell.create_window({ .label = "main" }));
    (void)app.state->desk.set_layout_editing(true);
    // Layout editing is on and the size and shift would both have an effect, so the label of the
    // asking window is the only thing left that can stop these calls.
    fit_damage_numbers(app.handle(), "main", 50, 5000, 10, 10);
    drag_damage_numbers(app.handle(), "main");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(app.shell.window("main")->calls.empty());
    EXPECT_EQ(app.state->settings->get(PLACE), std::nullopt);
}

TEST_F(DamageNumbersWindow, the_numbers_are_dragged_only_while_the_layout_is_edited)
{
    ASSERT_TRUE(app.shell.create_window({ .label = NUMBERS }));
    drag_damage_numbers(app.handle(), NUMBERS);
    EXPECT_TRUE(calls().empty());
    (void)app.state->desk.set_layout_editing(true);
    drag_damage_numbers(app.handle(), NUMBERS);
    EXPECT_EQ(calls(), (std::vector<std::string> { "move_drag" }));
}

TEST_F(DamageNumbersWindow, a_preview_reaches_every_window)
{
    preview_damage_numbers(app.handle());
    auto const events = app.shell.events();
    // Stops the test when nothing was sent, since events[0] below would then read past the end.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "");
    EXPECT_EQ(events[0].event, "damage-numbers-preview");
    EXPECT_EQ(events[0].text, R"({"ms":10000})");
}

}
}
