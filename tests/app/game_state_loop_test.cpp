/*
 * Steps the game-state loop by hand, one pass per 500 ms of a made-up clock, and checks which
 * events it sends and which windows it hides, shows or restacks. A test changes settings or the
 * fake desktop, pointer and plugin answers, ticks on, and then reads what the recording shell
 * holds. Tick numbers carry the meaning: game window and party are checked on every fourth tick,
 * while hiding out of combat or behind another program waits until tick 21. Ticks go through the
 * rig's helpers, since they also move the clock.
 */
#include "app/game_state_loop.h"

#include "combat/store/character/character_write.h"
#include "combat/store/core/store_core.h"
#include "combat/store/progress/progress_write.h"
#include "support/fake_desktop.h"
#include "support/fake_pointer.h"
#include "support/fake_window_stack.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/recording_plugin_seam.h"
#include "support/store_builders.h"
#include "windows/hidden_with_meter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ky::app {
namespace {

using logging::Level;
using window_detector::WindowFacts;

constexpr std::uint32_t OWN_PID = 900;
// The time of tick 1. Tick n runs at START_MS + (n - 1) * 500, so tick 21 is exactly 10 s after
// the start.
constexpr std::int64_t START_MS = 1'700'000'000'000;
// Milliseconds from 0001-01-01 to 1970-01-01. Adding it to a Unix time gives the calendar count
// that PingFeed writes into its stamps.
constexpr std::int64_t CALENDAR_EPOCH_MS = 62'135'596'800'000;
constexpr std::uint16_t SERVER_PORT = 7777;
constexpr std::uint16_t CLIENT_PORT = 50123;

WindowFacts const GAME { "AION2", "C:\\AION2\\Bin64\\aion2.exe", true, 4242 };
// Carries the pid that the loop is given as its own; the pids of the other two windows differ from
// it.
WindowFacts const OURS { "Kyrdane DPS Meter", "/usr/bin/solvey-dps", true, OWN_PID };
WindowFacts const OTHER { "bash", "/usr/bin/xterm", true, 11 };

// The desktop as the loop sees it: whether the game's window exists and who
// has the front.
struct Desk {
    test::FakeDesktop desktop;

    // Only says whether the game's window exists. Who is in front is set apart from it, so the
    // game can run behind another program.
    void set_game(bool running) { desktop.windows = running ? std::vector<WindowFacts> { GAME } : std::vector<WindowFacts> {}; }
    // An empty optional means that no window has the front.
    void set_front(std::optional<WindowFacts> front) { desktop.foreground = std::move(front); }
};

// A loop over a recording shell with the meter window, a desktop, a pointer
// and a plugin seam that the test sets; a tick is 500 ms of the loop's clock.
struct Rig {
    explicit Rig(test::PluginAnswers answers = {})
        : seam(std::move(answers))
    {
        // State and meter window are in place before the loop is built, so its first pass already
        // finds both.
        app.register_state();
        // Like the real meter, it opens without taking the focus.
        EXPECT_TRUE(app.shell.create_window(
            { .label = "main", .position = shell::Point { 100, 100 }, .size = { 300, 200 }, .focus_on_show = shell::FocusOnShow::Leave }));
        // The loop gets pointers to members of this rig and a callback that reads menu_hides
        // through this, so a test can change them between ticks and the rig must stay where it was
        // built.
        loop = std::make_unique<GameStateLoop>(app.handle(),
            GameStateWorld { .desktop = &desk.desktop, .pointer = &pointer, .stack = &stack, .own_pid = OWN_PID, .menu_hides_meter = [this] { return menu_hides; } },
            START_MS);
    }

    // The clock moves after the pass, so between ticks `now` is the time of the coming tick. False
    // means that the loop wants to end.
    bool tick()
    {
        bool const go_on = loop->pass(now);
        now += 500;
        return go_on;
    }
    void ticks(int count)
    {
        // ASSERT leaves only this helper when the loop ends early, not the calling test, which
        // goes on with its own checks.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(tick());
    }
    // Runs ticks up to and including tick `n`.
    void ticks_to(std::uint64_t n)
    {
        // Counts from the loop's own tick number, so it does nothing when tick n has already run.
        while (loop->ticks() < n)
            ASSERT_TRUE(tick());
    }
    void set(char const* key, char const* value) { app.state->settings->set(key, value); }

