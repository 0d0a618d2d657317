// The Details view's Buffs and Stagger sections in the real engine, against the fixture core:
// rows and bars laid out over the timeline's columns, following its zoom values without a
// redraw, tooltips, the toolbar's options in page storage, folding, icons kept between draws,
// the stagger windows with their actor and skill rows, and names from the game shown as text.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

void answer_details_buffs_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("log_from_ui", nullptr);
    core.reply("take_pending_details_request", nullptr);
    core.reply("details_window_ready", nullptr);
    core.reply("get_details_context", nullptr);
}

// A timeline of the test's own, 1000 px wide with a 200 px gutter and a 50 px right margin (a
// 750 px lane), holding both sections. Actor 10 is the player (its name holds markup), 11 a
// party member without a class; 900 is the boss. The skill icons answer an inline candidate for
// skill 12100000 and count how often they were asked for it.
char const* const BUILD_SECTIONS = R"JS(
    localStorage.removeItem('dpsMeter.buffOptions');
    const old = document.querySelector('.testTimeline');
    if (old) old.remove();
    const timeline = document.createElement('div');
    timeline.className = 'testTimeline';
    timeline.style.cssText = 'position: fixed; left: 0; top: 0; width: 1000px; z-index: 50; --ftl-gutter: 200px; --ftl-right: 50px; background: #000';
    document.body.append(timeline);
    const actors = { 10: { name: '<img src=x onerror="window.ran = true">', class: 'Gladiator', colour: '#4FD1C5' }, 11: { name: 'Kai', class: '', colour: '' } };
    window.candidateCalls = 0;
    window.skillIcons = {
        getAbnormalIconCandidates: (icon, skill) => (skill === 12100000 ? (window.candidateCalls += 1, ['data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 viewBox=%220 0 24 24%22%3E%3Crect width=%2224%22 height=%2224%22 fill=%22red%22/%3E%3C/svg%3E']) : []),
        applyIconToImage: (image, skill) => { if (Array.isArray(skill.candidates)) image.src = skill.candidates[0]; },
        handleImgError() {},
    };
    const buffs = window.buffTimeline.create(timeline, (id) => actors[id] || null);
    const stagger = window.staggerPanel.create(timeline, (id) => actors[id] || null);
    timeline.append(buffs.toolbar, buffs.element, stagger.element);
    window.rig = {
        timeline, buffs, stagger,
        lines: (selector) => [...timeline.querySelectorAll(selector)].map((element) => element.textContent),
        box: (element) => { const box = element.getBoundingClientRect(); return [Math.round(box.left), Math.round(box.width)]; },
        tip(element) {
            const box = element.getBoundingClientRect();
            element.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: box.left + 2, clientY: box.top + 2 }));
            const tip = document.querySelector('.ftlBuffTip');
            return tip && !tip.hidden ? [...tip.children].map((line) => line.textContent) : [];
        },
    };
    return true;
)JS";

json buff_data()
{
    auto track = [](int on, int id, int by, int skill, std::string const& segs, int up) {
        return json { { "on", on }, { "summon", false }, { "id", id }, { "by", by }, { "skill", skill }, { "passive", false }, { "segs", segs }, { "up", up } };
    };
    json tracks = json::array();
    tracks.push_back(track(10, 501, 10, 12100000, "0,5000,1,0;5000,9000,3,1", 9000));
    tracks.push_back(track(10, 502, 11, 0, "-2000,3000,1,1", 3000));
    tracks.push_back(track(10, 503, 11, 0, "2000,2040,1,1", 40));
    tracks.push_back(track(900, 601, 10, 12100000, "1000,4000,1,2", 3000));
    tracks.push_back(track(10, 504, 900, 0, "bad;6000,8000,1,5", 2000));
    return { { "tracks", tracks }, { "durationMs", 10000 }, { "targetId", 900 }, { "targetName", "Orc" }, { "playerId", 10 }, { "actorIds", { 10, 11 } }, { "older", false }, { "loading", false } };
}

