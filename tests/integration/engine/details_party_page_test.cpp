// The Details view's left column and header tools in the real engine, against the fixture core:
// the party list and the figures drawn from the core's context and skill details, selection by
// click, a world boss's Others bar, heal mode, counting up, the screenshot note, the gear menu
// and the chat copy. The view's controller is stood in for by a small view object built in the
// page from the same replies, so the sections are driven exactly through their view.
#include "support/child_process.h"
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Puts in place the replies the page needs while it starts. No reply is set for capture_screenshot
// here, because the screenshot test first needs that call to reject. The context and skill details
// are added by open(), since they differ between tests.
void answer_details_party_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    // This folder comes back as the folder argument of the capture call in the screenshot test, so
    // the two strings must stay the same.
    core.reply("default_screenshot_folder", "/home/player/Pictures");
    core.reply("log_from_ui", nullptr);
    core.reply("update_settings", nullptr);
    core.reply("take_pending_details_request", nullptr);
    core.reply("details_window_ready", nullptr);
}

// Builds an actor with its counters at zero, so that a test sets just the values it checks. The
// job is the class name in Korean, as the core sends it, and the view passes it on to pick the
// class colour.
json actor(int id, std::string const& name, std::string const& job)
{
    return { { "actorId", id }, { "nickname", name }, { "job", job }, { "jobId", 0 }, { "partyHeal", 0 }, { "regen", 0 }, { "damageReceived", 0 }, { "hitsReceived", 0 }, { "isSupporter", false }, { "gearScore", 0 }, { "combatPower", 0 } };
}

// Three players on one boss over 60 s; the player (101) is a supporter with a percentile, and
// the second player's name is markup.
json context(long long observed)
{
    // Lumen carries the extra values behind the gear score, percentile and crown checks. The other
    // two players keep the zeros of actor() and have no percentile of their own.
    json lumen = actor(101, "Lumen", "검성");
    lumen["isSupporter"] = true;
    lumen["gearScore"] = 2410;
    lumen["combatPower"] = 889400;
    // With 10 hits received, the counts below turn into shares: 3 parries give 30.0% and 1 perfect
    // parry 10.0%, while 2 shield blocks give 20.0% and no perfect block 0.0%.
    lumen["damageReceived"] = 5000;
    lumen["hitsReceived"] = 10;
    lumen["received"] = { { "shieldBlock", 2 }, { "perfectBlock", 0 }, { "parry", 3 }, { "perfectParry", 1 }, { "ironWall", 0 } };
    lumen["parse"] = { { "pct", 96 }, { "n", 40 }, { "builtMs", 0 } };
    // The three damages must add up to totalDamage: 300000 + 100000 + 200000 = 600000, which over
    // 60000 ms is the expected 10.00k/s. The ids are strings here because JSON object keys have to
    // be.
    json target = { { "targetId", 900 }, { "targetName", "Orc" }, { "maxHp", 0 }, { "battleTime", 60000 }, { "lastDamageTime", 0 }, { "totalDamage", 600000 }, { "actorDamage", { { "101", 300000 }, { "102", 100000 }, { "103", 200000 } } } };
    // Left out altogether at zero, so an ordinary fight has no such key and the view's
    // worldBossTotal gives null for it.
    if (observed > 0)
        target["worldBossObservedDamage"] = observed;
    // The markup name is listed before Mira although she did more damage. The party list has to
    // sort by damage to give the expected order of Lumen, Mira, then the markup name.
    return { { "currentTargetId", 900 }, { "targets", { target } }, { "actors", { lumen, actor(102, "<img src=x onerror=\"window.hacked=1\">", "치유성"), actor(103, "Mira", "궁성") } } };
}

// Makes one skill row whose hit count is the number of timestamps passed in, so the two cannot
// disagree. Each row has one crit: three rows of two hits give 6 casts, 3 crits and the expected
// crit rate of 50.0%.
json skill(int actor_id, int code, long long damage, json times)
{
    return { { "actorId", actor_id }, { "code", code }, { "name", "Skill" }, { "time", times.size() }, { "dmg", damage }, { "multiHitCount", 0 }, { "multiHitDamage", 0 }, { "crit", 1 }, { "parry", 0 }, { "back", 0 }, { "perfect", 0 }, { "double", 0 }, { "regen", 0 }, { "job", "" }, { "isDot", false }, { "hitTimestamps", times } };
}

