// The meter's header, menus and footer in the real engine: the title, the
// battle timer line, the boss HP band and the footer readings as the page
// shows them, and the three menus driven with real clicks, keys and wheel
// turns (xdotool) against the fixture core.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Adds the answers that the header, menus and footer need to those of an ordinary page start, and
// hands `settings` on as what the core has stored. It has to run before the page opens, because
// the page sends its first requests while it starts. A test that needs a different answer
// registers it between this call and the opening, as open_meter_in_game does.
void answer_meter_header_start_up(FixtureCore& core, json settings)
{
    answer_page_start_up(core, std::move(settings));
    core.reply("build_features", { { "online", false }, { "updater", true }, { "parse", true } });
    // The three null answers only let the page's request succeed. What the tests check is the
    // recorded call and its arguments, so the content of the answer does not matter.
    core.reply("set_target_mode", nullptr);
    core.reply("update_settings", nullptr);
    core.reply("fp_pin_show", nullptr);
}

// Runs the xdotool program, so that the input arrives through the X server as a user's would
// instead of as a scripted DOM event. Each argument is its own string, and numbers are passed as
// text. The vector is taken by value because the program's name is put in front of it.
void xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto done = run_command(args);
    // A failed ASSERT returns from this function only. The test is marked as failed with the
    // program's output, but the caller carries on with its next line.
    ASSERT_EQ(done.exit_code, 0) << done.output;
}

// Fixture whose helpers all work on the window labelled "main". The order is fixed: the core's
// answers are registered, then the page is opened, then scripts and real input are used on it. The
// helpers that assert return void, as the ASSERT macros require, so a failure in one of them ends
// that helper and not the test body that called it.
class MeterHeaderPage : public PageRigTest {
protected:
    // Opens the meter with these stored settings and sets up its header and
    // footer (whoever starts the page, the set-up runs once).
    void open_meter(json settings = json::object())
    {
        // The answers go in first and the window opens second; the other way round, the page could
        // ask for its settings before they are there.
        answer_meter_header_start_up(m_rig->core(), std::move(settings));
        open_answered();
    }

    // Opens the meter with the game's window seen and its port found.
    void open_meter_in_game()
    {
        // Starts with no stored settings and adds the two answers from which the page learns that
        // the game runs and which port it uses. Without them the timer line could show a
        // connection status in place of the fight's own, as the "game closed" and "port being
        // found" cases of the timer test show.
        answer_meter_header_start_up(m_rig->core(), json::object());
        m_rig->core().reply("get_aion2_window_title", "AION2");
        m_rig->core().reply("get_capture_status", { { "port", 13328 } });
        open_answered();
        ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.gameRunning === true && window._dpsApp.detectingPort === false"));
    }

    // Opens the window once the answers are in place. The first wait only sees that the settings
    // promise exists; the script then awaits it, so the header and footer are set up from loaded
    // settings. The last wait is for `footerParts`, which the footer readings need before a test
    // can look at them.
    void open_answered()
    {
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && window.kySettingsReady && document.readyState === 'complete'"));
        evaluate("await window.kySettingsReady; const app = window._dpsApp; app.header.setUpHeader(); app.header.setUpFooter(); return true;");
        ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.header.footerParts !== null"));
    }

    // Runs `body` as the body of an async function in the page and gives its return value as JSON
    // text, so a returned string comes back in quotes. A script that fails is recorded as a test
    // failure with its message and gives an empty string.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("main", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // For values that are compared as JSON. The empty string of a failed script is no valid JSON,
    // so json::parse throws on it and the test ends there instead of comparing something that was
    // never read.
    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }

    // The page subscribes while its first requests are out: the first event is
    // sent until it lands.
    void send_until(std::string const& event, json const& payload, std::string const& landed)
    {
        // Sends the same event again until the script condition `landed` holds, waiting up to 500
        // ms after each sending, so 40 attempts give the page about 20 seconds. The page may
        // handle the event more than once, so use this only with payloads that have the same
        // effect when repeated.
        for (int attempt = 0; attempt < 40; ++attempt) {
            m_rig->send_event("main", event, payload);
            if (m_rig->wait_for("main", landed, 500))
                return;
        }
        FAIL() << event << " never landed";
    }

    // Sends an event and lets the page handle it.
    void send(std::string const& event, json const& payload)
    {
        // Sends once and then runs the event loop for a fixed 150 ms. There is no condition to
        // wait for, because many callers send malformed payloads that must change nothing. The
        // page has to be subscribed already, which a preceding send_until makes sure of.
        m_rig->send_event("main", event, payload);
        m_rig->control().pump_for(150);
    }

    // Clicks (button 1) or turns the wheel over an element, by its place on the screen.
    void pointer_at(std::string const& selector)
    {
        // xdotool works in screen coordinates and getBoundingClientRect in page coordinates, so
        // the window's inner origin is added to the element's centre. With the origin at (100, 50)
        // and a box from x 20 that is 40 wide, the pointer goes to x 100 + 20 + 20 = 140. The sum
        // takes one page pixel as one screen pixel.
        auto origin = m_rig->shell().inner_position("main");
        ASSERT_TRUE(origin);
        // The selector is pasted into a script string in single quotes, so attribute values inside
        // a selector must be written with double quotes, as in the menu item selectors below.
        auto box = evaluate_json("const r = document.querySelector('" + selector + "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2, r.width];");
        // An element that is not drawn has an empty box at the page's corner. Stopping here keeps
        // the pointer from being sent to that corner as if the element were there.
        ASSERT_GT(box[2].get<double>(), 0) << selector;
        xdotool({ "mousemove", std::to_string(origin->x + static_cast<int>(box[0].get<double>())), std::to_string(origin->y + static_cast<int>(box[1].get<double>())) });
        // The page has seen the pointer arrive before anything is pressed or turned.
        ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('" + selector + "').matches(':hover')", 5000)) << selector;
    }

    void click(std::string const& selector, std::string const& button = "1")
    {
        // The pointer is moved and seen by the page before the button goes down. The 100 ms
        // afterwards only give the page a start on the click; a caller that depends on the result
        // waits for it with its own condition.
        pointer_at(selector);
        xdotool({ "click", button });
        m_rig->control().pump_for(100);
    }

    // Collects the arguments of the mode requests sent by the meter window, in the order they were
    // made, leaving out other windows' calls. The result is a copy, so comparing the whole list
    // checks both the order and that nothing extra was sent.
    std::vector<json> target_modes_sent() const
    {
        std::vector<json> modes;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "main" && call.name == "set_target_mode")
                modes.push_back(call.args);
        }
        return modes;
    }
};