json stagger_data()
{
    auto hit = [](int t, int actor, int skill, int value, bool ambiguous) {
        return json { { "t", t }, { "actor", actor }, { "skill", skill }, { "value", value }, { "ambiguous", ambiguous } };
    };
    json windows = json::array();
    windows.push_back({ { "entity", 905 }, { "mobCode", 0 }, { "max", 1000 }, { "start", 500 }, { "end", 1500 }, { "ended", "death" }, { "missing", 700 }, { "incomplete", true }, { "hits", { hit(900, 11, 0, 300, false) } } });
    windows.push_back({ { "entity", 900 }, { "mobCode", 4000 }, { "max", 3000 }, { "start", 2000 }, { "end", 8000 }, { "ended", "fightEnd" }, { "missing", 1200 }, { "incomplete", false },
        { "hits", { hit(2500, 0, 11020000, 200, false), hit(3000, 10, 12100000, 900, false), hit(4000, 11, 13000000, 700, true), hit(5000, 10, 12100001, 0, false) } } });
    return { { "windows", windows }, { "durationMs", 10000 }, { "targetId", 900 }, { "targetName", "Orc" }, { "older", false }, { "loading", false } };
}

class DetailsBuffsPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_details_buffs_start_up(m_rig->core());
        ASSERT_TRUE(m_rig->open_tool("details-sections"));
        ASSERT_TRUE(m_rig->wait_for("details-sections", "window.buffTimeline && window.staggerPanel && window.i18n && document.readyState === 'complete' && document.documentElement.lang !== ''"));
        ASSERT_EQ(evaluate(BUILD_SECTIONS), "true");
        // The names and the icon table load on the first draw and draw again when they come
        // (the table changes the icons' key, so both rows ask for theirs again): after that
        // every draw is the test's own.
        set_buffs(buff_data());
        ASSERT_TRUE(m_rig->wait_for("details-sections", "window.candidateCalls >= 5"));
    }

    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("details-sections", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    json value(std::string const& body) { return json::parse(evaluate(body)); }

    void set_buffs(json const& data) { evaluate("window.rig.buffs.setData(" + data.dump() + "); return true;"); }
    void set_stagger(json const& data) { evaluate("window.rig.stagger.setData(" + data.dump() + "); return true;"); }
};

TEST_F(DetailsBuffsPage, buff_rows_show_the_player_and_the_target_with_bars_in_the_lane)
{
    set_buffs(buff_data());
    // The player's group holds its three buffs by uptime (the target's own buff last), the
    // debuff on the target its own group. The tracks have no names here: "#" and the id.
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroupHead');"), json({ "▾<img src=x onerror=\"window.ran = true\">4", "▾Debuffs on target1" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroup:first-child .ftlBuffName');"), json({ "#501", "#502", "#504", "#503" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroup:last-child .ftlBuffName');"), json({ "#601" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffUptime');"), json({ "90%", "30%", "20%", "<1%", "30%" }));
    EXPECT_EQ(evaluate("return document.querySelectorAll('.testTimeline img:not(.ftlBuffIcon)').length + (window.ran === true ? 100 : 0);"), "0");

    // Bars: the stacked buff's two bars at 0 % and 50 % of the 750 px lane, the second more
    // solid and labelled with its stacks; the buff from before the pull drawn from 0.
    auto bars = value("const rows = document.querySelectorAll('.ftlBuffGroup:first-child .ftlBuffRow');"
                      "return [...rows].slice(0, 2).map((row) => [...row.querySelectorAll('.ftlBuffBar')].map((bar) => [...window.rig.box(bar), Number(getComputedStyle(bar).opacity).toFixed(3), bar.textContent]));");
    EXPECT_EQ(bars, json({ { { 200, 375, "0.633", "" }, { 575, 300, "1.000", "3" } }, { { 200, 225, "0.850", "" } } }));

    // Colours: the player's own buff in its class colour, the boss's in the hostile colour.
    auto colours = value("const rows = [...document.querySelectorAll('.ftlBuffRow')];"
                         "return rows.map((row) => row.className.replace('ftlBuffRow ', ''));");
    EXPECT_EQ(colours, json({ "byClass", "by-neutral", "by-hostile", "by-neutral", "byClass" }));
    EXPECT_EQ(evaluate("return getComputedStyle(document.querySelector('.ftlBuffRow .ftlBuffName')).color;"), "\"rgb(79, 209, 197)\"");

    // Tooltips: the whole application, and the buff from before the pull says so.
    EXPECT_EQ(value("return window.rig.tip(document.querySelectorAll('.ftlBuffRow')[0].querySelectorAll('.ftlBuffBar')[0]);"),
        json({ "#501", "Cast by <img src=x onerror=\"window.ran = true\"> (Gladiator)", "0:00.0 – 0:09.0 (9.0 s)", "Stacks: 3", "Ended: Expired" }));
    EXPECT_EQ(value("return window.rig.tip(document.querySelectorAll('.ftlBuffRow')[1].querySelector('.ftlBuffBar'));"),
        json({ "#502", "Cast by Kai", "-0:02.0 – 0:03.0 (5.0 s)", "On before the fight began", "Ended: Expired" }));
    auto place = value("const bar = document.querySelectorAll('.ftlBuffRow')[1].querySelector('.ftlBuffBar'); const box = bar.getBoundingClientRect(); const tip = document.querySelector('.ftlBuffTip').getBoundingClientRect();"
                       "return [Math.round(tip.left - box.left), Math.round(tip.top - box.top)];");
    EXPECT_EQ(place, json({ 14, 14 }));
}