// The figures side of the same fight. Each player's skill damage equals their actorDamage in
// context(), and the sum is again 600000, so bars and figures agree. When a damage is changed in
// one function, change it in the other as well.
json skill_details()
{
    // Lumen's hits at 0 and 400 ms lie inside a single second, which is what makes the active-time
    // and peak DPS in the tooltip 300.00k/s instead of the 5.00k/s averaged over the fight.
    json skills = { skill(101, 11020000, 300000, { 0, 400 }), skill(102, 17010000, 100000, { 1000, 2000 }), skill(103, 14010000, 200000, { 0, 30000 }) };
    // A single healer, actor 102, so heal mode has one player bar holding the full 8000. The extra
    // pair of braces makes this a list with one object in it.
    json heals = { { { "actorId", 102 }, { "code", 17020000 }, { "name", "Heal" }, { "time", 4 }, { "dmg", 8000 }, { "isDot", false } } };
    return { { "targetId", 900 }, { "maxHp", 0 }, { "totalTargetDamage", 600000 }, { "battleTime", 60000 }, { "startTime", 0 }, { "skills", skills }, { "healSkills", heals }, { "pingHistory", json::array() }, { "deaths", json::array() } };
}

// The test's stand-in for the controller: it reads the context and everyone's figures through
// the page bridge, keeps the state the sections read, and builds the view they are made with.
char const* const INSTALL_VIEW = R"JS(
    const panel = document.querySelector('.detailsPanel');
    panel.classList.add('open');
    let context = null;
    for (let tries = 0; tries < 100 && !context; tries += 1) {
        const text = window.dpsData.getDetailsContext();
        context = text ? JSON.parse(text) : null;
        if (!context) await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const reply = await window.dpsData.getTargetDetails(900, '');
    const everyone = window.core.detailsFigures(reply, { totalTargetDamage: 600000 });
    const state = {
        detailsMode: 'dmg',
        detailsContext: context,
        detailsActors: new Map(context.actors.map((actor) => [actor.actorId, actor])),
        detailsTargets: context.targets,
        selectedTargetId: 900,
        selectedAttackerIds: null,
        lastDetails: everyone,
        lastUnfilteredDetails: everyone,
        historyRecord: null,
        localPlayerId: 101,
        fightBossName: 'Orc',
    };
    const compact = (v) => (Math.abs(v) >= 1e6 ? (v / 1e6).toFixed(2) + 'm' : Math.abs(v) >= 1e3 ? (v / 1e3).toFixed(2) + 'k' : String(Math.round(v)));
    const rig = { state, everyone, picks: [], draws: [], stagger: null };
    const view = {
        state: () => state,
        text: (key, english, vars) => window.i18n.format(key, vars || {}, english) || english,
        actorName: (id) => { const a = state.detailsActors.get(id); return a && a.nickname && a.nickname !== String(id) ? a.nickname : '#' + id; },
        actorClass: (id) => (state.detailsActors.get(id) || {}).job || '',
        classColour: (name) => window.meterRows.classColor(name),
        number: (value) => value.toLocaleString('en-US'),
        selectPlayer: (id, label) => rig.picks.push([id, label]),
        requestDraw: (section) => rig.draws.push(section),
        staggerWindows: () => rig.stagger,
        partyStat: () => 'combatPower',
        worldBossTotal: (targets) => (targets.some((t) => t.worldBossObservedDamage > 0) ? targets.reduce((sum, t) => sum + Math.max(t.totalDamage, t.worldBossObservedDamage || 0, 0), 0) : null),
        formats: {
            compact,
            count: (v) => (Math.abs(v) < 1000 ? String(Math.round(v)) : v.toLocaleString('en-US')),
            percent: (v) => v.toFixed(1) + '%',
            timelineTime: (s) => Math.floor(Math.round(s) / 60) + ':' + String(Math.round(s) % 60).padStart(2, '0'),
        },
        reducedMotion: () => false,
        setting: (key) => window.hostBridge.getSetting(key),
        writeSetting: (key, value) => window.hostBridge.setSetting(key, value),
        storage: (key) => localStorage.getItem(key),
        writeStorage: (key, value) => localStorage.setItem(key, value),
        isOpen: () => true,
        skillTable: () => ({ columnSwitches: () => [{ key: 'crit', label: 'Crit', shown: true, set: (on) => rig.draws.push('crit:' + on) }] }),
        log: () => {},
    };
    rig.section = window.ky.details.createDetailsUI.party.createPartySection({ party: panel.querySelector('.detailsParty'), stats: panel.querySelector('.detailsStats') }, view);
    rig.tools = window.ky.details.createDetailsUI.party.createDetailsTools(panel.querySelector('.detailsHeaderTools'), view);
    rig.draw = (options) => { rig.section.drawParty(options || {}); rig.section.drawFigures(options || {}); };
    rig.bars = () => [...document.querySelectorAll('.detailsPartyBar')].map((bar) => ({
        name: bar.querySelector('.detailsPartyName').textContent,
        marks: ['isAll', 'isOthers', 'isLocal', 'isSelected', 'isSupporter'].filter((mark) => bar.classList.contains(mark)),
        width: bar.querySelector('.detailsPartyFill').style.width,
        dps: bar.querySelector('.detailsPartyDps').textContent,
        damage: bar.querySelector('.detailsPartyDamage').textContent,
        share: bar.querySelector('.detailsPartyShare').textContent,
        parse: bar.querySelector('.detailsPartyParse').hidden ? '' : bar.querySelector('.detailsPartyParse').textContent,
        crown: !bar.querySelector('.detailsPartyCrown').hidden,
    }));
    rig.figures = () => Object.fromEntries([...document.querySelectorAll('.detailsStatSlot:not([hidden])')].map((slot) => [slot.querySelector('.detailsStatLabel').textContent, slot.querySelector('.detailsStatValue').textContent]));
    rig.click = (name) => [...document.querySelectorAll('.detailsPartyBar')].find((bar) => bar.dataset.name === name).querySelector('.detailsPartyDamage').click();
    window.partyRig = rig;
    return true;
)JS";

class DetailsPartyPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        // A fatal failure in the base set-up returns from that call alone, so it has to be checked
        // here before m_rig is used.
        if (HasFatalFailure())
            return;
        answer_details_party_start_up(m_rig->core());
    }

    // Opens the window and builds the sections in it. A positive observed value turns the target
    // into a world boss that was seen losing that much health. The return type is void because the
    // ASSERT macros need it.
    void open(long long observed = 0)
    {
        // Both replies go in before the window opens, since the install script asks for the
        // context and the skill details as soon as it runs.
        m_rig->core().reply("get_details_context", context(observed));
        m_rig->core().reply("get_skill_details", skill_details());
        ASSERT_TRUE(m_rig->open_tool("details-sections"));
        // The install script uses the details UI and the i18n formatter directly, so they must
        // exist before it is evaluated.
        ASSERT_TRUE(m_rig->wait_for("details-sections", "window._dpsApp && window.ky && window.ky.details && window.ky.details.createDetailsUI && window.i18n && document.readyState === 'complete'"));
        // The script asks for the context up to 100 times, 20 ms apart, so it can take about 2 s.
        // If the context never comes, reading its actors throws and this check fails. On success
        // its return value arrives as the JSON text "true".
        ASSERT_EQ(evaluate(INSTALL_VIEW), "true");
    }

    // Runs a function body in the page and gives its return value as JSON text, so a string comes
    // back with its quotes and escapes. An error is recorded as a test failure and gives an empty
    // string.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("details-sections", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // Use this to compare lists, objects and unquoted strings. After a failed evaluate() the text
    // is empty and the parse throws, which ends the test at that point.
    json value(std::string const& body) { return json::parse(evaluate(body)); }

    // Gives copies of the recorded calls of one name in the order they were made, so [0] is the
    // first and back() the latest. The copies stay valid when the page makes further calls.
    std::vector<FixtureCore::Call> calls(std::string const& name) const
    {
        std::vector<FixtureCore::Call> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }

    // The X clipboard as xclip reads it; the page's process answers while the loop runs.
    std::string clipboard()
    {
        // Removed with everything in it when the function returns, so the text has to be read
        // before that.
        TempDir folder;
        auto out = folder / "clipboard.txt";
        // The shell is there for the redirection into the file. Through exec it becomes xclip
        // itself, so waiting for the child waits for xclip.
        auto reader = ChildProcess::start("/bin/sh", { "-c", "exec xclip -o -selection clipboard > '" + out.string() + "'" });
        // Problems come back as text in angle brackets, so the caller's comparison fails with the
        // reason in its message.
        if (!reader)
            return "<xclip did not start>";
        // wait_for(0) just looks whether the reader has ended. A blocking wait would stop the loop
        // that the page needs to hand over the clipboard, and xclip would then wait for an answer
        // that cannot come.
        bool done = m_rig->control().pump_until([&] { return reader->wait_for(0).has_value(); }, 10000);
        if (!done)
            return "<xclip did not finish>";
        // Read after xclip has ended, when its output is complete.
        return read_file(out);
    }
};