// Drives refreshBossLabel directly with made-up snapshots, so no event timing is involved. All
// cases run in one page and some depend on the title left by the case before, so their order is
// part of the test.
TEST_F(MeterHeaderPage, the_title_follows_the_mode_the_target_and_the_train_limit)
{
    open_meter();
    // The localisation's game tables are the player's own files: the test brings its own rows.
    evaluate("window.i18n.getDungeonLabel = (id) => (id === 600 ? 'Test Depths' : '');"
             "window.i18n.getNpcName = (code, fallback) => (code === 2001 ? 'Test Warden' : fallback);"
             "window.i18n.getNpcLevel = (code) => (code === 2001 ? 'Lv.3' : '');"
             "return true;");
    // `train_limit` is in milliseconds but kept as text, since settings are stored as strings.
    // `identified` says whether the page knows the player's name and id, `snapshot` is what the
    // core would send, and `has_rows` tells whether a fight is on screen.
    struct Case {
        std::string name;
        std::string train_limit;
        bool identified;
        json snapshot;
        bool has_rows;
        std::string title;
    };
    // The limit is written in seconds or minutes: 30000 reads "30sec" and 120000 reads "2min". The
    // three dungeon cases after the pull form a chain: the boss title is first set, then kept by a
    // snapshot without a target because rows are still shown, then replaced by the dungeon's name
    // when `has_rows` is false. Moving one of them changes what the next one starts from.
    std::vector<Case> const cases {
        { "Train with a 30 s limit", "30000", true, { { "targetMode", "trainTargets" }, { "targetId", 5 } }, true, "Training Scarecrow (Timed: 30sec)" },
        { "Train with a 2 min limit", "120000", true, { { "targetMode", "trainTargets" }, { "targetId", 5 } }, true, "Training Scarecrow (Timed: 2min)" },
        { "Train limit reached", "30000", true, { { "targetMode", "trainTargets" }, { "trainLimitReached", true } }, true, "Time limit reached" },
        { "Train without a limit", "0", true, { { "targetMode", "trainTargets" } }, true, "Training Scarecrow" },
        { "Train before the player is known", "0", false, { { "targetMode", "trainTargets" } }, true, "Identifying you..." },
        { "an unnamed target", "0", true, { { "targetMode", "lastHitByMe" }, { "targetId", 4711 } }, true, "Mob #4711" },
        { "the core's name", "0", true, { { "targetMode", "lastHitByMe" }, { "targetId", 4711 }, { "targetName", "  Someone  " } }, true, "Someone" },
        { "a dungeon between pulls", "0", true, { { "targetMode", "bossTargets" }, { "dungeonId", 600 } }, false, "Test Depths" },
        { "a dungeon's boss during a pull", "0", true, { { "targetMode", "bossTargets" }, { "dungeonId", 600 }, { "targetId", 9 }, { "targetMobCode", 2001 } }, true, "Test Warden · Lv.3" },
        { "the boss's title stays between pulls", "0", true, { { "targetMode", "bossTargets" }, { "dungeonId", 0 } }, true, "Test Warden · Lv.3" },
        { "the dungeon again once no fight is on screen", "0", true, { { "targetMode", "bossTargets" }, { "dungeonId", 600 } }, false, "Test Depths" },
        { "all targets stays on the dungeon", "0", true, { { "targetMode", "allTargets" }, { "dungeonId", 600 }, { "targetId", 9 }, { "targetMobCode", 2001 } }, true, "Test Depths" },
        { "all targets", "0", true, { { "targetMode", "allTargets" } }, true, "All Targets" },
        { "boss mode before a boss", "0", true, { { "targetMode", "bossTargets" } }, false, "Boss Targets" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its limit and its player identity anew, including the empty identity,
        // so neither carries over from the previous case. Only the title's own memory does, which
        // is what the chained cases are about.
        auto title = evaluate("const app = window._dpsApp;"
                              "window.hostBridge.setSetting('dpsMeter.trainTimeLimitMs', '"
            + c.train_limit + "');" + (c.identified ? "app.userName = 'Lumen'; app.localPlayerId = 7;" : "app.userName = ''; app.localPlayerId = null;") + "app.header.refreshBossLabel({ snapshot: " + c.snapshot.dump() + ", hasRows: " + (c.has_rows ? "true" : "false") + " });"
            + "return document.querySelector('.bossName').textContent;");
        EXPECT_EQ(json::parse(title), c.title);
    }

    // Names from outside go in as text, and a long one shrinks to fit, no further than 72%.
    auto fitted = evaluate_json("const app = window._dpsApp;"
                                "app.header.refreshBossLabel({ snapshot: { targetMode: 'lastHitByMe', targetId: 3, targetName: '<b>' + 'W'.repeat(60) + '</b>' }, hasRows: true });"
                                "const title = document.querySelector('.bossName');"
                                "return [title.querySelector('b') === null, parseFloat(getComputedStyle(title).fontSize)];");
    // Had the name been inserted as markup, the title would contain a real `b` element. Finding
    // none shows that the tags were kept as plain characters.
    EXPECT_EQ(fitted[0], true);
    // The full size is 15 px and the floor is 72% of it, 10.8 px. Sixty wide letters are far too
    // long for the title, so the size has to end at the floor; the tolerance of 0.5 allows for
    // rounding.
    EXPECT_NEAR(fitted[1].get<double>(), 15 * 0.72, 0.5);
    auto short_title = evaluate_json("const app = window._dpsApp;"
                                     "app.header.refreshBossLabel({ snapshot: { targetMode: 'lastHitByMe', targetId: 3, targetName: 'Wisp' }, hasRows: true });"
                                     "return parseFloat(getComputedStyle(document.querySelector('.bossName')).fontSize);");
    // The short name comes straight after the long one, so this also checks that the shrinking is
    // undone and not kept for the next title.
    EXPECT_EQ(short_title.get<double>(), 15);
}

// Covers a start where neither a language choice nor a mode change causes the title to be written.
// It registers its own answers and does not use open_meter.
TEST_F(MeterHeaderPage, a_later_start_titles_the_meter_with_its_mode_before_any_fight)
{
    // A start after the first: the language and the mode are stored, so nothing but the
    // core's snapshot, which holds no rows yet, can name the mode.
    answer_meter_header_start_up(m_rig->core(), { { "dpsMeter.language", "en" }, { "dpsMeter.defaultMeterMode", "allTargets" } });
    // The window is opened without open_answered on purpose: that helper sets the header up by
    // script, while here the page's own start has to do it.
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && window._dpsApp.rows.meterUI && document.querySelector('.bossName')"));
    // The snapshot has target 0 and an empty map, so it brings a mode and no rows. It is resent
    // until the title changes, since the page may not be listening yet.
    send_until("dps-update", { { "targetMode", "allTargets" }, { "targetId", 0 }, { "battleTime", 0 }, { "map", json::object() } },
        "document.querySelector('.bossName').textContent === 'All Targets'");
}

// Steps the battle timer through a fight using invented clock readings, so that thirty or sixty
// seconds pass without any waiting. The cases share one page and each continues from the state the
// one before it left.
TEST_F(MeterHeaderPage, the_timer_line_reads_the_fight_and_the_connection)
{
    open_meter_in_game();
    // The meter starts in boss mode, where a missing boss puts "No boss yet" on the line and
    // covers the fight's own state. Following the last target hit keeps that out until the case
    // that asks for it.
    evaluate("window._dpsApp.menus.setTargetSelection('lastHitByMe', { syncBackend: false }); return true;");
    // Runs `step` and reads the whole line in the same script, so nothing can change in between. A
    // hidden time to kill is reported as null, and the combat flag is read from the root element,
    // because it is kept there and not on the line.
    auto line = [&](std::string const& step) {
        return evaluate_json("const ui = window._dpsApp.header.battleTimeUI; " + step + ";"
                                                                                        "const el = document.querySelector('.battleTime');"
                                                                                        "const part = (name) => el.querySelector('.' + name);"
                                                                                        "return { hidden: el.hidden, time: part('battleTimeText').textContent, ttk: part('battleTimeTtk').hidden ? null : part('battleTimeTtk').textContent,"
                                                                                        "  status: part('battleTimeStatus').textContent, state: [...el.classList].filter((c) => c.startsWith('state-')).join(' '),"
                                                                                        "  inCombat: document.documentElement.classList.contains('inCombat') };");
    };
    // The first number given to `update` is the clock and the second the battle time. With 15000
    // first seen at 1000, the reading at 3500 is 15000 + 2500, shown as 0:17, and at 4500 it is
    // 0:18, now in grace as 3.5 s went by without a new time. At 31000, 30 s have passed: the
    // state is ended and the time falls back to 0:15, the last one given.
    struct Case {
        std::string name;
        std::string step;
        json expected;
    };
    // Times are handed in as performance.now() readings, so each step says when it is.
    std::vector<Case> const cases {
        { "hidden at start", "ui.setVisible(false)", { { "hidden", true }, { "time", "0:00" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "" }, { "inCombat", false } } },
        { "the first time is fighting", "ui.setVisible(true); ui.update(1000, 15000)", { { "hidden", false }, { "time", "0:15" }, { "ttk", nullptr }, { "status", "" }, { "state", "state-fighting" }, { "inCombat", true } } },
        { "the clock runs on between hits", "ui.update(3500, 15000)", { { "hidden", false }, { "time", "0:17" }, { "ttk", nullptr }, { "status", "" }, { "state", "state-fighting" }, { "inCombat", true } } },
        { "grace after 3 s", "ui.update(4500, 15000)", { { "hidden", false }, { "time", "0:18" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "state-grace" }, { "inCombat", true } } },
        { "ended after 30 s", "ui.update(31000, 15000)", { { "hidden", false }, { "time", "0:15" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "state-ended" }, { "inCombat", false } } },
        { "idle after 60 s", "ui.update(61000, 15000)", { { "hidden", false }, { "time", "0:15" }, { "ttk", nullptr }, { "status", "Idle" }, { "state", "state-idle" }, { "inCombat", false } } },
        { "suspended", "window._dpsApp.header.captureSuspended = true; ui.refresh()", { { "hidden", false }, { "time", "0:15" }, { "ttk", nullptr }, { "status", "Suspended" }, { "state", "state-idle" }, { "inCombat", false } } },
        { "the Train cap stops the clock", "window._dpsApp.header.captureSuspended = false; ui.reset(); ui.update(70000, 31000, { capMs: 30000 })", { { "hidden", false }, { "time", "0:30" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "state-ended" }, { "inCombat", false } } },
        { "a reset reads 0:00 with no state", "ui.reset()", { { "hidden", false }, { "time", "0:00" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "" }, { "inCombat", false } } },
        { "a boss's time to kill while fighting", "ui.update(80000, 10000); window._dpsApp.readings.updateTtk(true, 9, 10000, 1000000, 500000, -1)", { { "hidden", false }, { "time", "0:10" }, { "ttk", "/0:20" }, { "status", "" }, { "state", "state-fighting" }, { "inCombat", true } } },
        { "none for a target that is no boss", "window._dpsApp.readings.updateTtk(false, 9, 11000, 1000000, 550000, -1)", { { "hidden", false }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "" }, { "state", "state-fighting" }, { "inCombat", true } } },
        { "the game closed", "window._dpsApp.gameRunning = false; window._dpsApp.readings.updateConnectionStatusUi()", { { "hidden", false }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "AION2 closed" }, { "state", "state-idle" }, { "inCombat", true } } },
        { "the port being found", "window._dpsApp.gameRunning = true; window._dpsApp.detectingPort = true; window._dpsApp.readings.updateConnectionStatusUi()", { { "hidden", false }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "Connecting..." }, { "state", "state-idle" }, { "inCombat", true } } },
        { "waiting for a boss", "window._dpsApp.detectingPort = false; window._dpsApp.menus.setTargetSelection('bossTargets', { syncBackend: false })", { { "hidden", false }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "No boss yet" }, { "state", "state-idle" }, { "inCombat", true } } },
        { "leaving boss mode lifts it at once", "window._dpsApp.menus.setTargetSelection('allTargets', { syncBackend: false })", { { "hidden", false }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "" }, { "state", "state-fighting" }, { "inCombat", true } } },
        { "hiding the line clears the state", "ui.setVisible(false)", { { "hidden", true }, { "time", "0:10" }, { "ttk", nullptr }, { "status", "Monitoring" }, { "state", "" }, { "inCombat", false } } },
    };
    // Further results to follow here: a battle time of 31000 with a cap of 30000 shows 0:30 and
    // counts as ended. For the time to kill, 500000 damage in 10 s against 1000000 HP means 20 s
    // for the whole fight, hence "/0:20". A connection status changes the text and the state
    // class, but leaves the combat flag as the fight had set it.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line(c.step), c.expected);
    }
}