TEST_F(DetailsBuffsPage, bars_follow_the_timeline_zoom_values_without_a_redraw)
{
    set_buffs(buff_data());
    evaluate("window.keptBar = document.querySelectorAll('.ftlBuffRow')[0].querySelectorAll('.ftlBuffBar')[1]; window.keptBar.dataset.kept = 'yes'; return true;");
    // The view from 40 % of the fight at zoom 2: the bar at 50 % sits at (50 - 40) × 2 = 20 %
    // of the lane and is 40 × 2 = 80 % wide.
    evaluate("window.rig.timeline.style.setProperty('--ftl-from', '40.0000'); window.rig.timeline.style.setProperty('--ftl-zoom', '2.0000'); return true;");
    EXPECT_EQ(value("return window.rig.box(window.keptBar);"), json({ 350, 600 }));
    EXPECT_EQ(evaluate("return document.querySelectorAll('.ftlBuffRow')[0].querySelectorAll('.ftlBuffBar')[1].dataset.kept;"), "\"yes\"");
    // The lane clips what lies outside the view.
    EXPECT_EQ(evaluate("return getComputedStyle(document.querySelector('.ftlBuffLane')).overflow;"), "\"hidden\"");
}

TEST_F(DetailsBuffsPage, the_toolbar_filters_and_sorts_and_keeps_its_choice_in_page_storage)
{
    set_buffs(buff_data());
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffChipGroup, .ftlBuffToolbar > .ftlBuffChip');"), json({ "Cast byAllPartySelf", "SortUptimeFirst applied", "Passives" }));
    EXPECT_EQ(value("return [...document.querySelectorAll('.ftlBuffChip')].map((chip) => chip.getAttribute('aria-pressed'));"), json({ "true", "false", "false", "true", "false", "false" }));

    evaluate("[...document.querySelectorAll('.ftlBuffChip')].find((chip) => chip.textContent === 'Self').click(); return true;");
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroup:first-child .ftlBuffName');"), json({ "#501" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroupCount');"), json({ "1", "1" }));
    evaluate("[...document.querySelectorAll('.ftlBuffChip')].find((chip) => chip.textContent === 'Party').click(); return true;");
    evaluate("[...document.querySelectorAll('.ftlBuffChip')].find((chip) => chip.textContent === 'First applied').click(); return true;");
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffGroup:first-child .ftlBuffName');"), json({ "#502", "#501", "#503" }));
    EXPECT_EQ(value("return JSON.parse(localStorage.getItem('dpsMeter.buffOptions'));"), json({ { "caster", "party" }, { "hidePassives", true }, { "sort", "first" } }));

    // A new section (the next window) starts from the stored choice.
    EXPECT_EQ(value("const again = window.buffTimeline.create(window.rig.timeline, () => null); again.setData(" + buff_data().dump() + ");"
                                                                                                                                       "return [...again.element.querySelectorAll('.ftlBuffName')].map((name) => name.textContent);"),
        json({ "#502", "#501", "#503", "#601" }));
}