// The expected form of one entry of rig.bars(). Whole objects are compared, so a field added to or
// renamed in that script function must change here too. With no marks the empty vector becomes an
// empty list, as in the page.
json bar(std::string const& name, std::vector<std::string> const& marks, std::string const& width, std::string const& dps, std::string const& damage, std::string const& share, std::string const& parse, bool crown)
{
    return { { "name", name }, { "marks", marks }, { "width", width }, { "dps", dps }, { "damage", damage }, { "share", share }, { "parse", parse }, { "crown", crown } };
}

TEST_F(DetailsPartyPage, the_party_list_and_figures_show_the_context_and_everyones_figures)
{
    open();
    evaluate("window.partyRig.draw(); return true;");
    // Lengths are relative to the strongest player and shares to the total. Mira's 200000 is
    // 66.67% of Lumen's 300000 but 33.3% of the 600000, and over 60 s it makes 3.33k/s.
    auto bars = value("return window.partyRig.bars();");
    EXPECT_EQ(bars,
        json({
            bar("All", { "isAll", "isSelected" }, "100%", "10.00k/s", "600.00k", "100.0%", "", false),
            // By combat power, the overall percentile stands in.
            bar("Lumen", { "isLocal", "isSupporter" }, "100%", "5.00k/s", "300.00k", "50.0%", "96°", true),
            bar("Mira", {}, "66.67%", "3.33k/s", "200.00k", "33.3%", "", false),
            bar("<img src=x onerror=\"window.hacked=1\">", {}, "33.33%", "1.67k/s", "100.00k", "16.7%", "", false),
        }));
    // A name holding markup is text: no element made, nothing run.
    EXPECT_EQ(evaluate("return document.querySelectorAll('.detailsParty img:not(.detailsPartyIcon)').length;"), "0");
    // The markup's onerror handler would have set this value if the name had been parsed as HTML.
    EXPECT_EQ(evaluate("return window.hacked === undefined;"), "true");
    // The class icon loads from the page's assets; the name's tooltip gives the gear score.
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelectorAll('.detailsPartyIcon')[1].complete"));
    // An image also counts as complete when loading it failed, so its natural width is checked as
    // well. Index 1 is Lumen, as the All bar comes first; 889400 combat power is shortened to
    // 889k.
    EXPECT_EQ(value("const bar = document.querySelectorAll('.detailsPartyBar')[1]; return [bar.querySelector('.detailsPartyIcon').naturalWidth > 0, bar.querySelector('.detailsPartyName').title, bar.querySelector('.detailsPartyStat').textContent];"),
        json({ true, "Gear score: 2,410", "889k" }));
    // Lumen's two hits 0.4 s apart: active for 1 s, and a peak over 1 s.
    EXPECT_EQ(evaluate("return document.querySelectorAll('.detailsPartyBar')[1].querySelector('.detailsPartyDps').title;"), "\"Active-time DPS: 300.00k/s (0:01 of the fight's 1:00)\\nPeak DPS: 300.00k/s\"");

    auto figures = value("return window.partyRig.figures();");
    // The count comes before the lookups because [] on a missing key of this object would add it.
    // Hidden slots are left out by rig.figures(), so this is the number of figures on show in
    // damage mode.
    EXPECT_EQ(figures.size(), 18u);
    EXPECT_EQ(figures["Total Damage"], "600.00k");
    EXPECT_EQ(figures["Contribution"], "100.0%");
    EXPECT_EQ(figures["Avg DPS"], "10.00k/s");
    EXPECT_EQ(figures["Damage Taken"], "5.00k");
    EXPECT_EQ(figures["Parried (Perfect)"], "30.0% (10.0%)");
    EXPECT_EQ(figures["Blocked (Perfect)"], "20.0% (0.0%)");
    // A percentile belongs to one player, so there is none while everyone is selected.
    EXPECT_EQ(figures["DPS percentile"], "-");
    EXPECT_EQ(figures["Deaths"], "0");
    EXPECT_EQ(figures["Casts"], "6");
    EXPECT_EQ(figures["Crit Rate"], "50.0%");
    // rig.stagger is still null at this point, which stands for windows that have not arrived; the
    // dash tells that apart from a stagger of 0.
    EXPECT_EQ(figures["Stagger"], "-");

    // The stagger windows arrive: everyone's sum.
    evaluate("window.partyRig.stagger = [{ hits: [{ actor: 101, value: 30 }, { actor: 103, value: 90 }] }]; window.partyRig.section.drawFigures(); return true;");
    // 30 from Lumen plus 90 from Mira.
    EXPECT_EQ(value("return window.partyRig.figures();")["Stagger"], "120");
}

