// The Details view's fight timeline in the real engine, against the fixture core: the DPS chart
// and the casts lanes drawn on their canvases from the core's skill details (a PNG snapshot holds
// the players' lines and the cast icons), the zoom controls, the wheel, the scrollbar keys, the
// section switches kept in page storage and the heal-mode note.
//
// The timeline is made here with a stand-in for the view's controller: the test loads the page's
// details script once more in the page with its timeline factory handed back, so the section is
// tested on its own whatever the controller draws around it.
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

// The replies are set before the page opens, since it may ask for them as soon as it loads. The
// page rig's own start-up answers go in first, and the Details page's commands are then answered
// with null, so there is no pending request and no details context to begin from.
void answer_details_timeline_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("take_pending_details_request", nullptr);
    core.reply("get_details_context", nullptr);
    for (auto const* name : { "log_from_ui", "update_settings", "details_window_ready", "resize_window" })
        core.reply(name, nullptr);
}

// Hit times every `every_ms` from `from_ms` up to the fight's end.
json hit_times(int from_ms, int every_ms, int end_ms)
{
    // The end is included: hit_times(0, 3000, 90000) gives 31 times, the last at 90000, while
    // hit_times(1500, 7000, 90000) gives 13 and stops at 85500, because 92500 would lie past the
    // end. A start after the end gives an empty array. `every_ms` must be above zero or the loop
    // does not end.
    json times = json::array();
    for (int t = from_ms; t <= end_ms; t += every_ms)
        times.push_back(t);
    return times;
}

// Builds one skill row in the shape of the core's reply. Here "time" is the number of hits and not
// a moment; the moments are in "hitTimestamps". Both the count and the damage follow from `times`,
// so a row cannot disagree with its own hits: 31 Cleave hits of 5000 make 155000.
json skill_entry(int actor, int code, std::string const& name, std::string const& job, json times, int damage_per_hit)
{
    // Counted before the list below moves `times` away; a size read after the move could be that
    // of an emptied value.
    auto hits = static_cast<int>(times.size());
    return { { "actorId", actor }, { "code", code }, { "name", name }, { "time", hits }, { "dmg", hits * damage_per_hit }, { "crit", 0 }, { "parry", 0 }, { "back", 0 }, { "perfect", 0 }, { "double", 0 }, { "regen", 0 }, { "multiHitCount", 0 }, { "multiHitDamage", 0 }, { "job", job }, { "isDot", false }, { "hitTimestamps", std::move(times) } };
}

// A 90 s fight on target 900: Lumen (101, Gladiator) with three skills, Kai (102, Cleric) with
// two, a ping every 10 s and Kai's death at 40 s, revived at 55 s.
json timeline_skill_details()
{
    // The damage per skill comes to 155000 for Cleave, 117000 for Rend, 64000 for Sunder, 138000
    // for Smite and 64000 for Judgement. Lumen's 336000 is therefore ahead of Kai's 202000.
    // Changing the hit times or the damage here can change the order of the lanes and the pixel
    // counts the tests look for.
    json skills = json::array();
    skills.push_back(skill_entry(101, 11020000, "Cleave", "Gladiator", hit_times(0, 3000, 90000), 5000));
    skills.push_back(skill_entry(101, 11030000, "Rend", "Gladiator", hit_times(1500, 7000, 90000), 9000));
    skills.push_back(skill_entry(101, 11040000, "Sunder", "Gladiator", hit_times(30000, 2000, 60000), 4000));
    skills.push_back(skill_entry(102, 17010000, "Smite", "Cleric", hit_times(500, 4000, 90000), 6000));
    skills.push_back(skill_entry(102, 17020000, "Judgement", "Cleric", hit_times(20000, 9000, 90000), 8000));
    json pings = json::array();
    // Ten samples from 0 to 90 s that go round 40, 55 and 70 ms: at t = 20000 the sum is 40 + 2 %
    // 3 * 15 = 70, and at 30000 it is back to 40.
    for (int t = 0; t <= 90000; t += 10000)
        pings.push_back({ { "tsMs", t }, { "pingMs", 40 + (t / 10000) % 3 * 15 } });
    // An array of one death. The times are in milliseconds from the fight's start, and the 15 s
    // between them are the "down for 15s" that the last test reads in the tip.
    json deaths = json::array({ { { "actorId", 102 }, { "tsMs", 40000 }, { "revivedMs", 55000 } } });
    // The target's total is a figure of its own, larger than the 538000 the five skills add up to.
    // "maxHp" is 0, and the first test still expects a Boss HP line and legend entry from this
    // reply. "healSkills" is empty, so the heal-mode test has to put in its own.
    return { { "targetId", 900 }, { "maxHp", 0 }, { "totalTargetDamage", 2000000 }, { "battleTime", 90000 }, { "startTime", 0 }, { "skills", skills }, { "healSkills", json::array() }, { "pingHistory", pings }, { "deaths", deaths } };
}