// Feeds HP figures straight into the band and reads back its text, colour, width and animation
// flag. The cases run in order on one page, because whether the fill glides depends on the width
// before it.
TEST_F(MeterHeaderPage, the_boss_hp_band_reads_percent_stagger_and_amounts)
{
    open_meter();
    // Reads the band after the step, within the same script. The stagger is null when its label is
    // hidden, which keeps it apart from a shown "STAG 0%", and `glides` is true as long as the
    // fill does not carry the class that turns the animation off.
    auto band = [&](std::string const& step) {
        return evaluate_json("const app = window._dpsApp; " + step + ";"
                                                                     "const band = document.querySelector('.bossHp');"
                                                                     "const part = (name) => band.querySelector('.' + name);"
                                                                     "return { hidden: band.hidden, look: band.dataset.look || '', pct: part('bossHpPct').textContent,"
                                                                     "  stagger: part('bossHpStagger').hidden ? null : part('bossHpStagger').textContent, amounts: part('bossHpAmounts').textContent,"
                                                                     "  width: part('bossHpFill').style.width, glides: !part('bossHpFill').classList.contains('noGlide') };");
    };
    struct Case {
        std::string name;
        std::string step;
        json expected;
    };
    // The arguments are maximum, tracked damage, live HP and stagger, with -1 for an unknown live
    // HP or stagger. Without live HP, 1000000 - 700000 leaves 300000, or 30%. A live value wins
    // over the damage and is capped at the maximum, so 2000000 reads 100%. The colour bounds
    // belong to the lower band: exactly 25% is red and exactly 50% amber. Moves of about one
    // point, 30 to 29 or 50 to 51.2, do not glide, while 29 to 25 does.
    std::vector<Case> const cases {
        { "no HP data", "app.readings.updateBossHpBar(0, 0, -1, -1)", { { "hidden", true }, { "look", "" }, { "pct", "" }, { "stagger", nullptr }, { "amounts", "" }, { "width", "" }, { "glides", true } } },
        { "from the damage tracked", "app.readings.updateBossHpBar(1000000, 700000, -1, 40)", { { "hidden", false }, { "look", "amber" }, { "pct", "30%" }, { "stagger", nullptr }, { "amounts", "300k / 1m" }, { "width", "30%" }, { "glides", true } } },
        { "boss stagger on", "app.menus.flipMetricSwitch('showBossStagger')", { { "hidden", false }, { "look", "amber" }, { "pct", "30%" }, { "stagger", "STAG 40%" }, { "amounts", "300k / 1m" }, { "width", "30%" }, { "glides", true } } },
        { "a small move does not glide", "app.readings.updateBossHpBar(1000000, 710000, -1, 40)", { { "hidden", false }, { "look", "amber" }, { "pct", "29%" }, { "stagger", "STAG 40%" }, { "amounts", "290k / 1m" }, { "width", "29%" }, { "glides", false } } },
        { "red at 25%", "app.readings.updateBossHpBar(1000000, 0, 250000, -1)", { { "hidden", false }, { "look", "red" }, { "pct", "25%" }, { "stagger", nullptr }, { "amounts", "250k / 1m" }, { "width", "25%" }, { "glides", true } } },
        { "amber at 50%", "app.readings.updateBossHpBar(1000000, 0, 500000, 0)", { { "hidden", false }, { "look", "amber" }, { "pct", "50%" }, { "stagger", "STAG 0%" }, { "amounts", "500k / 1m" }, { "width", "50%" }, { "glides", true } } },
        { "plain above 50%", "app.readings.updateBossHpBar(1000000, 0, 512300, -1)", { { "hidden", false }, { "look", "" }, { "pct", "51%" }, { "stagger", nullptr }, { "amounts", "512.3k / 1m" }, { "width", "51.2%" }, { "glides", false } } },
        { "live HP over the maximum", "app.readings.updateBossHpBar(1000000, 0, 2000000, -1)", { { "hidden", false }, { "look", "" }, { "pct", "100%" }, { "stagger", nullptr }, { "amounts", "1m / 1m" }, { "width", "100%" }, { "glides", true } } },
        { "hidden again without a maximum", "app.readings.updateBossHpBar(Number.NaN, 1, -1, -1)", { { "hidden", true }, { "look", "" }, { "pct", "100%" }, { "stagger", nullptr }, { "amounts", "1m / 1m" }, { "width", "100%" }, { "glides", true } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case only `hidden` changes: the labels and the width keep the values of the
        // case before, as a missing maximum hides the band without clearing it.
        EXPECT_EQ(band(c.step), c.expected);
    }
}

// The band's labels never cover one another, at any meter width and with the
// longest amounts the number form writes; the percent ends at the fill's end
// where there is room for it, else just before the label after it.
TEST_F(MeterHeaderPage, the_boss_hp_band_labels_never_overlap)
{
    open_meter();
    // Stagger is off by default, so one flip turns it on. Values that pass -1 still have no
    // stagger label, which lets both layouts be measured in one page.
    evaluate("window._dpsApp.menus.flipMetricSwitch('showBossStagger'); return true;");
    // Lays the band out at a meter width and reads its label boxes: the pairs
    // that overlap, the labels outside the band, and where the percent sits
    // ("fill end", "past the fill", "before the next label" or "elsewhere").
    auto measure = [&](int width, std::string const& update) {
        // Hidden labels are dropped before comparing, so `labels[1]` is the stagger when it is
        // shown and the amounts otherwise. The slack of half a pixel in the overlap and outside
        // checks absorbs fractional layout positions. The fill's end is computed from its
        // percentage and not from its box, so a glide still under way does not disturb the result.
        // At 50% of a band 400 px wide, for example, it lies 200 px from the band's left edge.
        return evaluate_json("const app = window._dpsApp;"
                             "const meter = document.querySelector('.meter'); meter.style.width = '"
            + std::to_string(width) + "px'; " + update
            + ";"
              "const band = document.querySelector('.bossHp');"
              "const box = (name) => { const el = band.querySelector('.' + name); return el.hidden ? null : { name, r: el.getBoundingClientRect() }; };"
              "const labels = ['bossHpPct', 'bossHpStagger', 'bossHpAmounts'].map(box).filter(Boolean);"
              "const overlaps = [];"
              "for (let i = 0; i < labels.length; ++i) for (let j = i + 1; j < labels.length; ++j) {"
              "  const a = labels[i].r, b = labels[j].r;"
              "  if (a.left < b.right - 0.5 && b.left < a.right - 0.5) overlaps.push(labels[i].name + '/' + labels[j].name);"
              "}"
              "const outer = band.getBoundingClientRect();"
              "const outside = labels.filter((l) => l.r.left < outer.left - 0.5 || l.r.right > outer.right + 0.5).map((l) => l.name);"
              "const fillEnd = outer.left + band.clientWidth * parseFloat(band.querySelector('.bossHpFill').style.width) / 100;"
              "const pct = labels[0].r, next = labels[1].r, near = (a, b) => Math.abs(a - b) < 1;"
              "const place = near(pct.right, fillEnd) ? 'fill end' : near(pct.left, fillEnd) ? 'past the fill'"
              "  : near(pct.right, next.left) ? 'before the next label' : 'elsewhere';"
              "return { overlaps, outside, place, meterWidth: Math.round(meter.getBoundingClientRect().width),"
              "  bandFillsTheMeter: near(outer.width, meter.clientWidth - 12) };");
    };
    struct Values {
        std::string name;
        std::string update;
        // Where the percent sits on the widest meter, or empty where that
        // depends on the font.
        std::string wide_place;
    };
    // 9223372036854775807 is the largest signed 64-bit integer, used for the longest amounts. A
    // script number cannot hold it exactly, but both arguments round to the same value, so the
    // band still reads full. The other cases put the end of the fill near the right edge, in the
    // middle or at the very start, which are the places where the percent has to choose its side.
    std::vector<Values> const values {
        { "a raid boss at 98%", "app.readings.updateBossHpBar(1e12, 0, 980.9e9, -1)", "" },
        { "98% with stagger", "app.readings.updateBossHpBar(1e12, 0, 980.9e9, 100)", "" },
        { "full, the longest amounts", "app.readings.updateBossHpBar(9223372036854775807, 0, 9223372036854775807, 100)", "before the next label" },
        { "half, stagger in the middle", "app.readings.updateBossHpBar(1e12, 0, 512.34e9, 55)", "fill end" },
        { "a third, no stagger", "app.readings.updateBossHpBar(1e12, 0, 333e9, -1)", "fill end" },
        { "nearly gone, past the fill", "app.readings.updateBossHpBar(1e12, 0, 11.11e9, 100)", "past the fill" },
        { "a small boss", "app.readings.updateBossHpBar(999, 0, 998, -1)", "before the next label" },
    };
    // Each width is combined with each set of values, 35 layouts in all, from a meter too narrow
    // for comfort to one with room to spare.
    for (int width : { 300, 400, 640, 1200, 3000 }) {
        for (auto const& v : values) {
            SCOPED_TRACE(v.name + " at " + std::to_string(width) + " px");
            json got = measure(width, v.update);
            // The measured object is printed with each failure, since the names of the colliding
            // labels and the position of the percent tell more than the failed comparison alone.
            EXPECT_EQ(got["overlaps"], json::array()) << got.dump();
            EXPECT_EQ(got["outside"], json::array()) << got.dump();
            EXPECT_EQ(got["meterWidth"], width) << got.dump();
            EXPECT_EQ(got["bandFillsTheMeter"], true) << got.dump();
            // On every width the percent must be in one of its three known places. Which one it is
            // may depend on the font at narrow widths, so this check asks only that it is one of
            // them.
            EXPECT_NE(got["place"], "elsewhere") << got.dump();
            // At 3000 px the band is so wide that the font hardly matters. A third of it is close
            // to 1000 px, ample for the percent inside the fill, while 1.1% is about 33 px, too
            // little, so there the text has to stand past the fill.
            if (width == 3000 && !v.wide_place.empty())
                EXPECT_EQ(got["place"], v.wide_place) << got.dump();
        }
    }
    evaluate("document.querySelector('.meter').style.width = ''; return true;");
}

// Checks for each footer reading that a good event is shown and that a malformed one leaves the
// last good value in place, neither blanking it nor showing the bad one.
TEST_F(MeterHeaderPage, footer_readings_follow_their_events_and_ignore_malformed_ones)
{
    // The odyle and flight power readings are off unless they are stored as shown, so both are
    // switched on before the page starts. The stored values are the text "true", not booleans.
    open_meter({ { "dpsMeter.showOdyle", "true" }, { "dpsMeter.showFpTimer", "true" } });
    auto ping = [&] { return evaluate_json("const ping = document.querySelector('.ping'); return [ping.hidden, ping.textContent, ping.dataset.level || '', ping.title];"); };

    // The first ping is repeated until it shows, which proves that the page is subscribed. The
    // events after it can then be sent a single time.
    send_until("ping-update", 150, "document.querySelector('.pingText').textContent === '150ms'");
    EXPECT_EQ(ping(), json::parse(R"([false, "150ms", "fair", ""])"));
    struct PingCase {
        json payload;
        json expected;
    };
    // The levels change between neighbouring values: 199 is still fair, 200 is high and 225 is
    // bad. The last four payloads are text, null, a negative number and an object; each has to
    // leave "225ms" and its level from the case before, so the order matters.
    std::vector<PingCase> const pings {
        { 99, json::parse(R"([false, "99ms", "good", ""])") },
        { 199, json::parse(R"([false, "199ms", "fair", ""])") },
        { 200, json::parse(R"([false, "200ms", "high", ""])") },
        { 225, json::parse(R"([false, "225ms", "bad", ""])") },
        { "abc", json::parse(R"([false, "225ms", "bad", ""])") },
        { nullptr, json::parse(R"([false, "225ms", "bad", ""])") },
        { -5, json::parse(R"([false, "225ms", "bad", ""])") },
        { { { "ms", 10 } }, json::parse(R"([false, "225ms", "bad", ""])") },
    };
    for (auto const& c : pings) {
        SCOPED_TRACE(c.payload.dump());
        send("ping-update", c.payload);
        EXPECT_EQ(ping(), c.expected);
    }
    // The jitter appears only in the tooltip, rounded to one decimal, so 12.34 reads 12.3. Text in
    // its place must leave that tooltip alone.
    send("ping-jitter", 12.34);
    EXPECT_EQ(ping()[3], "Jitter: 12.3 ms");
    send("ping-jitter", "x");
    EXPECT_EQ(ping()[3], "Jitter: 12.3 ms");

    auto odyle = [&] { return evaluate_json("const el = document.querySelector('.odyle'); return [el.hidden, el.textContent, el.classList.contains('isDimmed')];"); };
    send("odyle-energy", { { "basic", 120 }, { "charged", 3 }, { "name", "Lumen" }, { "server", 7 } });
    EXPECT_EQ(odyle(), json::parse(R"j([false, "120(+3)", false])j"));
    // The payloads fail in different ways: a bare string, a text where a number belongs, a missing
    // `charged` and null. None may disturb the "120(+3)" shown before.
    for (json const& bad : { json("120"), json { { "basic", "x" }, { "charged", 1 } }, json { { "basic", 5 } }, json(nullptr) }) {
        SCOPED_TRACE(bad.dump());
        send("odyle-energy", bad);
        EXPECT_EQ(odyle(), json::parse(R"j([false, "120(+3)", false])j"));
    }
    // Remembered for its owner: shown dimmed for that character only.
    EXPECT_EQ(evaluate_json("const app = window._dpsApp; app.readings.odyleLive = null; app.userName = 'Lumen'; app.serverId = 7; app.readings.updateOdyle();"
                            "const el = document.querySelector('.odyle'); const mine = [el.hidden, el.textContent, el.classList.contains('isDimmed')];"
                            "app.serverId = 8; app.readings.updateOdyle(); return [mine, el.hidden];"),
        json::parse(R"j([[false, "120(+3)", true], true])j"));

    // The payload says when its reading was taken, in wall clock milliseconds, and the page counts
    // on from that moment. A fixed number would look like an old reading and the refill would
    // already be over.
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 5000 of 10000 at 100 per second leaves 5000 / 100 = 50 seconds until full. The test may lose
    // a moment before it reads the timer, which is why 0:49 is accepted beside 0:50. The tooltip
    // shows the amounts divided by 100, so it says 50 / 100.
    send("flight-power", { { "current", 5000 }, { "max", 10000 }, { "ratePerS", 100 }, { "flying", false }, { "drainPerS", 0 }, { "atMs", now_ms }, { "name", "Lumen" } });
    auto fp = evaluate_json("const el = document.querySelector('.fpTimer'); return [el.hidden, el.textContent, el.title, el.classList.contains('isDraining')];");
    EXPECT_EQ(fp[0], false);
    EXPECT_TRUE(fp[1] == "FP\u21910:50" || fp[1] == "FP\u21910:49") << fp.dump();
    // `rfind` with position 0 tests whether the text starts this way. The seconds at the end are
    // left out because they run down while the test works.
    EXPECT_EQ(fp[2].get<std::string>().rfind("Flight power: 50 / 100 (50%), full in 0:", 0), 0U) << fp.dump();
    send("flight-power", { { "current", "x" }, { "atMs", now_ms } });
    send("flight-power", "5000");
    // Both malformed events above are well past handling by now, so the stored reading still being
    // 5000 shows that they were dropped.
    EXPECT_EQ(evaluate_json("return window._dpsApp.readings.fpReading.current;"), 5000);

    // The pin takes the flight timer's place.
    evaluate("window._dpsApp.menus.toggleFooterDisplay('fpPin'); return true;");
    // The timer disappears and the request goes out without an event to wait for, so the page gets
    // a fixed 300 ms for both.
    m_rig->control().pump_for(300);
    EXPECT_EQ(evaluate_json("return document.querySelector('.fpTimer').hidden;"), true);
    // Matches the arguments as well as the name, so one call with `on` true is demanded and a pin
    // request of another form would not be counted.
    auto pins = std::count_if(m_rig->core().calls().begin(), m_rig->core().calls().end(), [](auto const& call) { return call.name == "fp_pin_show" && call.args == json { { "on", true } }; });
    EXPECT_EQ(pins, 1);
}

TEST_F(MeterHeaderPage, choosing_all_in_the_target_menu_sends_the_mode)
{
    open_meter();
    // The meter sends its starting mode (unset: boss targets) once.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !target_modes_sent().empty(); }, 5000));
    // Comparing the complete list also proves that the starting mode was sent once and not again
    // by the header's second set-up call.
    EXPECT_EQ(target_modes_sent(), (std::vector<json> { json { { "mode", "bossTargets" } } }));
    EXPECT_EQ(evaluate_json("return document.querySelector('.targetModeBtn').textContent;"), "BOSS");

    click(".targetModeBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .targetMenu')", 5000));
    // Reads label, description and checked state of each entry in menu order. That order is also
    // the one in which the wheel and the right click step through the modes.
    auto items = evaluate_json("return [...document.querySelectorAll('.targetMenu .menuItem')].map((item) => [item.querySelector('.menuLabel').textContent, item.querySelector('.menuDescription').textContent, item.getAttribute('aria-checked')]);");
    EXPECT_EQ(items, json::parse(R"([["TARGET", "The enemy you hit last", "false"], ["BOSS", "Bosses only", "true"], ["TRAIN", "Training dummies", "false"], ["ALL", "Every enemy, combined", "false"]])"));

    click(".targetMenu .menuItem[data-menu-key=\"allTargets\"]");
    // Waiting for exactly two requests means the starting one and the chosen one. The menu stays
    // open after a choice, which is why the checked entry can be read and clicked again below.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return target_modes_sent().size() == 2; }, 5000));
    EXPECT_EQ(target_modes_sent().back(), (json { { "mode", "allTargets" } }));
    EXPECT_EQ(evaluate_json("return [document.querySelector('.targetModeBtn').textContent, document.querySelector('.targetModeBtn').getAttribute('aria-label'),"
                            " document.querySelector('.targetMenu .menuItem[aria-checked=\"true\"]').dataset.menuKey];"),
        json::parse(R"(["ALL", "All targets mode", "allTargets"])"));

    // Choosing the mode that is already on sends nothing.
    click(".targetMenu .menuItem[data-menu-key=\"allTargets\"]");
    // Nothing is expected to happen, so there is no condition to wait for; the test gives a wrong
    // request 200 ms to appear and then counts again.
    m_rig->control().pump_for(200);
    EXPECT_EQ(target_modes_sent().size(), 2U);
}

TEST_F(MeterHeaderPage, wheel_turns_step_one_mode_per_150_ms_and_a_right_click_steps_on)
{
    // A stored mode makes the starting point known: `lastHitByMe` is the first entry of the menu,
    // so one step down is `bossTargets`.
    open_meter({ { "dpsMeter.defaultMeterMode", "lastHitByMe" } });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return target_modes_sent().size() == 1; }, 5000));
    // The X server's first turns of a new pointer device can set up its scrolling and reach no
    // page: a turn over the title (which does nothing) comes first.
    pointer_at(".bossName");
    xdotool({ "click", "5" });
    m_rig->control().pump_for(300);
    pointer_at(".targetModeBtn");

    // Ten downward turns within 100 ms move one mode.
    xdotool({ "click", "--repeat", "10", "--delay", "8", "5" });
    // Ten turns 8 ms apart span about 72 ms, less than the 150 ms pause between steps, so only the
    // first one counts. Waiting 400 ms lets a surplus request show itself and also ends the pause,
    // so the upward turn that follows is accepted.
    m_rig->control().pump_for(400);
    EXPECT_EQ(target_modes_sent(), (std::vector<json> { { { "mode", "lastHitByMe" } }, { { "mode", "bossTargets" } } }));

    // After the pause an upward turn steps back.
    xdotool({ "click", "4" });
    m_rig->control().pump_for(300);
    EXPECT_EQ(target_modes_sent().back(), (json { { "mode", "lastHitByMe" } }));
    EXPECT_EQ(target_modes_sent().size(), 3U);

    xdotool({ "click", "3" });
    ASSERT_TRUE(m_rig->control().pump_until([&] { return target_modes_sent().size() == 4; }, 5000));
    EXPECT_EQ(target_modes_sent().back(), (json { { "mode", "bossTargets" } }));
    // Button 3 is the right button. It must step the mode without opening the menu that a left
    // click opens, so the container for menus has to be empty.
    EXPECT_EQ(evaluate_json("return document.querySelector('.menus').children.length;"), 0);
}