TEST_F(DetailsBuffsPage, a_folded_group_stays_folded_across_draws_and_icons_are_kept)
{
    set_buffs(buff_data());
    // Two rows show the same icon: each has its own image.
    evaluate("window.icons = [...document.querySelectorAll('.ftlBuffIcon')]; document.querySelector('.ftlBuffGroupHead').click(); return true;");
    EXPECT_EQ(value("return [window.icons.length, window.icons[0] !== window.icons[1], window.icons[0].src.startsWith('data:image/svg+xml')];"), json({ 2, true, true }));
    EXPECT_EQ(value("return [document.querySelector('.ftlBuffGroupBody').hidden, document.querySelector('.ftlBuffGroupHead').getAttribute('aria-expanded')];"), json({ true, "false" }));

    // A live refresh draws again: the group stays folded and the kept image is the same one.
    set_buffs(buff_data());
    EXPECT_EQ(value("return [document.querySelector('.ftlBuffGroupBody').hidden, document.querySelector('.ftlBuffIcon') === window.icons[0]];"), json({ true, true }));
    evaluate("const head = document.querySelector('.ftlBuffGroupHead'); head.focus(); head.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); return true;");
    EXPECT_EQ(evaluate("return document.querySelector('.ftlBuffGroupBody').hidden;"), "false");
}