// The page's timeline maker, as the Details view's controller reaches it.
std::string timeline_factory_script()
{
    // Declares `made`, which INSTALL_TIMELINE uses to create the timeline, so this text must come
    // first in the same script.
    return "const made = window.ky.details.timeline;\n";
}

// The stand-in controller: the figures of the core's reply for target 900 through the page's
// bridge and figures builder, the actors' names and classes, the skill table's damage order, and
// data: icons, so that no network is needed. The timeline fills a box over the whole page.
char const* const INSTALL_TIMELINE = R"JS(
    const reply = await window.dpsData.getTargetDetails(900, '');
    const figures = window.core.detailsFigures(JSON.parse(reply), {});
    const names = { 101: 'Lumen', 102: 'Kai' };
    const classes = { 101: 'Gladiator', 102: 'Cleric' };
    const colours = { Gladiator: '#4FD1C5', Cleric: '#F2C15A' };
    const state = {
      detailsMode: 'dmg', lastDetails: figures, lastUnfilteredDetails: figures, selectedAttackerIds: null,
      selectedTargetId: 900, historyRecord: null, detailsActors: new Map(),
    };
    const rig = { state, moved: 0, asked: [] };
    // The painted pixels of a canvas.
    rig.lit = (canvas) => {
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let lit = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) lit += 1;
      return lit;
    };
    const icon = 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="24" height="24" fill="#ff00ff"/></svg>');
    window.skillIcons = { getIconCandidates: (skill) => (rig.asked.push(String(skill.code)), [icon]) };
    const view = {
      state: () => state,
      text: (key, fallback) => fallback,
      actorName: (id) => names[id] || '#' + id,
      actorClass: (id) => classes[id] || '',
      classColour: (name) => colours[name] || '',
      skillTable: () => ({ sortRows: (rows) => rows.slice().sort((a, b) => b.dmg - a.dmg) }),
      isFirstShow: () => false,
      reducedMotion: () => rig.reduced !== false,
      storage: (key) => localStorage.getItem(key),
      writeStorage: (key, value) => localStorage.setItem(key, value),
      timelineMoved: () => { rig.moved += 1; },
    };
    const host = document.createElement('div');
    host.className = 'detailsTimeline';
    Object.assign(host.style, { position: 'fixed', left: '0', top: '0', width: '740px', height: '580px', zIndex: '10000', background: 'rgb(10, 14, 22)' });
    document.body.append(host);
    rig.host = host;
    rig.create = made.createTimeline;
    rig.view = view;
    rig.timeline = made.createTimeline(host, view);
    rig.timeline.draw();
    window.timelineRig = rig;
    return figures.skills.length;
)JS";