TEST_F(MeterHeaderPage, ticking_hps_shows_it_beside_the_main_metric)
{
    open_meter();
    EXPECT_EQ(evaluate_json("return document.querySelector('.metricBtn').textContent;"), "DPS");
    click(".metricBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .metricMenu')", 5000));
    click(".metricRow[data-metric=\"hps\"] .metricName");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.metricBtn').textContent === 'DPS+1'", 5000));
    // The button's "+1" is the number of extra metrics beside the main one. The main metric is
    // stored as plain text and the extras as a JSON array in text form, which is why the expected
    // value has quotes within quotes.
    EXPECT_EQ(evaluate_json("return [localStorage.getItem('dpsMeter.displayMode'), localStorage.getItem('dpsMeter.extraMetrics'),"
                            " document.querySelector('.metricRow[data-metric=\"hps\"] .metricName').getAttribute('aria-checked')];"),
        json::parse(R"(["dps", "[\"hps\"]", "true"])"));

    // The main metric cannot be unticked.
    click(".metricRow[data-metric=\"dps\"] .metricName");
    m_rig->control().pump_for(200);
    EXPECT_EQ(evaluate_json("return document.querySelector('.metricBtn').textContent;"), "DPS+1");

    // Sorting by HPS keeps DPS on as an extra.
    click(".metricRow[data-metric=\"hps\"] .metricSort");
    // Sorting by a metric makes it the main one. The old main metric moves to the extras and HPS
    // leaves them, so the count stays at one and the button reads "HPS+1" instead of losing DPS.
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.metricBtn').textContent === 'HPS+1'", 5000));
    EXPECT_EQ(evaluate_json("return [document.querySelector('.metricBtn').dataset.metric, document.querySelector('.metricBtn').getAttribute('aria-label')];"),
        json::parse(R"j(["hps", "Showing raw healing per second (excludes passive regen)"])j"));
}

