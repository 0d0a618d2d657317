/*
 * Drives MenuWatch with a settable desktop and made-up times, so its timing rules are tested
 * without waiting. Each pass samples the desktop and returns what changed: log lines, a change of
 * the immediate open state, a newly published state and whether Alt can be read. The immediate
 * state needs the game in front for 300 ms, and the published state follows once it has held for
 * 250 ms. Most tests go through Timeline, which makes passes 100 ms apart and collects their
 * outcomes; a test that needs other instants calls the watch directly.
 */
#include "game_menus/menu_watch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace ky::game_menus {
namespace {

using namespace std::chrono_literals;
using window_detector::GameElevation;

// Used for both the cursor and the window centre by default, so a hidden cursor counts as parked
// and not as a drag.
constexpr ScreenPoint CENTRE { 650, 410 };

// The desktop as a test sets it; counts the questions that are asked only
// when needed.
struct FakeSamples final : MenuSamples {
    // The defaults describe normal play: the game in front, its rights no obstacle, the cursor
    // hidden at the centre and Alt up. A test changes only the samples it is about.
    bool front { true };
    GameElevation elevation { GameElevation::Fine };
    bool shown { false };
    std::optional<ScreenPoint> cursor { CENTRE };
    std::optional<ScreenPoint> centre { CENTRE };
    bool alt { false };

    int elevation_asks { 0 };
    int alt_asks { 0 };
    int place_asks { 0 };

    bool game_in_front() override { return front; }
    GameElevation game_elevation() override
    {
        ++elevation_asks;
        return elevation;
    }
    bool cursor_shown() override { return shown; }
    std::optional<ScreenPoint> pointer() override
    {
        ++place_asks;
        return cursor;
    }
    std::optional<ScreenPoint> front_window_centre() override { return centre; }
    bool alt_held() override
    {
        ++alt_asks;
        return alt;
    }
};

// A watcher run at 100 ms passes from a fixed start, remembering every outcome.
struct Timeline {
    MenuWatch watch;
    FakeSamples desktop;
    // Pass times are this start plus `next`, so the tests can speak in milliseconds from zero.
    TimePoint const start { std::chrono::hours(7) };
    std::chrono::milliseconds next { 0 };
    std::vector<std::string> lines;
    std::vector<bool> hiding_changes;
    std::vector<MenuState> published;

    PassOutcome pass()
    {
        // The pass runs at `next` before it is advanced: the first is at 0 ms, and afterwards
        // `next` holds the time of the coming pass. needs_next_pass is asked with that time.
        auto outcome = watch.pass(start + next, desktop);
        next += 100ms;
        lines.insert(lines.end(), outcome.lines.begin(), outcome.lines.end());
        // Filled only when a pass reports a change, so this vector is the sequence of changes and
        // not one value per pass.
        if (outcome.menus_open)
            hiding_changes.push_back(*outcome.menus_open);
        if (outcome.published)
            published.push_back(*outcome.published);
        return outcome;
    }
    // Passes until the next one would be at `at`.
    void pass_until(std::chrono::milliseconds at)
    {
        // The end is not included: from the start, pass_until(1000ms) makes ten passes, at 0 to
        // 900 ms. What a test sets next is first seen by the pass at 1,000 ms.
        while (next < at)
            pass();
    }
};

TEST(MenuWatch, plugin_pages_read_a_state_as_open_closed_or_not_known)
{
    struct Case {
        MenuState state;
        std::optional<bool> open;
    } const cases[] = {
        { MenuState::Open, true },
        { MenuState::Closed, false },
        { MenuState::Unknown, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        EXPECT_EQ(menu_open(c.state), c.open);
    }
}

TEST(MenuWatch, a_shown_cursor_counts_once_the_game_was_in_front_for_300_ms)
{
    Timeline run;
    run.desktop.shown = true;
    struct Step {
        std::chrono::milliseconds at;
        bool open;
    };
    // The times only label the trace, since Timeline advances itself. They show that the limit is
    // inclusive: the pass at exactly 300 ms opens the menu.
    Step const steps[] = { { 0ms, false }, { 100ms, false }, { 200ms, false }, { 300ms, true }, { 400ms, true } };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.at.count());
        run.pass();
        EXPECT_EQ(run.watch.menus_open(), step.open);
    }
    EXPECT_EQ(run.lines, (std::vector<std::string> { "Game cursor: shown (the game in front)", "Game menus: open, overlays hide" }));
    EXPECT_EQ(run.hiding_changes, std::vector<bool> { true });
    EXPECT_EQ(run.desktop.elevation_asks, 1) << "the game's rights are read when it comes to the front";
}