// Gives each test an open Details page with one drawn timeline on it. The tests reach that
// timeline through `window.timelineRig`, which holds the host element, the view handed to the
// timeline, its state, the count of `timelineMoved` calls and the skill codes asked for icons.
// Reduced motion counts as on until a test sets `rig.reduced` to false, so drawings elsewhere do
// not wait for the reveal.
class DetailsTimelinePage : public PageRigTest {
protected:
    // The order matters: the replies are in place before the page opens, the page's bridge and
    // core objects exist before the install script uses them, and the timeline has had its display
    // frames before a test looks at it.
    void SetUp() override
    {
        // A failed ASSERT in the base set-up returns from that function alone, so the check below
        // is what stops this one from using a rig that did not come up.
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_details_timeline_start_up(m_rig->core());
        // The install script asks for target 900 through the page's bridge, and this reply
        // supplies the figures the timeline draws from.
        m_rig->core().reply("get_skill_details", timeline_skill_details());
        ASSERT_TRUE(m_rig->open_tool("details-sections"));
        // A window left hidden gets its display frames throttled.
        ASSERT_TRUE(m_rig->shell().show("details-sections"));
        // The install script calls `window.dpsData` and `window.core` straight away, so both must
        // be there, not just the window.
        ASSERT_TRUE(m_rig->wait_for("details-sections", "window.core && window.dpsData && document.readyState === 'complete'"));
        // The script returns the number of skills in the built figures, which comes back as text.
        // "5" shows that all five rows of the reply got through the figures builder before
        // anything is drawn from them.
        ASSERT_EQ(evaluate(timeline_factory_script() + INSTALL_TIMELINE), "5");
        // The first look at the timeline's size draws it again on a display frame of its own.
        ASSERT_EQ(evaluate("await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return true;"), "true");
    }

    // Runs `body` in the page as the inside of an async function, so it may use await and must
    // return its result. A script that fails marks the test as failed and gives an empty string,
    // but does not stop the test.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("details-sections", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // For scripts that return an object or an array. After a failed script the text is empty,
    // which json::parse rejects with an exception, so the test ends there and does not go on to
    // compare missing values.
    json evaluate_json(std::string const& body) { return json::parse(evaluate(body)); }
};

// Looks at the timeline twice: first as pixels in a snapshot, where the lines and icons are told
// apart by colour, then as elements, for sizes, legend, axis ticks and the icons asked for.
TEST_F(DetailsTimelinePage, a_snapshot_holds_the_players_lines_the_boss_line_and_the_cast_icons)
{
    // Icons load on their own; the casts are drawn again once they are in.
    int icon_pixels = 0;
    // Kept outside the loop because the line colours below are counted in the last snapshot taken.
    shell::testing::PngSummary summary;
    // Up to 20 tries of 150 ms, so about 3 s, ending early once enough icon colour is seen.
    // Running out of tries is not an error here; the check after the loop reports it.
    for (int attempt = 0; attempt < 20 && icon_pixels < 2000; ++attempt) {
        m_rig->control().pump_for(150);
        auto png = m_rig->control().snapshot_png("details-sections");
        ASSERT_TRUE(png) << png.error().message();
        auto read = shell::testing::summarize_png(*png);
        ASSERT_TRUE(read) << read.error().message();
        summary = *read;
        // Magenta is the fill of the one data: icon that every skill gets. It is far from both
        // class colours and from the background, so these pixels can be counted as icon. The 2000
        // asked for equal the area of five whole icons of 400 pixels.
        icon_pixels = summary.count_near(255, 0, 255);
    }
    // Every lane's icon in the gutter and at each of its casts: well over a hundred icons of
    // 20 × 20 pixels, most of them overlapping their neighbours.
    EXPECT_GE(icon_pixels, 2000);
    // The players' lines in their class colours (both selected: solid, 2 px wide).
    EXPECT_GE(summary.count_near(79, 209, 197), 150) << "Lumen's line";
    // The colours are those the view's `classColour` returns: #4FD1C5 for Gladiator is 79, 209,
    // 197 and #F2C15A for Cleric is 242, 193, 90. A change there must be made here too.
    EXPECT_GE(summary.count_near(242, 193, 90), 150) << "Kai's line";
    // The boss's remaining share: a red dash at 0.85 over the panel's background.
    EXPECT_GE(summary.count_near(188, 53, 54), 30) << "the boss line";

    auto drawn = evaluate_json(R"JS(
        const host = window.timelineRig.host;
        const casts = host.querySelector('.ftlCastsCanvas');
        const chart = host.querySelector('.ftlChartCanvas');
        return {
          lanes: casts.style.height,
          chart: [chart.style.width, chart.style.height],
          legend: [...host.querySelectorAll('.ftlLegendItem, .ftlLegendMore')].map((item) => item.textContent),
          ticks: [...host.querySelectorAll('.ftlTick')].map((tick) => tick.textContent),
          asked: window.timelineRig.asked.sort(),
          duration: window.timelineRig.timeline.durationMs(),
        };
    )JS");
    // Five skills in lanes of 20 px icons and 8 px of room.
    EXPECT_EQ(drawn["lanes"], "140px");
    // The chart is as wide as the host box set up by the install script, so its width and the tick
    // sum below change with that box.
    EXPECT_EQ(drawn["chart"], json::array({ "740px", "150px" }));
    // The players come first, by damage, followed by the boss, ping and death entries. The last
    // three appear because the reply has data for them.
    EXPECT_EQ(drawn["legend"], json::array({ "Lumen", "Kai", "Boss HP", "Ping", "Death" }));
    // A lane of 740 − 380 − 52 = 308 px carries at most 4 ticks: 30 s steps.
    EXPECT_EQ(drawn["ticks"], json::array({ "0:00", "0:30", "1:00", "1:30" }));
    // `asked` gets an entry on every call for icon candidates, so five entries with no repeats
    // also show that a skill is asked for once, although the timeline has been drawn more than
    // once by now.
    EXPECT_EQ(drawn["asked"], json::array({ "11020000", "11030000", "11040000", "17010000", "17020000" }));
    // The reply's battle time and the last Cleave hit are both at 90000, so this value does not
    // tell which of the two sets the length.
    EXPECT_EQ(drawn["duration"], 90000);
}