TEST_F(MeterHeaderPage, escape_and_a_press_outside_close_a_menu_and_keys_open_the_footer_menu)
{
    open_meter();
    // Gives the class names of the first open menu, or null when there is none, so one comparison
    // tells both that a menu is open and which one it is.
    auto open_menu = [&] { return evaluate_json("const menu = document.querySelector('.menus .meterMenu'); return menu ? menu.className : null;"); };

    click(".targetModeBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .targetMenu')", 5000));
    EXPECT_EQ(evaluate_json("return document.querySelector('.targetModeBtn').getAttribute('aria-expanded');"), "true");
    // A real key press goes to the focused element of the page, so this also checks that Escape
    // works from wherever the focus was after the click. The button's `aria-expanded` has to
    // follow the menu in both directions.
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.menus .meterMenu')", 5000));
    EXPECT_EQ(evaluate_json("return document.querySelector('.targetModeBtn').getAttribute('aria-expanded');"), "false");

    // Opening one closes the other.
    click(".targetModeBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .targetMenu')", 5000));
    click(".metricBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .metricMenu')", 5000));
    EXPECT_EQ(open_menu(), "meterMenu metricMenu");
    EXPECT_EQ(evaluate_json("return document.querySelectorAll('.menus .meterMenu').length;"), 1);

    // The title has no action of its own, so this click does nothing but count as a press outside
    // the menu.
    click(".bossName");
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.menus .meterMenu')", 5000));

    // The footer's display area opens its menu by keyboard too.
    evaluate("document.querySelector('.footerDisplay').focus(); return true;");
    // The display area was only given the focus, not clicked. Return must therefore open the menu
    // by itself, and Space closes it again.
    xdotool({ "key", "Return" });
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .footerMenu')", 5000));
    auto footer_items = evaluate_json("return [...document.querySelectorAll('.footerMenu .menuItem')].map((item) => [item.textContent, item.getAttribute('aria-checked')]);");
    EXPECT_EQ(footer_items, json::parse(R"([["Time to kill estimate", "true"], ["Party total", "true"], ["Odyle energy", "false"], ["Flight power refill time", "false"], ["Flight power as a pin", "false"], ["Detailed flight timer", "false"], ["Ping", "true"]])"));
    xdotool({ "key", "space" });
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.menus .meterMenu')", 5000));

    // While a menu is open it is among what a lock keeps clickable.
    click(".targetModeBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .targetMenu')", 5000));
    // The order is part of the check: header buttons, footer buttons, the display area and the
    // open menu last. Without the menu in this list, a locked meter would let clicks on its
    // entries pass through. The dock button is not in the list; the next test turns it on through
    // a setting.
    EXPECT_EQ(evaluate_json("return window._dpsApp.menus.lockRectElements().map((el) => el.className);"),
        json::parse(R"(["headerBtn chatCopyBtn", "headerBtn historyBtn", "headerBtn resetBtn", "headerBtn settingsBtn", "footerBtn targetModeBtn", "footerBtn metricBtn", "footerBtn sortBtn", "footerDisplay", "meterMenu targetMenu"])"));
}