    // Everything sent under this name since the rig was made, in sending order. Expected lists and
    // counts therefore grow from step to step.
    std::vector<nlohmann::json> sent(std::string const& event)
    {
        std::vector<nlohmann::json> payloads;
        for (auto const& sent_event : app.shell.events())
            if (sent_event.event == event)
                payloads.push_back(sent_event.payload);
        return payloads;
    }
    std::size_t count(std::string const& event) { return sent(event).size(); }
    // Returns a copy of the window as it is now; it has to be fetched again after a tick.
    shell::FakeShell::FakeWindow meter() { return *app.shell.window("main"); }
    bool meter_minimized() { return meter().minimized; }
    // The meter carries the loop's reason on the window desk.
    bool rules_hid_meter() { return app.state->desk.holds("main", windows::HideReason::MeterRules); }

    test::LoopApp app;
    test::ScopedPluginSeam seam;
    Desk desk;
    test::FakePointer pointer;
    test::FakeWindowStack stack;
    bool menu_hides { false };
    std::int64_t now { START_MS };
    // Declared last and so destroyed first, while the fakes it points to still exist.
    std::unique_ptr<GameStateLoop> loop;
};

// Ping answers through the tracker's calendar stamps, one a second.
class PingFeed {
public:
    // The tracker's own clock stands still at zero; the time that matters comes with each packet.
    PingFeed()
        : tracker(std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; }))
    {
    }

    void answer(std::int64_t ping_ms)
    {
        m_at += 1000;
        // The stamp lies ping_ms before the arrival, so arrival minus stamp gives the ping back.
        // The first answer(100) arrives at 1'001'000 and is stamped 1'000'900 plus the calendar
        // offset.
        std::uint64_t stamp = static_cast<std::uint64_t>(m_at + CALENDAR_EPOCH_MS - ping_ms);
        std::vector<std::uint8_t> bytes { 0x03, 0x36, 0x00, 0x00 };
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
        tracker->observe({ bytes, SERVER_PORT, CLIENT_PORT, m_at }, SERVER_PORT);
    }

    std::shared_ptr<combat::PingTracker> tracker;

private:
    // Runs apart from the rig's clock: several answers can arrive, a second apart, before a single
    // tick.
    std::int64_t m_at { 1'000'000 };
};

TEST(GameStateLoop, jitter_is_sent_to_one_decimal_halves_away_from_zero)
{
    // 3.25 is the telling case: ten times it is 32.5, which goes to 33 and so 3.3, where rounding
    // halves to even would give 3.2.
    struct Case {
        double jitter;
        double sent;
    } const cases[] = { { 3.25, 3.3 }, { 3.24, 3.2 }, { 3.0, 3.0 }, { 0.05, 0.1 }, { 0.04, 0.0 }, { 12.96, 13.0 } };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(jitter_to_send(c.jitter), c.sent) << c.jitter;
}

TEST(GameStateLoop, ping_goes_out_when_new_changed_or_every_fourth_tick)
{
    Rig rig;
    PingFeed feed;
    rig.app.state->ping = feed.tracker;

    rig.ticks(2);
    EXPECT_EQ(rig.count("ping-update"), 0u) << "no ping yet";
    // Two answers before one tick: only the newer, 110, goes out.
    feed.answer(100);
    feed.answer(110);
    rig.tick(); // tick 3: a first ping
    EXPECT_EQ(rig.sent("ping-update"), (std::vector<nlohmann::json> { 110 }));
    EXPECT_EQ(rig.count("ping-jitter"), 0u) << "two samples make no jitter";

    struct Step {
        char const* name;
        std::optional<std::int64_t> answer;
        std::vector<nlohmann::json> pings; // all sent so far
    } const steps[] = {
        { "tick 4 sends the unchanged ping again", std::nullopt, { 110, 110 } },
        { "tick 5 leaves it alone", std::nullopt, { 110, 110 } },
        { "a change goes out at once", 97, { 110, 110, 97 } },
        { "tick 7 leaves it alone", std::nullopt, { 110, 110, 97 } },
        { "tick 8 again", std::nullopt, { 110, 110, 97, 97 } },
    };
    // The steps are ticks 4 to 8 of one rig. The repeat follows the tick number and not the time
    // since the last sending, so 110 goes out again at tick 4 right after tick 3, and 97 at tick 8
    // after tick 6.
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.answer)
            feed.answer(*step.answer);
        rig.tick();
        EXPECT_EQ(rig.sent("ping-update"), step.pings);
    }
    // The pings sent once three samples were in went with their jitter.
    EXPECT_EQ(rig.count("ping-jitter"), 2u);
}