TEST(MenuWatch, the_published_state_follows_once_it_held_250_ms)
{
    struct Case {
        char const* name;
        std::chrono::milliseconds shown_from;
        std::chrono::milliseconds shown_until; // hidden again (parked at the centre)
        std::vector<MenuState> published; // by 2 s
    };
    Case const cases[] = {
        // Settled at 300 ms: closed from then, published at 600 (300 ms held at the 100 ms passes).
        { "never shown", 2000ms, 2000ms, { MenuState::Closed } },
        { "a menu from 1 s on", 1000ms, 2000ms, { MenuState::Closed, MenuState::Open } },
        { "a menu for 200 ms is never told", 1000ms, 1200ms, { MenuState::Closed } },
        { "a menu seen at four passes (held 300 ms) is", 1000ms, 1400ms, { MenuState::Closed, MenuState::Open, MenuState::Closed } },
    };
    // A menu shown from 1,000 to 1,200 ms is closed again after 200 ms, short of the 250 needed,
    // so nothing is told. Shown until 1,400 ms, it is still open at the pass at 1,300 ms, which
    // publishes Open; Closed begins at 1,400 and is published at 1,700.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline run;
        run.pass_until(c.shown_from);
        // The closed state is already published before the menu is shown, so each later entry
        // comes from the menu itself.
        EXPECT_EQ(run.published.size(), 1u);
        run.desktop.shown = true;
        run.pass_until(c.shown_until);
        run.desktop.shown = false;
        run.pass_until(2000ms);
        EXPECT_EQ(run.published, c.published);
        EXPECT_EQ(run.watch.published(), c.published.back());
    }
}

TEST(MenuWatch, a_state_is_told_exactly_250_ms_after_it_began)
{
    // Passes at any instants: the game in front from 0, settled (closed) at 300 ms.
    MenuWatch watch;
    // Timeline is not used here because its 100 ms steps can't land on 549 or 849 ms.
    FakeSamples desktop;
    TimePoint const start { std::chrono::hours(7) };
    struct Step {
        std::chrono::milliseconds at;
        bool shown;
        std::optional<MenuState> published;
    };
    // The hold is counted from the pass that first saw the state. Closed begins at 300, so 549 is
    // 1 ms early and 550 publishes; Open begins at 600 and is published at 850. The pass at 900
    // returns nothing because a state is told once, when it changes.
    Step const steps[] = {
        { 0ms, false, std::nullopt },
        { 300ms, false, std::nullopt },
        { 549ms, false, std::nullopt },
        { 550ms, false, MenuState::Closed },
        { 600ms, true, std::nullopt },
        { 849ms, true, std::nullopt },
        { 850ms, true, MenuState::Open },
        { 900ms, true, std::nullopt },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.at.count());
        desktop.shown = step.shown;
        EXPECT_EQ(watch.pass(start + step.at, desktop).published, step.published);
    }
}

TEST(MenuWatch, alt_held_shows_the_cursor_without_a_menu)
{
    Timeline run;
    run.desktop.shown = true;
    run.desktop.alt = true;
    // Long past both the settle time and the hold, so it is Alt and not a running timer that keeps
    // the menu from opening. Nothing is published either, since Alt leaves the state not known
    // instead of closed.
    run.pass_until(2000ms);
    EXPECT_FALSE(run.watch.menus_open());
    EXPECT_TRUE(run.hiding_changes.empty());
    EXPECT_TRUE(run.published.empty()) << "not known, as at start";
    EXPECT_EQ(run.lines, std::vector<std::string> { "Game cursor: shown, Alt held (the game in front)" });

    run.desktop.alt = false;
    run.pass_until(2400ms);
    EXPECT_TRUE(run.watch.menus_open());
    EXPECT_EQ(run.lines.back(), "Game menus: open, overlays hide");

    run.desktop.shown = false;
    run.desktop.alt = true;
    // The count is taken just before the pass, so the check covers this one pass, with Alt held
    // and the cursor hidden.
    int const asked = run.desktop.alt_asks;
    run.pass();
    EXPECT_EQ(run.desktop.alt_asks, asked) << "Alt is not read while the cursor is hidden";
}