// Runs the controls in turn on one timeline and checks after each that the level text, the two CSS
// properties and the view in milliseconds agree.
TEST_F(DetailsTimelinePage, zoom_controls_wheel_and_scrollbar_keys_move_one_view_that_the_lanes_follow)
{
    // One step: the script to run and the state expected after it. An empty action checks the
    // state as it stands.
    struct Case {
        char const* name;
        char const* action;
        json want; // [level text, --ftl-from, --ftl-zoom, view]
    };
    // Each step starts from the view the one before left, so they cannot be reordered. At 2× the
    // span is 45000, and centred on 45000 it runs from 22500, which is 25 % of the fight. Right
    // adds 4500, giving 30 %. End puts the start at 90000 − 45000. The wheel multiplies the zoom
    // by about 1.35 to 2.6997, so the span is 33336.8 and, with the start held, the view ends at
    // 78336.8.
    Case const cases[] {
        { "at the start the whole fight", "", json::array({ "1×", "0.0000", "1.0000", json::array({ 0, 90000 }) }) },
        { "+ zooms about the middle", "host.querySelector('.ftlZoomIn').click();", json::array({ "2×", "25.0000", "2.0000", json::array({ 22500, 67500 }) }) },
        { "Right moves a tenth of the span", "track.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));", json::array({ "2×", "30.0000", "2.0000", json::array({ 27000, 72000 }) }) },
        { "End goes to the end", "track.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));", json::array({ "2×", "50.0000", "2.0000", json::array({ 45000, 90000 }) }) },
        // Ctrl and the wheel at the lane's left edge (the gutter's end) keep that moment.
        { "Ctrl and the wheel zoom about the pointer", "lanes.dispatchEvent(new WheelEvent('wheel', { deltaY: -120, ctrlKey: true, clientX: gutter, clientY: 60, bubbles: true, cancelable: true }));", json::array({ "2.7×", "50.0000", "2.6997", json::array({ 45000, 78336.8 }) }) },
        { "Fit returns to the whole fight", "host.querySelector('.ftlZoomFit').click();", json::array({ "1×", "0.0000", "1.0000", json::array({ 0, 90000 }) }) },
    };
    // The count of view changes seen so far. Each step waits for it to grow, which shows that the
    // new view has been taken up, and then carries the new count to the next step.
    int moved = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The action is pasted into the same function as these constants, so it can use `host`,
        // `track`, `lanes` and `gutter` by name. `gutter` is the left edge of the time lane in
        // window coordinates, which is what a wheel event's clientX needs.
        evaluate(std::string("const host = window.timelineRig.host; const track = host.querySelector('.ftlTrack'); const lanes = host.querySelector('.ftlLanes');"
                             "const gutter = lanes.getBoundingClientRect().left + parseFloat(getComputedStyle(host).getPropertyValue('--ftl-gutter'));")
            + c.action + " return true;");
        // Changes of the view are drawn on the next display frame.
        if (c.action[0] != '\0')
            m_rig->wait_for("details-sections", "window.timelineRig.moved > " + std::to_string(moved), 3000);
        // The view is rounded to a tenth of a millisecond, so that the wheel step's uneven span
        // can be compared exactly. The CSS properties are read as text and must match to all four
        // decimals.
        auto seen = evaluate_json(R"JS(
            const host = window.timelineRig.host;
            const view = window.timelineRig.timeline.currentView();
            return [host.querySelector('.ftlZoomLevel').textContent, host.style.getPropertyValue('--ftl-from'), host.style.getPropertyValue('--ftl-zoom'),
              [Math.round(view.from * 10) / 10, Math.round(view.to * 10) / 10], window.timelineRig.moved];
        )JS");
        EXPECT_EQ(json::array({ seen[0], seen[1], seen[2], seen[3] }), c.want);
        // The wait above may time out without failing the test, so this is the check that reports
        // a change the view's `timelineMoved` was not told of.
        if (c.action[0] != '\0')
            EXPECT_GT(seen[4].get<int>(), moved) << "the replay hears of every view change";
        moved = seen[4].get<int>();
    }
}