TEST(GameStateLoop, jitter_of_the_samples_is_sent_rounded_after_the_ping)
{
    // The pings only rise, so the steps between neighbours add up to last minus first: 113 - 100 =
    // 13 over 4 steps, and 129 - 100 = 29 over 9.
    struct Case {
        std::vector<std::int64_t> pings;
        double jitter;
    } const cases[] = {
        { { 100, 103, 106, 110, 113 }, 3.3 }, // 13 / 4 = 3.25
        { { 100, 103, 106, 109, 113, 116, 119, 122, 125, 129 }, 3.2 }, // 29 / 9 = 3.22
    };
    for (auto const& c : cases) {
        // Fresh for each case, so neither samples nor events of the case before are counted.
        Rig rig;
        PingFeed feed;
        rig.app.state->ping = feed.tracker;
        for (auto ping : c.pings)
            feed.answer(ping);
        rig.tick();
        auto events = rig.app.shell.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].event, "ping-update");
        EXPECT_EQ(events[1].event, "ping-jitter");
        EXPECT_DOUBLE_EQ(events[1].payload.get<double>(), c.jitter);
    }
}

TEST(GameStateLoop, odyle_energy_and_flight_power_go_out_on_change_and_every_fourth_tick)
{
    Rig rig;
    auto& store = *rig.app.world.store;
    // The flight power readings below are for this same entity, 1001.
    test::StoreSetup(store).local(1001).local_name("Aria").own_server(2021);
    rig.ticks(1);
    EXPECT_EQ(rig.count("odyle-energy"), 0u);
    EXPECT_EQ(rig.count("flight-power"), 0u);

    store.progress().record_content({}, combat::OdyleEnergy { 40, 7 }, combat::ContentScope::Entries, START_MS);
    store.character().update_flight_power({ .current = 12'000, .max = std::nullopt, .entity = 1001 }, START_MS);
    // Tick 2 is no fourth tick, so both events go out only because their values are new.
    rig.tick(); // tick 2
    ASSERT_EQ(rig.count("odyle-energy"), 1u);
    auto odyle = rig.sent("odyle-energy")[0];
    // The name is null although the store knows the local player as Aria, whose name does go out
    // with the flight power below.
    EXPECT_EQ(odyle, (nlohmann::json { { "basic", 40 }, { "charged", 7 }, { "name", nullptr }, { "server", 2021 } }));
    ASSERT_EQ(rig.count("flight-power"), 1u);
    // No maximum was given, so it is sent as null and not left out, and the rates are the view's
    // defaults.
    EXPECT_EQ(rig.sent("flight-power")[0],
        (nlohmann::json { { "current", 12'000 }, { "max", nullptr }, { "ratePerS", combat::FlightPowerView::DEFAULT_RATE_PER_S }, { "flying", false },
            { "drainPerS", combat::FlightPowerView::DEFAULT_DRAIN_PER_S }, { "atMs", START_MS }, { "name", "Aria" } }));

    // The two counts are totals so far. Ticks 5 and 6 change one value each, which shows that a
    // change of one does not send the other along.
    struct Step {
        char const* name;
        std::function<void()> change;
        std::size_t odyle;
        std::size_t flight;
    } const steps[] = {
        { "tick 3: nothing new", [] {}, 1, 1 },
        { "tick 4: both again", [] {}, 2, 2 },
        { "tick 5: odyle changes", [&] { store.progress().record_content({}, combat::OdyleEnergy { 41, 7 }, combat::ContentScope::Entries, START_MS); }, 3, 2 },
        { "tick 6: flight power changes",
            [&] { store.character().update_flight_power({ .current = 11'000, .max = 30'000, .entity = 1001 }, START_MS + 3000); }, 3, 3 },
        { "tick 7: nothing new", [] {}, 3, 3 },
        { "tick 8: both again", [] {}, 4, 4 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        rig.tick();
        EXPECT_EQ(rig.count("odyle-energy"), step.odyle);
        EXPECT_EQ(rig.count("flight-power"), step.flight);
    }
    // Index 2 is the third sending: tick 5 for odyle energy, after ticks 2 and 4, and tick 6 for
    // flight power.
    EXPECT_EQ(rig.sent("odyle-energy")[2]["basic"], 41);
    EXPECT_EQ(rig.sent("flight-power")[2]["max"], 30'000);
    EXPECT_EQ(rig.sent("flight-power")[2]["current"], 11'000);
}

TEST(GameStateLoop, flight_power_names_nobody_while_the_player_is_unknown)
{
    combat::FlightPowerView reading { .max = 20'000, .at_ms = 5, .current = 9, .rate_per_s = 1, .drain_per_s = 2, .flying = true };
    // Compared as text, so the order of the keys is fixed along with the values, and an unknown
    // name must appear as null.
    EXPECT_EQ(flight_power_payload(reading, std::nullopt).dump(),
        R"({"current":9,"max":20000,"ratePerS":1,"flying":true,"drainPerS":2,"atMs":5,"name":null})");
}

TEST(GameStateLoop, out_of_combat_hides_the_meter_only_after_the_first_ten_seconds_and_the_delay)
{
    // By its delay alone the 5 s case would hide the meter at tick 11; the opening ten seconds
    // push that to tick 21. The values that are no usable number of seconds must act like "off"
    // and not like a short delay.
    struct Case {
        char const* name;
        char const* seconds;
        std::uint64_t hidden_at; // 0: never within the ticks run
    } const cases[] = {
        // The delay ran out long before: the meter goes at tick 21, not earlier.
        { "5 s", "5", 21 },
        // Last activity is the start (tick 1 at START_MS): 30 s is tick 61.
        { "30 s", "30", 61 },
        { "off", "0", 0 },
        { "not a number", "-5", 0 },
        { "the largest", "4294967295", 0 },
        { "beyond the largest", "18446744073709551615", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.set("dpsMeter.hideOutOfCombat", c.seconds);
        std::uint64_t hidden_at = 0;
        // Stops at the first hiding or after 80 ticks, which is 39.5 s after the start and well
        // past the 30 s case.
        while (rig.loop->ticks() < 80 && hidden_at == 0) {
            ASSERT_TRUE(rig.tick());
            if (rig.meter_minimized())
                hidden_at = rig.loop->ticks();
        }
        EXPECT_EQ(hidden_at, c.hidden_at);
    }
}

TEST(GameStateLoop, use_of_the_meter_and_hits_postpone_out_of_combat_hiding)
{
    Rig rig;
    rig.set("dpsMeter.hideOutOfCombat", "10");
    // The meter covers 100 to 400 across and 100 to 300 down, so this point is inside it and 5, 5
    // below is outside.
    rig.pointer.move_to(150, 150); // over the meter
    rig.ticks_to(40);
    // Without the pointer there, a 10 s delay would have hidden it at tick 21.
    EXPECT_FALSE(rig.meter_minimized()) << "the pointer over the meter is use";

    rig.pointer.move_to(5, 5);
    rig.ticks_to(45);
    // 45 ticks have run, so `now` is 22.5 s after the start. Ten seconds later is 32.5 s, tick 66.
    // The last pointer use at tick 40 alone would have ended the delay at tick 60, so staying
    // visible until 65 is due to the hit.
    test::core_of(*rig.app.world.store).note_hit(rig.now); // a hit at tick 46's time
    rig.ticks_to(65);
    EXPECT_FALSE(rig.meter_minimized()) << "10 s after the hit is tick 66";
    rig.ticks_to(66);
    EXPECT_TRUE(rig.meter_minimized());
    EXPECT_TRUE(rig.rules_hid_meter());

    // A tool window in view is use as well: the meter comes back.
    ASSERT_TRUE(rig.app.shell.create_window({ .label = "settings" }));
    rig.tick();
    EXPECT_FALSE(rig.meter_minimized());
    EXPECT_FALSE(rig.rules_hid_meter());
}

TEST(GameStateLoop, a_meter_switched_off_is_never_shown_by_the_rules)
{
    Rig rig;
    rig.set("dpsMeter.hideWhenGameClosed", "true");
    rig.ticks_to(4);
    EXPECT_TRUE(rig.meter_minimized()) << "no game window at the first check";
    rig.set("dpsMeter.showMeter", "false");
    // The reason for hiding is gone now, and with the meter switched on it would come back at tick
    // 8. The loop drops its own reason but leaves the window minimized.
    rig.desk.set_game(true);
    rig.ticks_to(8);
    EXPECT_TRUE(rig.meter_minimized());
    EXPECT_FALSE(rig.rules_hid_meter()) << "auto-hidden falls back to false";
}

TEST(GameStateLoop, hides_and_shows_by_the_game_window_and_the_party)
{
    // The flags are compared as exact text, so "True" does not switch a rule on. A party list with
    // one member still counts as solo, and two make a party.
    struct Case {
        char const* name;
        char const* when_closed;
        char const* when_solo;
        bool game;
        int members;
        bool hidden;
    } const cases[] = {
        { "game closed", "true", "false", false, 3, true },
        { "game closed, flag with a capital", "True", "false", false, 3, false },
        { "game running", "true", "false", true, 0, false },
        { "solo", "false", "true", true, 1, true },
        { "in a party", "false", "true", true, 2, false },
        { "solo without the rule", "false", "false", true, 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.set("dpsMeter.hideWhenGameClosed", c.when_closed);
        rig.set("dpsMeter.hideWhenSolo", c.when_solo);
        rig.desk.set_game(c.game);
        // Each name differs, so every call adds another member.
        for (int i = 0; i < c.members; ++i)
            test::StoreSetup(*rig.app.world.store).party_member("member" + std::to_string(i));
        rig.ticks_to(3);
        EXPECT_FALSE(rig.meter_minimized()) << "the rules are first applied at tick 4";
        rig.ticks_to(4);
        EXPECT_EQ(rig.meter_minimized(), c.hidden);
    }
}

TEST(GameStateLoop, a_rule_hidden_meter_returns_unless_the_menu_rule_holds_it)
{
    Rig rig;
    rig.set("dpsMeter.hideWhenGameClosed", "true");
    rig.ticks_to(4);
    ASSERT_TRUE(rig.meter_minimized());
    rig.desk.set_game(true);
    // Both change between two checks: the loop gives up its own reason, but the menu rule alone is
    // enough to keep the window minimized.
    rig.menu_hides = true;
    rig.ticks_to(8);
    EXPECT_TRUE(rig.meter_minimized()) << "the game menu keeps it hidden";
    EXPECT_FALSE(rig.rules_hid_meter());

    // The same course without the menu rule, to show that it was the only thing holding the first
    // meter back.
    Rig again;
    again.set("dpsMeter.hideWhenGameClosed", "true");
    again.ticks_to(4);
    again.desk.set_game(true);
    again.ticks_to(8);
    EXPECT_FALSE(again.meter_minimized());
    // Coming back also restores the place above other windows and sends one resize event to the
    // page.
    EXPECT_EQ(again.meter().spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(again.count("force-resize"), 1u);
}

TEST(GameStateLoop, auto_hide_takes_three_ticks_without_the_game_or_the_program_in_front)
{
    struct Case {
        char const* name;
        std::optional<WindowFacts> front;
        // Answered by the plugin seam. In the last case the desktop names another program in
        // front, and this answer alone keeps the meter visible.
        bool own_window_focused;
        bool hidden;
    } const cases[] = {
        { "another program", OTHER, false, true },
        { "a window without a process", WindowFacts { "x", std::nullopt, true, 0 }, false, true },
        { "the game", GAME, false, false },
        { "a plugin window of ours", OTHER, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(test::PluginAnswers { .own_window_focused = c.own_window_focused });
        rig.set("dpsMeter.autoHideMeter", "true");
        rig.desk.set_game(true);
        rig.desk.set_front(c.front);
        // The other program has been in front since tick 1, but counting starts at tick 21, so the
        // three ticks are 21, 22 and 23.
        rig.ticks_to(22);
        EXPECT_FALSE(rig.meter_minimized()) << "ticks 21 and 22";
        rig.ticks_to(23);
        EXPECT_EQ(rig.meter_minimized(), c.hidden);
    }
}

TEST(GameStateLoop, auto_hide_shows_the_meter_again_when_the_game_returns)
{
    Rig rig;
    rig.set("dpsMeter.autoHideMeter", "true");
    rig.desk.set_game(true);
    rig.desk.set_front(OTHER);
    rig.ticks_to(10);
    EXPECT_FALSE(rig.meter_minimized()) << "nothing before tick 21";
    rig.ticks_to(23);
    ASSERT_TRUE(rig.meter_minimized());
    rig.desk.set_front(GAME);
    // Set together with the game's return, so the loop wants to show the meter in the very tick in
    // which the menu rule forbids it.
    rig.menu_hides = true;
    rig.tick();
    EXPECT_TRUE(rig.meter_minimized()) << "held by the game-menu rule";
    // No change of the front is needed: the next tick tries again and succeeds.
    rig.menu_hides = false;
    rig.tick();
    EXPECT_FALSE(rig.meter_minimized());
    // Another program again: three more ticks.
    rig.desk.set_front(OTHER);
    // The game in front has set the count back to zero, so two ticks are not enough, although the
    // opening wait is long over.
    rig.ticks(2);
    EXPECT_FALSE(rig.meter_minimized());
    rig.tick();
    EXPECT_TRUE(rig.meter_minimized());
}

TEST(GameStateLoop, closes_with_the_game_only_after_seeing_it_and_ten_seconds_gone)
{
    test::LogCapture log;
    Rig rig;
    rig.set("dpsMeter.closeWithGame", "true");
    // The setting is on and there is no game, for 19.5 s. That is longer than the ten seconds, so
    // only never having seen the game keeps the loop going.
    rig.ticks_to(40);
    EXPECT_EQ(rig.loop->ticks(), 40u) << "never seen: it keeps running";

    // The window is looked for on every fourth tick, so ticks 41 to 43 do not notice it yet.
    rig.desk.set_game(true);
    rig.ticks_to(44); // seen at tick 44
    rig.desk.set_game(false);
    // Missing from tick 48 on; 10 s later is tick 68.
    while (rig.loop->ticks() < 67)
        ASSERT_TRUE(rig.tick()) << rig.loop->ticks();
    // Tick 68 is 20 ticks, or 10 s, after the first miss at tick 48, and the pass returns false to
    // end the loop.
    EXPECT_FALSE(rig.tick());
    EXPECT_EQ(rig.loop->ticks(), 68u);
    EXPECT_TRUE(log.contains(Level::Info, "AION2 closed: closing the meter with it (Settings)"));
}

TEST(GameStateLoop, a_game_that_returns_in_time_keeps_the_meter)
{
    Rig rig;
    rig.set("dpsMeter.closeWithGame", "true");
    rig.desk.set_game(true);
    rig.ticks_to(4);
    rig.desk.set_game(false);
    rig.ticks_to(20); // gone from tick 8 on: 6 s
    rig.desk.set_game(true);
    // Tick 24 sees the game and forgets the first absence. If it were kept, tick 40 would be 16 s
    // after the miss at tick 8 and the loop would end.
    rig.ticks_to(24);
    rig.desk.set_game(false);
    rig.ticks_to(40); // gone again from tick 28: 6 s, counted afresh
    EXPECT_EQ(rig.loop->ticks(), 40u);
    rig.set("dpsMeter.closeWithGame", "1");
    // The game has been missing since tick 28, 26 s by now, so the changed value is all that keeps
    // the loop running.
    rig.ticks_to(80);
    EXPECT_EQ(rig.loop->ticks(), 80u) << "only exactly \"true\" closes";
}

TEST(GameStateLoop, the_dock_is_on_top_while_the_front_is_ours_or_the_game_s)
{
    Rig rig;
    // Starts as Normal, so that being raised can be told apart from being left alone.
    ASSERT_TRUE(rig.app.shell.create_window({ .label = "plugins-dock", .stacking = shell::Stacking::Normal }));
    rig.desk.set_front(GAME);
    rig.ticks_to(20);
    EXPECT_EQ(rig.app.shell.window("plugins-dock")->spec.stacking, shell::Stacking::Normal) << "left alone for 10 s";

    // Each step is one tick, the first being tick 21, so a change of front acts at once without
    // the three-tick wait of the meter. Nobody in front counts like the game or ours.
    struct Step {
        char const* name;
        std::optional<WindowFacts> front;
        shell::Stacking stacking;
    } const steps[] = {
        { "the game in front", GAME, shell::Stacking::OnTop },
        { "another program", OTHER, shell::Stacking::Normal },
        { "nobody", std::nullopt, shell::Stacking::OnTop },
        { "another program again", OTHER, shell::Stacking::Normal },
        { "ours", OURS, shell::Stacking::OnTop },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        rig.desk.set_front(step.front);
        rig.tick();
        EXPECT_EQ(rig.app.shell.window("plugins-dock")->spec.stacking, step.stacking);
    }
    // Remembered: a user who changes it meanwhile is not overruled while the front stays.
    ASSERT_TRUE(rig.app.shell.set_always_on_top("plugins-dock", false));
    rig.tick();
    EXPECT_EQ(rig.app.shell.window("plugins-dock")->spec.stacking, shell::Stacking::Normal);
}

TEST(GameStateLoop, windows_hidden_with_the_meter_come_back)
{
    Rig rig;
    ASSERT_TRUE(rig.app.shell.create_window({ .label = "pw_clock_big" }));
    // Hides the window and leaves it on the list that the loop takes over at its next pass.
    windows::hide_and_remember(rig.app.handle(), "pw_clock_big");
    ASSERT_FALSE(rig.app.shell.window("pw_clock_big")->visible);
    // A single tick is enough; this does not wait for the fourth tick as the meter's rules do.
    rig.tick();
    EXPECT_TRUE(rig.app.shell.window("pw_clock_big")->visible) << "taken over at once and shown again";
}

TEST(GameStateLoop, a_widget_its_plugin_closed_meanwhile_stays_hidden_and_one_that_comes_back_takes_its_lock)
{
    Rig rig;
    // The key ends in the plugin's name, which is the middle part of the label pw_clock_big.
    rig.app.state->settings->set("dpsMeter.pluginWidgetsLocked.clock", "true");
    for (auto const* label : { "pw_clock_big", "pw_clock_shut" }) {
        ASSERT_TRUE(rig.app.shell.create_window({ .label = label }));
        windows::hide_and_remember(rig.app.handle(), label);
    }
    // Added after the hiding, so this window is on the list to come back but has a second reason
    // to stay hidden.
    rig.app.state->desk.add_reason("pw_clock_shut", windows::HideReason::ClosedByPlugin);
    rig.tick();
    EXPECT_TRUE(rig.app.shell.window("pw_clock_big")->visible);
    EXPECT_EQ(rig.app.shell.window("pw_clock_big")->clickable_areas, std::vector<shell::Rect> {}) << "locked: every click goes through";
    EXPECT_FALSE(rig.app.shell.window("pw_clock_shut")->visible);
}

// A plugin's own window and its widgets hide while another program is in
// front when their plugin asks for it; the meter's tool windows and windows of
// other plugins stay.
TEST(GameStateLoop, windows_of_plugins_that_hide_unfocused_go_while_another_program_is_in_front)
{
    // Only clock asks to hide when unfocused. The windows of notes and the settings window are
    // there to show that nothing else goes.
    Rig rig(test::PluginAnswers { .hide_unfocused = { "clock" } });
    for (auto const* label : { "plugin-clock", "pw_clock_big", "plugin-notes", "pw_notes_big", "settings" })
        ASSERT_TRUE(rig.app.shell.create_window({ .label = label, .focus_on_show = shell::FocusOnShow::Leave }));
    // Reads the shell anew at each call, so it can be used before and after the change of front.
    auto visible = [&] {
        std::set<std::string> labels;
        for (auto const& label : rig.app.shell.window_labels()) {
            if (rig.app.shell.window(label)->visible)
                labels.insert(label);
        }
        return labels;
    };
    rig.desk.set_game(true);
    rig.desk.set_front(OTHER);
    // The first tick after the settling time already hides them; unlike the meter, they need no
    // three ticks in a row.
    rig.ticks_to(GameStateLoop::SETTLE_TICKS + 1);
    EXPECT_EQ(visible(), (std::set<std::string> { "main", "plugin-notes", "pw_notes_big", "settings" }));
    rig.desk.set_front(GAME);
    // One tick with the game in front brings back both windows of the plugin.
    rig.tick();
    EXPECT_EQ(visible(), (std::set<std::string> { "main", "plugin-clock", "plugin-notes", "pw_clock_big", "pw_notes_big", "settings" }));
}

TEST(GameStateLoop, skips_ticks_until_the_state_exists)
{
    // register_state is left out on purpose, and there is no meter window either.
    test::LoopApp app;
    Desk desk;
    GameStateLoop loop(app.handle(), GameStateWorld { .desktop = &desk.desktop, .own_pid = OWN_PID }, START_MS);
    EXPECT_TRUE(loop.pass(START_MS));
    EXPECT_TRUE(loop.pass(START_MS + 500));
    // Skipped passes still count as ticks and return true, so the loop lives on until the state
    // appears.
    EXPECT_EQ(loop.ticks(), 2u);
    EXPECT_TRUE(app.shell.events().empty());
}

}
}