// Clicks through the header's buttons and one footer entry and checks what reaches the core. The
// answers are registered before open_meter, as the page asks for waiting plugin updates on its
// own.
TEST_F(MeterHeaderPage, header_buttons_and_the_footer_menu_reach_the_core)
{
    m_rig->core().reply("plugin_pending_updates", json::array({ { { "name", "Timers" }, { "to", "1.2.0" } } }));
    m_rig->core().reply("plugin_offer_updates", nullptr);
    m_rig->core().reply("open_settings_window", nullptr);
    m_rig->core().reply("dock_toggle", true);
    m_rig->core().fail("capture_screenshot", "the clipboard is not there");
    open_meter({ { "dpsMeter.showDockBtn", "true" } });
    // Counts the requests of one name from the meter window over the whole test, so each expected
    // number includes what earlier steps have caused.
    auto count = [&](std::string const& name) {
        auto const& calls = m_rig->core().calls();
        return std::count_if(calls.begin(), calls.end(), [&](auto const& call) { return call.label == "main" && call.name == name; });
    };

    click(".settingsBtn");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("open_settings_window") == 1; }, 5000));
    click(".dockBtn");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("dock_toggle") == 1; }, 5000));

    // A failed screenshot shows no flash; one on the clipboard flashes the meter it took.
    click(".logo");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("capture_screenshot") == 1; }, 5000));
    m_rig->control().pump_for(200);
    EXPECT_EQ(evaluate_json("return document.querySelector('.meter').classList.contains('screenshotFlash');"), false);
    // Replaces the failure registered at the start, so the same click on the logo now succeeds. A
    // null `file` with `clipboard` true stands for a picture that went to the clipboard only.
    m_rig->core().reply("capture_screenshot", { { "clipboard", true }, { "file", nullptr } });
    click(".logo");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.meter').classList.contains('screenshotFlash')", 5000));
    // The meter's box is read after the shot and compared with the area that was requested. The
    // two agree only while the meter keeps its size between the click and this line.
    auto box = evaluate_json("const r = document.querySelector('.meter').getBoundingClientRect(); return { x: r.left, y: r.top, width: r.width, height: r.height };");
    // The window's own sizing may call in between: the screenshot is the last capture_screenshot.
    auto const& shots = m_rig->core().calls();
    auto last_shot = std::find_if(shots.rbegin(), shots.rend(), [](auto const& call) { return call.name == "capture_screenshot"; });
    // Without this check, a search that found nothing would leave the end iterator to be
    // dereferenced on the next line.
    ASSERT_NE(last_shot, shots.rend());
    auto const& shot = *last_shot;
    for (auto const* key : { "x", "y", "width", "height" })
        EXPECT_EQ(shot.args[key], box[key]) << key;
    EXPECT_EQ(shot.args["scale"], 1);
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.meter').classList.contains('screenshotFlash')", 5000));

    // Plugin updates waiting: the button names them, and a click offers them once.
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.updatesBtn').hidden", 5000));
    EXPECT_EQ(evaluate_json("return [document.querySelector('.updatesBtn').title, document.querySelector('.updatesBtn').getAttribute('aria-label')];"),
        json::parse(R"(["Plugin updates: Timers 1.2.0", "Plugin updates: Timers 1.2.0"])"));
    click(".updatesBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.updatesBtn').hidden", 5000));
    // The button hides itself after the click, so the offer cannot be made a second time for the
    // same updates.
    EXPECT_EQ(count("plugin_offer_updates"), 1);

    // The sort button flips the direction and its arrow.
    click(".sortBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.header.sortDirection === 'asc'", 5000));
    EXPECT_EQ(evaluate_json("const b = document.querySelector('.sortBtn'); return [window._dpsApp.header.sortDirection, b.classList.contains('isAsc'), !!b.querySelector('svg.lucide-arrow-up-wide-narrow')];"),
        json::parse(R"(["asc", true, true])"));
    click(".sortBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.header.sortDirection === 'desc'", 5000));
    EXPECT_EQ(evaluate_json("return !!document.querySelector('.sortBtn svg.lucide-arrow-down-wide-narrow');"), true);

    // A footer display turned off is saved and hidden at once.
    m_rig->send_event("main", "ping-update", 42);
    // The ping reading is made visible first; otherwise finding it hidden after the click would
    // prove nothing.
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.ping').hidden", 5000));
    click(".footerDisplay");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.menus .footerMenu')", 5000));
    click(".footerMenu .menuItem[data-menu-key=\"ping\"]");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.ping').hidden", 5000));
    auto const& calls = m_rig->core().calls();
    // The search runs from the back, because other settings may have been saved earlier in the
    // test and only the latest save belongs to this click. The value is sent as the text "false",
    // in the same form as the stored settings.
    auto saved = std::find_if(calls.rbegin(), calls.rend(), [](auto const& call) { return call.name == "update_settings"; });
    ASSERT_NE(saved, calls.rend());
    EXPECT_EQ(saved->args, (json { { "key", "dpsMeter.showPing" }, { "value", "false" } }));
    EXPECT_EQ(evaluate_json("return document.querySelector('.footerMenu .menuItem[data-menu-key=\"ping\"]').getAttribute('aria-checked');"), "false");
}