// Covers what a click on a switch does to its section, what is written to storage, the redraw of a
// chart that was hidden, and then a second timeline that starts from the stored values.
TEST_F(DetailsTimelinePage, section_switches_and_folds_are_kept_in_page_storage_and_a_shown_chart_is_drawn_again)
{
    // The canvas is wiped by hand while its section is off, so any pixels found at the end must
    // come from a new drawing and not from the old one. Two display frames are allowed for that
    // drawing before the pixels are counted.
    auto seen = evaluate_json(R"JS(
        const host = window.timelineRig.host;
        const switchOf = (name) => host.querySelector('.ftlSwitch[data-section="' + name + '"]');
        const group = (name) => host.querySelector('.ftlGroup[data-section="' + name + '"]');
        switchOf('dps').click();
        switchOf('buffs').click();
        const off = [group('dps').hidden, group('buffs').hidden, host.querySelector('.ftlToolbarSlot').hidden, switchOf('dps').getAttribute('aria-pressed')];
        const stored = localStorage.getItem('dpsMeter.timelineSections');
        // Hidden, the chart cannot be drawn: it is emptied and drawn again when shown.
        const chart = host.querySelector('.ftlChartCanvas');
        chart.getContext('2d').clearRect(0, 0, chart.width, chart.height);
        switchOf('dps').click();
        group('casts').querySelector('.ftlGroupHead').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const pixels = chart.getContext('2d').getImageData(0, 0, chart.width, chart.height).data;
        let lit = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) lit += 1;
        return {
          off, stored,
          sections: localStorage.getItem('dpsMeter.timelineSections'),
          folded: localStorage.getItem('dpsMeter.timelineFolded'),
          castsOpen: [group('casts').querySelector('.ftlGroupBody').hidden, group('casts').querySelector('.ftlGroupHead').getAttribute('aria-expanded')],
          lit,
        };
    )JS");
    // In order: the DPS group, the Buffs group, the toolbar slot, which goes away together with
    // the chart here, and the switch's pressed state, which is an attribute and so the text
    // "false".
    EXPECT_EQ(seen["off"], json::array({ true, true, true, "false" }));
    // Stored text is compared as it is, so the order of the keys counts as well as their values.
    EXPECT_EQ(seen["stored"], R"({"dps":false,"buffs":false,"stagger":true,"casts":true})");
    EXPECT_EQ(seen["sections"], R"({"dps":true,"buffs":false,"stagger":true,"casts":true})");
    // True means folded here, the opposite sense to the sections value, where true means shown.
    // The Enter key on the heading folded the casts.
    EXPECT_EQ(seen["folded"], R"({"dps":false,"casts":true})");
    EXPECT_EQ(seen["castsOpen"], json::array({ true, "false" }));
    EXPECT_GT(seen["lit"].get<int>(), 1000) << "the chart shown again is drawn again";

    // A timeline made again reads the kept choices; the Stagger section and its switch show
    // only while the stagger panel shows something in its place.
    auto again = evaluate_json(R"JS(
        const other = document.createElement('div');
        other.className = 'detailsTimeline';
        document.body.append(other);
        const timeline = window.timelineRig.create(other, window.timelineRig.view);
        const group = (name) => other.querySelector('.ftlGroup[data-section="' + name + '"]');
        const stagger = () => [group('stagger').hidden, other.querySelector('.ftlSwitch[data-section="stagger"]').hidden];
        const seen = { buffs: group('buffs').hidden, casts: group('casts').querySelector('.ftlGroupBody').hidden, empty: stagger() };
        const panel = document.createElement('div');
        timeline.sectionSlot('stagger').append(panel);
        await new Promise((resolve) => setTimeout(resolve, 0));
        seen.drawn = stagger();
        panel.hidden = true;
        await new Promise((resolve) => setTimeout(resolve, 0));
        seen.hidden = stagger();
        return seen;
    )JS");
    // Buffs was left switched off and the casts left folded by the first timeline, and nothing was
    // set on this one, so both states must have come from storage.
    EXPECT_EQ(again["buffs"], true);
    EXPECT_EQ(again["casts"], true);
    // The stored choice for stagger is still true, so it is the empty slot that hides the group
    // and its switch.
    EXPECT_EQ(again["empty"], json::array({ true, true }));
    // The test just puts a panel in the slot and waits one turn of the event loop; it calls
    // nothing to announce the change, so the timeline must notice it by itself.
    EXPECT_EQ(again["drawn"], json::array({ false, false }));
    // The panel is still in the slot but hidden, which must count the same as an empty slot.
    EXPECT_EQ(again["hidden"], json::array({ true, true }));
}