TEST_F(DetailsPartyPage, a_click_selects_a_player_and_a_second_click_or_all_returns_to_everyone)
{
    open();
    // rig.click() clicks the damage text inside the bar, so the click has to bubble up to the bar
    // to count.
    evaluate("window.partyRig.draw(); window.partyRig.click('Mira'); return true;");
    // The pick is recorded and the state stays as it was; the script below plays the controller's
    // part.
    EXPECT_EQ(value("return window.partyRig.picks;"), json({ { 103, "Mira" } }));

    // The controller's answer: Mira selected, her figures beside everyone's.
    evaluate(R"JS(
        const rig = window.partyRig;
        rig.state.selectedAttackerIds = [103];
        rig.state.lastDetails = window.core.detailsFigures({ battleTime: 60000, skills: rig.everyone.skills.filter((row) => row.actorId === 103).map((row) => Object.assign({}, row, { code: 14010000 })) }, { totalTargetDamage: 600000 });
        rig.stagger = [{ hits: [{ actor: 101, value: 30 }, { actor: 103, value: 90 }] }];
        rig.draw();
        return true;
    )JS");
    auto bars = value("return window.partyRig.bars().map((bar) => [bar.name, bar.marks]);");
    EXPECT_EQ(bars[0], json({ "All", { "isAll" } }));
    EXPECT_EQ(bars[2], json({ "Mira", { "isSelected" } }));
    auto figures = value("return window.partyRig.figures();");
    // With a player selected, a figure shows their value beside everyone's: 200000 of 600000 here,
    // and 90 of 120 stagger, or 75.0%, further down.
    EXPECT_EQ(figures["Total Damage"], "200.00k / 600.00k");
    EXPECT_EQ(figures["Contribution"], "33.3% / 100.0%");
    EXPECT_EQ(figures["Stagger"], "90 (75.0%)");
    // One player: their value in the class colour.
    EXPECT_EQ(evaluate("return getComputedStyle(document.querySelector('.detailsStatMine')).color;"), "\"rgb(65, 217, 138)\"");

    // Mira is still the selected one for both clicks, since picks do not change the state.
    // Clicking her again and clicking All must both ask for a null id, which means everyone.
    evaluate("window.partyRig.click('Mira'); window.partyRig.click('All'); return true;");
    EXPECT_EQ(value("return window.partyRig.picks;"), json({ { 103, "Mira" }, { nullptr, "All" }, { nullptr, "All" } }));
}

TEST_F(DetailsPartyPage, a_refresh_that_changes_nothing_touches_nothing_and_bars_are_kept)
{
    open();
    evaluate(R"JS(
        const rig = window.partyRig;
        rig.draw();
        rig.lumen = document.querySelectorAll('.detailsPartyBar')[1];
        rig.mutations = 0;
        new MutationObserver((list) => { rig.mutations += list.length; }).observe(document.querySelector('.detailsParty'), { subtree: true, childList: true, attributes: true, characterData: true });
        rig.section.drawParty();
        return true;
    )JS");
    // Gives the observer's callback and anything the page puts off to a later frame time to run
    // before the count is read.
    m_rig->control().pump_for(100);
    EXPECT_EQ(evaluate("return window.partyRig.mutations;"), "0");

    // New damage: the same bar element is updated in place, so the crown's animation runs on.
    evaluate("const t = window.partyRig.state.detailsTargets[0]; t.actorDamage = Object.assign({}, t.actorDamage, { 101: 360000 }); window.partyRig.section.drawParty(); return true;");
    // Comparing the element itself with the one kept earlier shows that the bar was reused; equal
    // text alone would not.
    EXPECT_EQ(value("const bar = document.querySelectorAll('.detailsPartyBar')[1]; return [bar === window.partyRig.lumen, bar.querySelector('.detailsPartyDamage').textContent];"), json({ true, "360.00k" }));
}