// A time limit needs a meter that starts from zero, so entering Train with a limit clears the
// page's rows. `callBackend` false means that this reset stays within the page.
TEST_F(MeterHeaderPage, choosing_timed_train_resets_the_meter_without_asking_the_core)
{
    open_meter();
    // The rows' full reset is stood in for: the test counts its calls.
    evaluate("window.__resets = []; window._dpsApp.rows.resetAll = (options) => window.__resets.push(options); return true;");
    struct Case {
        std::string name;
        std::string limit;
        std::string from;
        std::string to;
        json resets;
    };
    // The reset needs both a limit above 0 and a real change into Train. With the limit at 0, with
    // Train chosen while it is already on, or when leaving Train, the list of resets has to stay
    // empty.
    std::vector<Case> const cases {
        { "timed Train chosen", "30000", "bossTargets", "trainTargets", json::array({ { { "callBackend", false } } }) },
        { "Train without a limit", "0", "bossTargets", "trainTargets", json::array() },
        { "Train chosen again", "30000", "trainTargets", "trainTargets", json::array() },
        { "another mode", "30000", "trainTargets", "allTargets", json::array() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is set before the modes, since the choice of Train reads it. Going to `from`
        // may itself cause a reset, as it does when `from` is Train, so the list is emptied after
        // it and only the second choice is counted.
        auto resets = evaluate_json("const app = window._dpsApp; window.hostBridge.setSetting('dpsMeter.trainTimeLimitMs', '" + c.limit + "');"
                                                                                                                                          "app.menus.setTargetSelection('"
            + c.from + "', { syncBackend: false }); window.__resets = [];"
                       "app.menus.setTargetSelection('"
            + c.to + "', { syncBackend: false }); return window.__resets;");
        EXPECT_EQ(resets, c.resets);
    }
}

TEST_F(MeterHeaderPage, a_stored_pin_opens_once_at_start_and_keeps_the_footer_timer_hidden)
{
    // Both the pin and the footer timer are stored as on, so the timer would be drawn if the pin
    // did not take precedence over it.
    open_meter({ { "dpsMeter.showFpPin", "true" }, { "dpsMeter.showFpTimer", "true" } });
    auto pins = [&] {
        auto const& calls = m_rig->core().calls();
        return std::count_if(calls.begin(), calls.end(), [](auto const& call) { return call.label == "main" && call.name == "fp_pin_show"; });
    };
    ASSERT_TRUE(m_rig->control().pump_until([&] { return pins() == 1; }, 5000));
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A flight power reading must have arrived before the timer is checked; without one, the timer
    // could be hidden simply for lack of data.
    send_until("flight-power", { { "current", 5000 }, { "max", 10000 }, { "ratePerS", 100 }, { "atMs", now_ms } }, "window._dpsApp.readings.fpReading !== null");
    // Leaves 600 ms in which a second pin request or a late drawing of the timer would show up
    // before the two checks below.
    m_rig->control().pump_for(600);
    EXPECT_EQ(evaluate_json("return document.querySelector('.fpTimer').hidden;"), true);
    EXPECT_EQ(pins(), 1);
    auto const& calls = m_rig->core().calls();
    auto pin = std::find_if(calls.begin(), calls.end(), [](auto const& call) { return call.name == "fp_pin_show"; });
    EXPECT_EQ(pin->args, (json { { "on", true } }));
}

}
}