// Compares counts of painted pixels: the whole chart, the chart with a reveal under reduced
// motion, the covered chart before the reveal starts, and then each frame while it runs.
TEST_F(DetailsTimelinePage, a_first_show_uncovers_the_chart_from_the_left_unless_motion_is_reduced)
{
    // `rig.full` is the yardstick, so the plain draw must come first. The frame checks allow for a
    // slow machine: `growing` accepts equal counts, and `partWay` is true when no frame falls in
    // its time range, as `every` on an empty list is true.
    auto held = evaluate_json(R"JS(
        const rig = window.timelineRig;
        const chart = rig.host.querySelector('.ftlChartCanvas');
        rig.timeline.drawChart();
        rig.full = rig.lit(chart);
        rig.reduced = true;
        rig.timeline.drawChart({ reveal: true });
        const reduced = rig.lit(chart);
        rig.reduced = false;
        rig.timeline.drawChart({ reveal: true });
        const covered = rig.lit(chart);
        rig.timeline.startReveal();
        // The painted pixels on each display frame until the chart shows whole (2 s at most),
        // with the time since the reveal started: its clock starts on the first frame after
        // startReveal, the frame this watch first runs in, however late that frame comes.
        const seen = [];
        let started = null;
        await new Promise((resolve) => {
          const step = () => {
            if (started === null) started = performance.now();
            const at = performance.now() - started;
            seen.push([at, rig.lit(chart)]);
            if (seen[seen.length - 1][1] === rig.full || at > 2000) resolve();
            else requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        });
        const growing = seen.every(([, n], i) => i === 0 || n >= seen[i - 1][1]);
        // A frame well inside the 750 ms shows part of the chart (a busy machine may have none):
        // from 200 ms the eased width passes the label gutter, and at 420 ms it is 92 % of the canvas.
        const partWay = seen.filter(([at]) => at > 200 && at < 420).every(([, n]) => n > 0 && n < rig.full);
        return [rig.full > 1000, reduced === rig.full, covered, growing, partWay, seen[0][1] < rig.full, seen[seen.length - 1][1] === rig.full];
    )JS");
    // The third value is the pixel count of the covered chart, which must be exactly 0; the others
    // are yes-or-no checks, in the order of the script's return.
    EXPECT_EQ(held, json::array({ true, true, 0, true, true, true, true }));
}

// The heal skill has damage and a count of 4 but no hit times, so there is nothing to place on a
// time axis. The timeline was already drawn in damage mode, so this also checks that the earlier
// chart, ticks and legend are taken away.
TEST_F(DetailsTimelinePage, heal_mode_without_heal_times_shows_the_note_and_no_chart)
{
    auto seen = evaluate_json(R"JS(
        const rig = window.timelineRig;
        rig.state.detailsMode = 'heal';
        rig.state.lastDetails = Object.assign({}, rig.state.lastDetails, { healSkills: [{ actorId: 102, code: 17100000, name: 'Heal', dmg: 5000, time: 4, isDot: false, hitTimestamps: [] }] });
        rig.state.lastUnfilteredDetails = rig.state.lastDetails;
        rig.timeline.draw();
        const host = rig.host;
        const chart = host.querySelector('.ftlChartCanvas');
        const pixels = chart.getContext('2d').getImageData(0, 0, chart.width, chart.height).data;
        let lit = 0;
        for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) lit += 1;
        return {
          note: host.querySelector('.ftlNote').hidden ? '' : host.querySelector('.ftlNote').textContent,
          heading: host.querySelector('.ftlGroup[data-section="dps"] .ftlGroupLabel').textContent,
          legend: host.querySelectorAll('.ftlLegendItem').length,
          lit,
          ticks: host.querySelectorAll('.ftlTick').length,
          zoomIn: host.querySelector('.ftlZoomIn').disabled,
        };
    )JS");
    // The script gives an empty string for a hidden note, so this checks both that it shows and
    // what it says. The words are the fallback texts, since the view's `text` returns its second
    // argument.
    EXPECT_EQ(seen["note"], "No heal timing for this fight (recorded by an older version).");
    EXPECT_EQ(seen["heading"], "Healing per second");
    EXPECT_EQ(seen["legend"], 0);
    // The damage chart was on this canvas before the switch, so 0 means that it has been cleared
    // and not just left alone.
    EXPECT_EQ(seen["lit"], 0);
    EXPECT_EQ(seen["ticks"], 0) << "the axis of a fight of no length";
    // With no length of time to show there is nothing to zoom into, so the button must be off.
    EXPECT_EQ(seen["zoomIn"], true);
}