TEST_F(DetailsPartyPage, while_a_replay_plays_bars_step_by_scaling_to_their_new_length)
{
    open();
    evaluate("window.partyRig.section.drawParty({ stepping: true }); return true;");
    // In stepping mode the fill keeps a width of 100% and its length is set by the scale: 200000 /
    // 300000 gives 0.6667 for Mira.
    auto widths = value("return [...document.querySelectorAll('.detailsPartyFill')].map((fill) => [fill.style.width, fill.style.transform]);");
    EXPECT_EQ(widths[2], json({ "100%", "scaleX(0.6667)" }));

    // Mira's damage grows to Lumen's: her bar moves from 2/3 to full over two 50 ms steps.
    evaluate("const t = window.partyRig.state.detailsTargets[0]; t.actorDamage = Object.assign({}, t.actorDamage, { 103: 300000 }); window.partyRig.section.drawParty({ stepping: true }); return true;");
    // Reads Mira's bar afresh at each call; get turns the JSON string into plain text without
    // quotes.
    auto transform = [&] { return value("return document.querySelectorAll('.detailsPartyFill')[2].style.transform;").get<std::string>(); };
    // Drawing just sets the new goal. The bar stays at its old length until advanceBars() is told
    // how much time has passed.
    EXPECT_EQ(transform(), "scaleX(0.6667)");
    evaluate("window.partyRig.section.advanceBars(50); return true;");
    // Halfway after 50 of 100 ms: 0.6667 + (1 - 0.6667) / 2 = 0.83335.
    EXPECT_EQ(transform(), "scaleX(0.83335)");
    evaluate("window.partyRig.section.advanceBars(50); return true;");
    EXPECT_EQ(transform(), "scaleX(1)");
}

TEST_F(DetailsPartyPage, a_saved_fight_shows_its_bars_empty_until_its_figures_and_a_players_percentile)
{
    open();
    evaluate(R"JS(
        const rig = window.partyRig;
        rig.state.historyRecord = { id: 'f1', targetId: 900, bossName: 'Orc', localActorId: 103 };
        rig.state.localPlayerId = null;
        const mira = rig.state.detailsActors.get(103);
        mira.parse = { pct: 91, n: 12, builtMs: new Date(2026, 2, 7, 12).getTime() };
        mira.parseNow = { pct: 97, n: 60 };
        rig.section.drawParty({ pending: true });
        return true;
    )JS");
    // With no local player in the state, the record's localActorId decides who is marked, so the
    // mark moves from Lumen to Mira. The players are already listed in their order while lengths
    // and DPS are held back.
    auto pending = value("return window.partyRig.bars().map((bar) => [bar.name, bar.width, bar.dps, bar.marks]);");
    EXPECT_EQ(pending[1], json({ "Lumen", "0%", "-", { "isSupporter" } }));
    EXPECT_EQ(pending[2], json({ "Mira", "0%", "-", { "isLocal" } }));

    // A draw without pending stands for the arrival of the figures, and selecting Mira brings up
    // her percentile.
    evaluate("const rig = window.partyRig; rig.state.selectedAttackerIds = [103]; rig.draw(); return true;");
    EXPECT_EQ(value("return window.partyRig.bars()[2].width;"), "66.67%");
    // The end percentile in bold and its colour, dimmed for few logs; today's in brackets.
    auto parse = value(R"JS(
        const slot = document.querySelector('.detailsStatSlot[data-slot="percentile"] .detailsStatValue');
        return [slot.textContent, slot.title, [...slot.querySelectorAll('.detailsStatParse')].map((part) => [part.textContent, getComputedStyle(part).fontWeight, getComputedStyle(part).color, part.classList.contains('isDim')])];
    )JS");
    // The percentile from 12 logs is dimmed and the one from 60 is not. The script's date is noon
    // local time, and JavaScript counts months from 0, so 2 is March and the day reads the same in
    // each time zone.
    EXPECT_EQ(parse, json({ "91° (97°)", "Logs as of 2026-03-07", { { "91°", "700", "rgb(192, 112, 245)", true }, { "(97°)", "400", "rgb(255, 128, 0)", false } } }));
}

TEST_F(DetailsPartyPage, a_world_boss_seen_losing_more_shows_others_which_selects_nobody)
{
    // 900000 seen lost minus the party's 600000 leaves 300000 for the Others bar.
    open(900000);
    evaluate("window.partyRig.draw(); return true;");
    auto bars = value("return window.partyRig.bars().map((bar) => [bar.name, bar.damage, bar.share, bar.marks]);");
    // Stops the test before the lookups by index if a bar is missing.
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[2], json({ "Others", "300.00k", "33.3%", { "isOthers" } }));
    // Shares are now taken from 900000, so Lumen's unchanged 300000 falls from 50.0% to 33.3%.
    EXPECT_EQ(bars[1], json({ "Lumen", "300.00k", "33.3%", { "isLocal", "isSupporter" } }));
    auto figures = value("return window.partyRig.figures();");
    EXPECT_EQ(figures["Total Damage"], "900.00k");
    // 900000 over 60 s: the average covers the boss's whole loss, with the damage of others in it.
    EXPECT_EQ(figures["Avg DPS"], "15.00k/s");
    evaluate("window.partyRig.click('Others'); return true;");
    // The bar is there and can be clicked, but it stands for no actor, so no pick may be recorded.
    EXPECT_EQ(value("return window.partyRig.picks;"), json::array());
}