TEST(MenuWatch, a_hidden_cursor_away_from_the_centre_is_a_drag_that_keeps_the_menu_open_up_to_30_s)
{
    struct Case {
        char const* name;
        std::optional<ScreenPoint> cursor;
        std::optional<ScreenPoint> centre;
        bool drag;
    };
    // One pixel of difference is allowed on each axis, so (651, 409) still counts as parked at
    // (650, 410), while (652, 410) is a drag. If either place can't be read, no drag is assumed
    // and the menu closes at once.
    Case const cases[] = {
        { "at the centre", CENTRE, CENTRE, false },
        { "one pixel off each way", ScreenPoint { CENTRE.x + 1, CENTRE.y - 1 }, CENTRE, false },
        { "two pixels off", ScreenPoint { CENTRE.x + 2, CENTRE.y }, CENTRE, true },
        { "far away", ScreenPoint { 10, 10 }, CENTRE, true },
        { "the pointer unreadable", std::nullopt, CENTRE, false },
        { "the window gone", ScreenPoint { 10, 10 }, std::nullopt, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline run;
        run.desktop.shown = true;
        // A drag can only carry on a menu that is already open, so the menu is opened first and
        // the settle time is well over before the cursor is hidden.
        run.pass_until(1000ms);
        ASSERT_TRUE(run.watch.menus_open());
        run.lines.clear();
        run.desktop.shown = false;
        run.desktop.cursor = c.cursor;
        run.desktop.centre = c.centre;
        run.pass();
        EXPECT_EQ(run.watch.menus_open(), c.drag);
        if (!c.drag) {
            EXPECT_EQ(run.lines, (std::vector<std::string> { "Game cursor: hidden (the game in front)", "Game menus: closed" }));
            continue;
        }
        EXPECT_EQ(run.lines, std::vector<std::string> { "Game cursor: hidden by a drag in a menu, which stays open" });
        // The drag began at 1,000 ms: still open at 30,900, over at 31,000.
        run.pass_until(31'000ms);
        // The last pass so far was at 30,900 ms, 29.9 s into the drag. The next one is at exactly
        // 31,000 ms, which ends the drag although the pointer never moved.
        EXPECT_TRUE(run.watch.menus_open());
        run.pass();
        EXPECT_FALSE(run.watch.menus_open());
        EXPECT_EQ(run.lines, (std::vector<std::string> { "Game cursor: hidden by a drag in a menu, which stays open", "Game cursor: the drag is over", "Game cursor: hidden (the game in front)", "Game menus: closed" }));
        // The drag itself reports no change of the open state: overlays stay hidden from the first
        // opening until the limit closes the menu.
        EXPECT_EQ(run.hiding_changes, (std::vector<bool> { true, false }));
    }
}

TEST(MenuWatch, a_drag_ends_when_the_cursor_shows_again_or_the_game_leaves_the_front)
{
    // Both ways of ending a drag run through the same steps. They differ in the result: showing
    // the cursor keeps the menu open, and leaving the front closes it.
    for (bool leaves : { false, true }) {
        SCOPED_TRACE(leaves ? "another window in front" : "the cursor shows");
        Timeline run;
        run.desktop.shown = true;
        run.pass_until(1000ms);
        run.desktop.shown = false;
        run.desktop.cursor = ScreenPoint { 10, 10 };
        // The drag starts at 1,000 ms and is far below its 30 s limit here, so the limit plays no
        // part in how it ends.
        run.pass_until(2000ms);
        ASSERT_TRUE(run.watch.menus_open());
        run.lines.clear();
        if (leaves)
            run.desktop.front = false;
        else
            run.desktop.shown = true;
        run.pass();
        if (leaves) {
            EXPECT_EQ(run.lines, (std::vector<std::string> { "Game cursor: hidden (another window in front)", "Game menus: closed" }));
            EXPECT_FALSE(run.watch.menus_open());
        } else {
            EXPECT_EQ(run.lines, std::vector<std::string> { "Game cursor: the drag is over" });
            EXPECT_TRUE(run.watch.menus_open());
        }
        // Back to a parked hidden cursor: no drag is left to go on.
        run.desktop.front = true;
        // The pointer is back at the centre before the cursor is seen hidden again. If the old
        // drag were still remembered, the menu would stay open here.
        run.desktop.shown = false;
        run.desktop.cursor = CENTRE;
        run.pass_until(3000ms);
        EXPECT_FALSE(run.watch.menus_open());
    }
}

TEST(MenuWatch, another_window_in_front_closes_the_menu_and_forgets_the_state)
{
    Timeline run;
    run.desktop.shown = true;
    run.pass_until(1000ms);
    ASSERT_TRUE(run.watch.menus_open());
    run.lines.clear();
    run.desktop.front = false;
    run.pass_until(1500ms);
    EXPECT_EQ(run.lines, (std::vector<std::string> { "Game cursor: shown (another window in front)", "Game menus: closed" }));
    EXPECT_EQ(run.hiding_changes, (std::vector<bool> { true, false }));
    // Open was published before the window changed. The state is then Unknown and not Closed,
    // because with another window in front the watch can't tell what the game shows; it is
    // published after the same 250 ms hold.
    EXPECT_EQ(run.published, (std::vector<MenuState> { MenuState::Open, MenuState::Unknown }));

    // Back in front: the settle time starts again and the rights are read again.
    run.desktop.front = true;
    // The game is seen in front again at 1,500 ms, so the passes up to 1,700 ms are still inside
    // the settle time. The next one, at 1,800 ms, has the full 300 ms and opens the menu.
    run.pass_until(1800ms);
    EXPECT_FALSE(run.watch.menus_open());
    run.pass();
    EXPECT_TRUE(run.watch.menus_open());
    EXPECT_EQ(run.desktop.elevation_asks, 2);
}

TEST(MenuWatch, passes_come_a_period_apart_only_while_time_or_a_key_decides)
{
    struct Case {
        char const* name;
        bool front;
        bool shown;
        std::optional<ScreenPoint> cursor; // where a hidden cursor is, after a shown one
        std::chrono::milliseconds until;
        bool needed;
    };
    // A further timed pass is needed while a timer runs (the settle time, the hold before
    // publishing, the drag limit) or while Alt or the pointer can change the answer. At 500 ms the
    // game has settled but Closed is only told at 600, so a pass is still due; at 2,000 ms in play
    // nothing is pending. With another window in front Alt does not matter, so even a shown cursor
    // needs no timed pass.
    Case const cases[] = {
        { "the game just came to the front: its settle time", true, false, std::nullopt, 200ms, true },
        { "settled, the closed state not yet told", true, false, std::nullopt, 500ms, true },
        { "in play, told", true, false, std::nullopt, 2000ms, false },
        { "a menu open: Alt is read", true, true, std::nullopt, 2000ms, true },
        { "a drag in a menu: the pointer is followed", true, true, ScreenPoint { 10, 10 }, 2000ms, true },
        { "the drag over, parked at the centre", true, true, CENTRE, 2000ms, false },
        { "another window in front, the cursor shown", false, true, std::nullopt, 2000ms, false },
        { "another window in front, the cursor hidden", false, false, std::nullopt, 2000ms, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline run;
        run.desktop.front = c.front;
        run.desktop.shown = c.shown;
        // For the drag cases a menu is opened during the first second, and only then is the cursor
        // hidden at the given place.
        if (c.cursor) {
            run.pass_until(1000ms);
            run.desktop.shown = false;
            run.desktop.cursor = c.cursor;
        }
        run.pass_until(c.until);
        EXPECT_EQ(run.watch.needs_next_pass(run.start + run.next), c.needed);
    }
}

TEST(MenuWatch, the_game_rights_decide_alt_readability_and_the_warning_is_logged_once)
{
    struct Case {
        GameElevation elevation;
        AltReadability readability;
    };
    Case const cases[] = {
        { GameElevation::Fine, AltReadability::Readable },
        { GameElevation::GameAboveMeter, AltReadability::Unreadable },
        { GameElevation::NoGame, AltReadability::Unknown },
    };
    std::string const warning = "Game menus: Alt can't be read while the game is in front (it runs as administrator,"
                                "                          the meter doesn't), so holding Alt hides overlays like a menu; Run as administrator fixes it";
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.elevation));
        Timeline run;
        run.desktop.elevation = c.elevation;
        auto outcome = run.pass();
        EXPECT_EQ(outcome.alt_readability, c.readability);
        EXPECT_EQ(run.pass().alt_readability, std::nullopt) << "read only when the game comes to the front";
        // Leaving the front and coming back makes the watch read the rights a second time. The
        // readability is reported again, but the warning must not be repeated, so its count stays
        // at 1.
        run.desktop.front = false;
        run.pass();
        run.desktop.front = true;
        EXPECT_EQ(run.pass().alt_readability, c.readability);
        auto const warnings = std::count(run.lines.begin(), run.lines.end(), warning);
        EXPECT_EQ(warnings, c.readability == AltReadability::Unreadable ? 1 : 0) << "said once while it stays unreadable";
    }
}

}
}