// In a lane of 308 px, 40 s of 90 s lies about 137 px past the gutter. The first point is 4 px to
// the right of that and must show the tip. The second is 30 px to the right, at about 48.8 s, when
// Kai is still down, so the tip belongs to the moment of death and not to the whole time until the
// revival.
TEST_F(DetailsTimelinePage, pointing_at_a_death_shows_who_died_when_and_for_how_long)
{
    auto seen = evaluate_json(R"JS(
        const host = window.timelineRig.host;
        const chart = host.querySelector('.ftlChartCanvas');
        const box = chart.getBoundingClientRect();
        const gutter = parseFloat(getComputedStyle(host).getPropertyValue('--ftl-gutter'));
        const right = parseFloat(getComputedStyle(host).getPropertyValue('--ftl-right'));
        // Kai died at 40 s of 90 s.
        const x = box.left + gutter + (40 / 90) * (box.width - gutter - right);
        const tip = host.querySelector('.ftlChartTip');
        chart.dispatchEvent(new PointerEvent('pointermove', { clientX: x + 4, clientY: box.top + 30, bubbles: true }));
        const near = tip.hidden ? '' : tip.textContent;
        chart.dispatchEvent(new PointerEvent('pointermove', { clientX: x + 30, clientY: box.top + 30, bubbles: true }));
        return [near, tip.hidden];
    )JS");
    // The tip's text is read before the second move, since the same element is then hidden. The
    // 15s is 55000 − 40000 from the fixture's death entry.
    EXPECT_EQ(seen, json::array({ "Kai died at 0:40, down for 15s", true }));
}

}
}