TEST_F(DetailsPartyPage, heal_mode_lists_the_healers_and_shows_seven_figures)
{
    open();
    evaluate("window.partyRig.state.detailsMode = 'heal'; window.partyRig.draw(); return true;");
    auto bars = value("return window.partyRig.bars().map((bar) => [bar.name, bar.damage, bar.share]);");
    // Players without heal rows get no bar, so the one healer holds 100.0%. Each row has three
    // values, which keeps nlohmann from reading the list of rows as an object.
    EXPECT_EQ(bars, json({ { "All", "8.00k", "100.0%" }, { "<img src=x onerror=\"window.hacked=1\">", "8.00k", "100.0%" } }));
    // The names are taken as a list to check their order on the page, which a parsed JSON object
    // would not keep.
    auto figures = value("return Object.keys(window.partyRig.figures());");
    EXPECT_EQ(figures, json({ "Total Healing", "HPS", "Damage Taken", "Deaths", "Heal Ticks", "HoT Ticks", "Skills" }));
}

TEST_F(DetailsPartyPage, a_first_show_counts_the_figures_up_and_ends_on_their_text)
{
    open();
    // Drawing and reading happen in one script, before a frame can move the count, so this is its
    // starting text. It already has the unit of the final value, 300.00k.
    auto first = value("window.partyRig.draw({ firstShow: true }); return window.partyRig.bars()[1].damage;");
    EXPECT_EQ(first, "0.00k");
    // The count must end on exactly the text that a plain draw gives, so both final strings are
    // awaited together.
    ASSERT_TRUE(m_rig->wait_for("details-sections", "window.partyRig.bars()[1].damage === '300.00k' && window.partyRig.figures()['Total Damage'] === '600.00k'", 3000));
    // The bars slid out to their lengths.
    ASSERT_TRUE(m_rig->wait_for("details-sections", "Math.round(document.querySelectorAll('.detailsPartyFill')[2].getBoundingClientRect().width) === Math.round(document.querySelectorAll('.detailsPartyFill')[1].getBoundingClientRect().width * 2 / 3)", 3000));
}

TEST_F(DetailsPartyPage, the_screenshot_note_says_what_the_capture_did)
{
    open();
    // Not built yet in the core: the call rejects.
    evaluate("document.querySelector('.detailsScreenshotBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelector('.detailsScreenshotNote').textContent === 'Screenshot failed' && !document.querySelector('.detailsScreenshotNote').hidden"));
    // The flash belongs to a capture that worked, so a rejected call must leave the class off.
    EXPECT_EQ(evaluate("return document.querySelector('.detailsPanel').classList.contains('screenshotFlash');"), "false");

    // From here on the core answers the capture, with both the clipboard and a file reported as
    // done.
    m_rig->core().reply("capture_screenshot", { { "clipboard", true }, { "file", "/home/player/Pictures/shot.png" } });
    // The setting is written before the click because it decides whether the call asks for a file.
    evaluate("window.hostBridge.setSetting('dpsMeter.detailsSaveScreenshotToFolder', 'true'); document.querySelector('.detailsScreenshotBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelector('.detailsScreenshotNote').textContent === 'Saved to clipboard + file'"));
    EXPECT_EQ(evaluate("return document.querySelector('.detailsScreenshotBtn').title;"), "\"Captured Screenshot: /home/player/Pictures/shot.png\"");
    EXPECT_EQ(evaluate("return document.querySelector('.detailsPanel').classList.contains('screenshotFlash');"), "true");
    // The latest call is the one that counts, as the first click may have been recorded too. The
    // arguments are copied because the list is a temporary.
    auto args = calls("capture_screenshot").back().args;
    EXPECT_EQ(args["saveFile"], true);
    EXPECT_EQ(args["includeMeter"], false);
    EXPECT_EQ(args["folder"], "/home/player/Pictures");
    // The rest of the file name is not fixed, so the prefix alone is compared.
    EXPECT_TRUE(args["filename"].get<std::string>().starts_with("PELMORA_")) << args.dump();
    EXPECT_GT(args["width"].get<double>(), 0);
    // The note goes 2 s after the last capture.
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelector('.detailsScreenshotNote').hidden", 4000));
}