TEST_F(DetailsBuffsPage, notes_stand_for_an_older_record_a_load_and_an_empty_fight)
{
    struct Case {
        char const* name;
        json data;
        json expected;
    };
    auto with = [](json data, json const& changes) {
        data.update(changes);
        return data;
    };
    Case const cases[] = {
        { "older record", with(buff_data(), { { "older", true } }), { "No buff data for this fight (recorded by an older version)." } },
        { "loading", with(buff_data(), { { "tracks", json::array() }, { "loading", true } }), { "Loading..." } },
        { "no tracks", with(buff_data(), { { "tracks", json::array() } }), { "No buffs or debuffs were seen in this fight." } },
        { "no length", with(buff_data(), { { "durationMs", 0 } }), { "No buffs or debuffs were seen in this fight." } },
        { "no player", with(buff_data(), { { "playerId", nullptr } }), { "Select a player above to see their buffs." } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        set_buffs(c.data);
        EXPECT_EQ(value("return window.rig.lines('.ftlBuffNote');"), c.expected);
    }
    evaluate("window.rig.buffs.clear(); return true;");
    EXPECT_EQ(evaluate("return window.rig.buffs.element.childElementCount;"), "0");
}

TEST_F(DetailsBuffsPage, stagger_windows_show_their_actors_and_open_to_skills)
{
    set_stagger(stagger_data());
    EXPECT_EQ(evaluate("return window.rig.stagger.element.hidden;"), "false");
    // The fight's target first; its status in the fightEnd words; the unknown actor last.
    EXPECT_EQ(value("return window.rig.lines('.ftlStgHead');"), json({ "Orc1,800/3,000", "#905300/1,000" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlStgStatus');"),
        json({ "Still open when the fight ended: 1200 of 3000 left · 1 hit(s) may belong to another player.", "Defeated before the break: 700 of 1000 left · Its start was not seen: earlier stagger is missing." }));
    EXPECT_EQ(value("return window.rig.lines('.ftlStgWindow:first-child .ftlStgActor');"), json({ "▶<img src=x onerror=\"window.ran = true\">900", "▶Kai⚠700", "▶Unknown200" }));
    EXPECT_EQ(evaluate("return document.querySelectorAll('.ftlStgSection img').length + (window.ran === true ? 100 : 0);"), "0");
    EXPECT_EQ(evaluate("return getComputedStyle(document.querySelectorAll('.ftlStgActorName')[2]).fontStyle;"), "\"italic\"");

    // The head span from 20 % to 80 % of the 750 px lane; ticks at each hit.
    EXPECT_EQ(value("return window.rig.box(document.querySelector('.ftlStgSpan'));"), json({ 350, 450 }));
    EXPECT_EQ(value("return [...document.querySelectorAll('.ftlStgWindow:first-child .ftlStgActor')[0].querySelectorAll('.ftlStgTick')].map((tick) => window.rig.box(tick)[0]);"), json({ 424, 574 }));
    EXPECT_EQ(value("return window.rig.tip(document.querySelectorAll('.ftlStgWindow:first-child .ftlStgActor')[1].querySelector('.ftlStgTick'));"),
        json({ "#13000000", "Kai · 700 stagger", "0:04.0", "May belong to another player: someone else hit at the same time." }));
    EXPECT_EQ(value("return window.rig.tip(document.querySelector('.ftlStgSpan'));"), json({ "Orc", "0:02.0 – 0:08.0 (6.0 s)" }));
    EXPECT_EQ(value("return window.rig.tip(document.querySelectorAll('.ftlStgActor .ftlStgLabel')[1]);"), json({ "Kai: 700 (23%)" }));

    // A click opens the player's skill rows (the family of 12100001 is 12100000); a live
    // refresh keeps them open; clear() forgets them.
    evaluate("document.querySelector('.ftlStgActor').click(); return true;");
    EXPECT_EQ(value("return window.rig.lines('.ftlStgSkill');"), json({ "#12100000 ×2900" }));
    set_stagger(stagger_data());
    EXPECT_EQ(value("return window.rig.lines('.ftlStgSkill');"), json({ "#12100000 ×2900" }));
    evaluate("const row = document.querySelectorAll('.ftlStgActor')[1]; row.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true })); return true;");
    EXPECT_EQ(value("return window.rig.lines('.ftlStgSkill');"), json({ "#12100000 ×2900", "#13000000700" }));
    evaluate("window.rig.stagger.clear(); return true;");
    set_stagger(stagger_data());
    EXPECT_EQ(value("return window.rig.lines('.ftlStgSkill');"), json::array());
}

TEST_F(DetailsBuffsPage, a_fight_buffs_reply_of_the_core_draws_both_sections)
{
    auto buffs = buff_data();
    auto stagger = stagger_data();
    m_rig->core().reply("get_fight_buffs", { { "targetId", 900 }, { "startTimeMs", 1700000000000 }, { "durationMs", 10000 }, { "buffs", buffs["tracks"] }, { "stagger", stagger["windows"] } });
    evaluate(R"JS(
        const reply = await window.dpsData.getFightBuffs(900);
        const fight = { durationMs: reply.durationMs, targetId: 900, targetName: 'Orc', older: false, loading: false };
        window.rig.buffs.setData(Object.assign({ tracks: reply.buffs, playerId: 10, actorIds: [10, 11] }, fight));
        window.rig.stagger.setData(Object.assign({ windows: reply.stagger }, fight));
        return true;
    )JS");
    auto const& calls = m_rig->core().calls();
    auto asked = std::find_if(calls.rbegin(), calls.rend(), [](auto const& call) { return call.name == "get_fight_buffs"; });
    ASSERT_NE(asked, calls.rend());
    EXPECT_EQ(asked->label, "details-sections");
    EXPECT_EQ(asked->args["targetId"], 900);
    EXPECT_EQ(value("return window.rig.lines('.ftlBuffUptime');"), json({ "90%", "30%", "20%", "<1%", "30%" }));
    EXPECT_EQ(value("return window.rig.lines('.ftlStgHead');"), json({ "Orc1,800/3,000", "#905300/1,000" }));
}

TEST_F(DetailsBuffsPage, the_stagger_section_hides_without_hit_lists_or_for_an_older_record)
{
    struct Case {
        char const* name;
        json changes;
    };
    Case const cases[] = {
        { "older record", { { "older", true } } },
        { "no windows", { { "windows", json::array() } } },
        { "no length", { { "durationMs", 0 } } },
        { "not a list", { { "windows", "none" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = stagger_data();
        data.update(c.changes);
        set_stagger(data);
        EXPECT_EQ(value("return [window.rig.stagger.element.hidden, window.rig.stagger.shown(), window.rig.stagger.element.offsetHeight];"), json({ true, false, 0 }));
    }
}

}
}