TEST_F(DetailsPartyPage, the_gear_menu_stores_its_looks_and_closes_on_a_click_elsewhere)
{
    open();
    evaluate("document.querySelector('.detailsSettingsBtn').click(); return true;");
    auto headings = value("return [...document.querySelectorAll('.detailsSettingsHeading')].map((h) => h.textContent);");
    EXPECT_EQ(headings, json({ "Panel background", "Font size", "Skill icon size", "Party list", "Screenshots", "Skill columns" }));
    // The first value belongs to the panel background and shows its default, as nothing has been
    // stored yet.
    EXPECT_EQ(value("return [...document.querySelectorAll('.detailsSettingsValue')].map((v) => v.textContent);")[0], "80%");

    // Setting a range's value from a script fires no event, so each input event is sent by hand,
    // as a drag would do.
    evaluate(R"JS(
        const font = document.querySelectorAll('.detailsSettingsRange input')[1];
        font.value = '13';
        font.dispatchEvent(new Event('input'));
        const icons = document.querySelectorAll('.detailsSettingsRange input')[2];
        icons.value = '50';
        icons.dispatchEvent(new Event('input'));
        return true;
    )JS");
    // The settings reach the core asynchronously, so the loop runs until both calls are recorded.
    // The checks by index that follow rely on no earlier update_settings call.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls("update_settings").size() >= 2; }, 5000));
    EXPECT_EQ(calls("update_settings")[0].args, json({ { "key", "dpsMeter.detailsFontSize" }, { "value", "13" } }));
    EXPECT_EQ(calls("update_settings")[1].args, json({ { "key", "dpsMeter.detailsIconSize" }, { "value", "50" } }));
    // The font size is stored and applied as the same number, while the icon size is a slider
    // position: 50 gives icons of 28px.
    EXPECT_EQ(value("return [getComputedStyle(document.querySelector('.detailsPanel')).fontSize, getComputedStyle(document.documentElement).getPropertyValue('--hover-skill-icon-size').trim()];"), json({ "13px", "28px" }));
    // Both sliders' redraw requests in order. The view records them without drawing, so a change
    // in which sections get redrawn shows up here.
    EXPECT_EQ(value("return window.partyRig.draws;"), json({ "skills", "chart", "casts", "skills" }));

    // The skill table's column switches sit in the menu.
    evaluate("const box = [...document.querySelectorAll('.detailsSettingsCheck')].find((row) => row.textContent === 'Crit').querySelector('input'); box.click(); return true;");
    EXPECT_EQ(value("return window.partyRig.draws.slice(-1);"), json({ "crit:false" }));

    // A click inside keeps it open, one elsewhere closes it.
    evaluate("document.querySelector('.detailsSettingsHeading').click(); return true;");
    EXPECT_EQ(evaluate("return document.querySelector('.detailsSettingsMenu').hidden;"), "false");
    evaluate("document.querySelector('.detailsParty').click(); return true;");
    // The party list lies outside the menu, so a click there counts as elsewhere.
    EXPECT_EQ(evaluate("return document.querySelector('.detailsSettingsMenu').hidden;"), "true");
}

TEST_F(DetailsPartyPage, copy_to_chat_copies_the_players_line_and_says_when_there_is_nothing)
{
    open();
    evaluate("window.partyRig.draw(); return true;");
    // The numbers behind the copied line: 300000 of 600000 is 50 percent, and Lumen is first of
    // the three players by damage.
    EXPECT_EQ(value("return window.partyRig.tools.chatResult();"), json({ { "name", "Lumen" }, { "target", "Orc" }, { "timeMs", 60000 }, { "damage", 300000 }, { "pct", 50 }, { "rank", 1 }, { "count", 3 } }));
    evaluate("document.querySelector('.detailsChatCopyBtn').click(); return true;");
    // The copy is asynchronous; the button's class tells that it is done, so the clipboard must
    // not be read earlier.
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelector('.detailsChatCopyBtn').classList.contains('copied')"));
    // 300000 over 60 s is 5.0k. The chat line has one decimal where the bars have two.
    EXPECT_EQ(clipboard(), "Lumen vs Orc (1:00) | 5.0k DPS | 300.0k dmg | 50.0% | #1/3");

    // A live fight in which the player did no damage copies nothing, and the button says so.
    evaluate("window.partyRig.state.localPlayerId = 104; document.querySelector('.detailsChatCopyBtn').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("details-sections", "document.querySelector('.detailsChatCopyBtn').classList.contains('copyFailed')"));
    // Id 104 is not among the fight's actors, so there is no damage to report and the title gives
    // the reason.
    EXPECT_EQ(evaluate("return document.querySelector('.detailsChatCopyBtn').title;"), "\"Nothing to copy: no damage of yours in this fight\"");
}

}
}
