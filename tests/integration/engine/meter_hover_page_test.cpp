// The meter's hover card and row actions in the real engine, against the fixture core: the
// card's skills, its one request at a time, the stagger card, a row click and the history
// button routed to the Details window, and the chat line copied to the X clipboard.
#include "support/child_process.h"
#include "support/page_rig_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

void answer_meter_hover_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("log_from_ui", nullptr);
}

json meter_row(std::string const& name, std::string const& job, int dps, int amount)
{
    return { { "job", job }, { "nickname", name }, { "dps", dps }, { "amount", amount }, { "damageContribution", amount / 10000.0 } };
}

// Five players (the player is 101) and the Others row, one boss target.
json fight_snapshot(bool with_player)
{
    json map = {
        { "101", meter_row("Lumen", "Gladiator", 5000, 300000) },
        { "102", meter_row("<i>Kai</i>", "Cleric", 4000, 250000) },
        { "103", meter_row("Mira", "Ranger", 3000, 200000) },
        { "104", meter_row("Oren", "Templar", 2000, 150000) },
        { "105", meter_row("Tess", "Chanter", 1000, 100000) },
        { "106", { { "isOthers", true }, { "dps", 10 }, { "amount", 500 } } },
    };
    map["101"]["parse"] = { { "pct", 96 }, { "n", 40 } };
    map["101"]["parseCp"] = { { "pct", 88 }, { "n", 20 }, { "fig", { { "cp", 2500000 }, { "typ", 12000 }, { "p75", 15000 }, { "p90", 18000 } } } };
    map["101"]["stagger"] = 40;
    map["101"]["staggerSkills"] = { { "11020000", 30 }, { "11030000", 50 }, { "abc", 5 }, { "11040000", 0 } };
    json snapshot = { { "targetId", 900 }, { "targetName", "Orc" }, { "targetMode", "bossTargets" }, { "battleTime", 60000 }, { "detailTargetIds", { 900 } }, { "map", map } };
    // Without the player the fight has no row of the local id either: a local id the meter
    // already knows stays the player's while it is a row.
    if (with_player)
        snapshot["localPlayerId"] = 101;
    else
        snapshot["map"].erase("101");
    return snapshot;
}

json hover_skill_entry(int actor, int code, std::string const& name, int damage)
{
    return { { "actorId", actor }, { "code", code }, { "name", name }, { "time", 3 }, { "dmg", damage }, { "multiHitCount", 0 }, { "multiHitDamage", 0 }, { "crit", 1 }, { "parry", 0 }, { "back", 0 }, { "perfect", 0 }, { "double", 0 }, { "regen", 0 }, { "job", "Gladiator" }, { "isDot", false } };
}

// The core's skill details for one actor: seven skills, one of them named with markup.
json hover_skill_details(int actor)
{
    json skills = json::array();
    skills.push_back(hover_skill_entry(actor, 1, "Small", 500));
    skills.push_back(hover_skill_entry(actor, 2, "Cleave", 90000));
    skills.push_back(hover_skill_entry(actor, 3, "<img src=x>", 70000));
    skills.push_back(hover_skill_entry(actor, 4, "Rend", 2140000));
    skills.push_back(hover_skill_entry(actor, 5, "Tiny", 100));
    skills.push_back(hover_skill_entry(actor, 6, "Jab", 950));
    skills.push_back(hover_skill_entry(actor, 7, "Slash", 20600));
    return { { "targetId", 900 }, { "maxHp", 0 }, { "totalTargetDamage", 3000000 }, { "battleTime", 60000 }, { "startTime", 0 }, { "skills", skills }, { "pingHistory", json::array() }, { "healSkills", json::array() } };
}

// A number of xwininfo's report ("Absolute upper-left X", "Width", ...); -1 when missing.
int xwininfo_value(std::vector<std::string> const& target, std::string const& key)
{
    auto argv = target;
    argv.insert(argv.begin(), "xwininfo");
    auto info = run_command(argv);
    auto at = info.output.find(key + ":");
    return at == std::string::npos ? -1 : std::atoi(info.output.c_str() + at + key.size() + 1);
}

// Page helpers of the test (not of the page): the rows on screen by id. When the row list
// draws real rows they are used; otherwise the test draws plain ".item" rows of its own from
// the bridge's snapshot and gives the page application the rows' state the row list would.
char const* const INSTALL_ROWS = R"JS(
    const app = window._dpsApp;
    app.hoverCard.setUpHoverCard();
    const realRows = document.querySelectorAll('.list .item:not([data-test-row])').length > 0;
    const { snapshot, rows } = window.meterRows.buildRowsFromPayload(window.dpsData.getDpsData(), { buildRanks: true, parseMode: 'cp' });
    if (!realRows) {
        const list = document.querySelector('.list');
        list.replaceChildren();
        list.classList.add('hasRows');
        for (const row of rows) {
            const item = document.createElement('div');
            item.className = row.isOthers ? 'item isOthers' : 'item';
            item.dataset.id = row.id;
            item.dataset.testRow = '';
            item.textContent = row.name;
            list.append(item);
        }
        app.rows.keptRows = rows;
        app.rows.lastTargetId = snapshot.targetId;
        app.rows.lastTargetName = snapshot.targetName;
        app.rows.lastTargetMode = snapshot.targetMode;
        app.rows.lastBattleTime = snapshot.battleTime;
    }
    const own = new Map(rows.map((row) => [row.id, row]));
    window.hoverRig = {
        real: realRows,
        // What the row list's update step does after drawing rows of a new target.
        targetChanged() {
            if (!this.real) app.hoverCard.refreshHoverTooltipForTarget([1, 2, 3, 4, 5].map((n) => this.row(100 + n)));
        },
        row(id) {
            const byId = app.rows.rowsById;
            const drawn = byId instanceof Map ? byId.get(String(id)) : byId && byId[String(id)];
            return drawn || own.get(String(id));
        },
        item(id) {
            return [...document.querySelectorAll('.list .item')].find((item) => item.dataset.id === String(id));
        },
        hover(id) {
            const item = this.item(id);
            const box = item.getBoundingClientRect();
            app.hoverCard.onRowHover(this.row(id), { clientX: box.left + 20, clientY: box.top + box.height / 2 }, item);
        },
        // Reading the card counts as a pointer move over the page, which keeps a card whose
        // pointer cannot be read from closing while a test looks at it.
        card() {
            document.dispatchEvent(new PointerEvent('pointermove'));
            const card = document.querySelector('.hoverDetailsTooltip');
            return {
                shown: !card.hidden && card.classList.contains('isVisible'),
                name: (card.querySelector('.hoverCardName') || {}).textContent || '',
                figures: [...card.querySelectorAll('.hoverCardFigure')].map((figure) => figure.textContent),
                skills: [...card.querySelectorAll('.hoverCardSkill')].map((line) => [line.querySelector('.hoverCardRank').textContent, line.querySelector('.hoverCardSkillName').textContent, line.querySelector('.hoverCardSkillValue').textContent]),
                note: (card.querySelector('.hoverCardNote') || {}).textContent || '',
                elements: card.querySelectorAll('i, img:not(.hoverCardClassIcon):not(.hoverCardSkillIcon)').length,
            };
        },
    };
    return realRows;
)JS";

class MeterHoverPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_meter_hover_start_up(m_rig->core());
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && window.meterRows && document.readyState === 'complete'"));
        show_fight(true);
    }

    // Sends the fight until the bridge holds it (the page subscribes while its first requests
    // are out), gives the row list a moment to draw it, then installs the test's row helpers.
    void show_fight(bool with_player, int target_id = 900)
    {
        auto snapshot = fight_snapshot(with_player);
        snapshot["targetId"] = target_id;
        snapshot["detailTargetIds"] = { target_id };
        auto held = "(() => { const text = window.dpsData.getDpsData(); if (!text) return false; const held = JSON.parse(text); return held.targetId === " + std::to_string(target_id) + " && ('localPlayerId' in held) === " + (with_player ? "true" : "false") + "; })()";
        bool landed = false;
        for (int attempt = 0; attempt < 40 && !landed; ++attempt) {
            m_rig->send_event("main", "dps-update", snapshot);
            landed = m_rig->wait_for("main", held, 500);
        }
        ASSERT_TRUE(landed);
        m_rig->wait_for("main", std::string("document.querySelectorAll('.list .item:not([data-test-row])').length === ") + (with_player ? "6" : "5"), 1500);
        evaluate(INSTALL_ROWS);
    }

    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("main", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    json card() { return json::parse(evaluate("return window.hoverRig.card();")); }

    std::vector<FixtureCore::Call> calls(std::string const& name) const
    {
        std::vector<FixtureCore::Call> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "main" && call.name == name)
                found.push_back(call);
        }
        return found;
    }

    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        for (auto const& call : calls("log_from_ui"))
            lines.push_back(call.args.value("message", ""));
        return lines;
    }

    // Clicks the chat copy button with the real pointer.
    void click_chat_copy()
    {
        auto place = m_rig->shell().inner_position("main");
        ASSERT_TRUE(place) << place.error().message();
        auto box = json::parse(evaluate("const box = document.querySelector('.chatCopyBtn').getBoundingClientRect(); return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];"));
        auto x = place->x + box[0].get<int>();
        auto y = place->y + box[1].get<int>();
        // From off the window first: a pointer already resting there sends the page no move.
        auto away = run_command({ "xdotool", "mousemove", "1270", "790" });
        ASSERT_EQ(away.exit_code, 0) << away.output;
        m_rig->control().pump_for(100);
        auto moved = run_command({ "xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
        ASSERT_EQ(moved.exit_code, 0) << moved.output;
    }

    // The X clipboard as xclip reads it; the page's process answers while the loop runs.
    std::string clipboard()
    {
        TempDir folder;
        auto out = folder / "clipboard.txt";
        auto reader = ChildProcess::start("/bin/sh", { "-c", "exec xclip -o -selection clipboard > '" + out.string() + "'" });
        if (!reader)
            return "<xclip did not start>";
        bool done = m_rig->control().pump_until([&] { return reader->wait_for(0).has_value(); }, 10000);
        if (!done)
            return "<xclip did not finish>";
        return read_file(out);
    }
};

TEST_F(MeterHoverPage, the_card_loads_the_five_top_skills_of_the_row)
{
    m_rig->core().hold("get_skill_details");
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().note === 'Loading...'"));
    auto loading = card();
    EXPECT_EQ(loading["shown"], true);
    EXPECT_EQ(loading["name"], "Lumen");
    EXPECT_EQ(loading["figures"], json({ "DPS: 5.00k/s", "Total Damage: 300.00k" }));
    ASSERT_EQ(m_rig->core().held("get_skill_details"), 1u);
    EXPECT_EQ(calls("get_skill_details").back().args, json({ { "targetId", 900 }, { "actorIds", { 101 } }, { "summaryOnly", true } }));

    ASSERT_TRUE(m_rig->core().release("get_skill_details", hover_skill_details(101)));
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    auto drawn = card();
    EXPECT_EQ(drawn["skills"], json({ { "1.", "Rend", "2.14m" }, { "2.", "Cleave", "90.00k" }, { "3.", "<img src=x>", "70.00k" }, { "4.", "Slash", "20.60k" }, { "5.", "Jab", "950" } }));
    EXPECT_EQ(drawn["note"], "");
    EXPECT_EQ(drawn["elements"], 0);

    // The same row under the same snapshot asks nothing again.
    evaluate("window._dpsApp.hoverCard.hideHoverTooltip(); window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    EXPECT_EQ(calls("get_skill_details").size(), 1u);

    // Outside names reach the card as text.
    m_rig->core().reply("get_skill_details", hover_skill_details(102));
    evaluate("window.hoverRig.hover(102); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().name === '<i>Kai</i>' && window.hoverRig.card().skills.length === 5"));
    EXPECT_EQ(card()["elements"], 0);

    // A failed request says so on the card and in the debug log.
    m_rig->core().fail("get_skill_details", "the core is busy");
    evaluate("window.hoverRig.hover(103); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().note === 'Could not load skills'"));
    auto lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Hover skill details failed: the core is busy"), 1);
}

TEST_F(MeterHoverPage, the_card_shows_the_percentile_by_cp_with_its_figures)
{
    m_rig->core().reply("get_skill_details", hover_skill_details(101));
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5 && document.querySelector('.hoverCardParse')"));
    auto parse = json::parse(evaluate("const box = document.querySelector('.hoverCardParse'); return { dim: box.classList.contains('isDim'), "
                                      "pct: box.querySelector('.hoverCardParsePct').textContent, colour: getComputedStyle(box.querySelector('.hoverCardParsePct')).color, "
                                      "dot: box.querySelector('.hoverCardParseDot').style.left, "
                                      "lines: [...box.querySelectorAll('.hoverCardParseHead, .hoverCardParseVerdict, .hoverCardParseLine, .hoverCardParseCol')].map((part) => part.textContent) };"));
    EXPECT_EQ(parse["dim"], true);
    EXPECT_EQ(parse["pct"], "88");
    EXPECT_EQ(parse["colour"], "rgb(192, 112, 245)");
    EXPECT_EQ(parse["dot"], "88%");
    EXPECT_EQ(parse["lines"], json({ "By CP percentile · 20 logs", "Great", "50 is typical for your CP", "Best DPS at 2.5M CP", "12k/stypical", "15k/stop 25%", "18k/stop 10%" }));

    // The rows without a parse show no percentile section.
    m_rig->core().reply("get_skill_details", hover_skill_details(103));
    evaluate("window.hoverRig.hover(103); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().name === 'Mira' && window.hoverRig.card().skills.length === 5"));
    EXPECT_EQ(evaluate("return document.querySelector('.hoverCardParse');"), "null");
}

TEST_F(MeterHoverPage, sweeping_five_rows_while_a_reply_is_held_asks_once_more_for_the_last_row)
{
    m_rig->core().hold("get_skill_details");
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_skill_details") == 1; }, 10000));
    evaluate("for (const id of [102, 103, 106, 104, 105]) window.hoverRig.hover(id); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().name === 'Tess' && window.hoverRig.card().note === 'Loading...'"));
    m_rig->control().pump_for(200);
    EXPECT_EQ(calls("get_skill_details").size(), 1u);

    ASSERT_TRUE(m_rig->core().release("get_skill_details", hover_skill_details(101)));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_skill_details") == 1; }, 10000));
    m_rig->control().pump_for(300);
    auto asked = calls("get_skill_details");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().args["actorIds"], json({ 105 }));
    // The answer for the first row did not draw over the card of the last one.
    EXPECT_EQ(card()["name"], "Tess");
    EXPECT_EQ(card()["note"], "Loading...");

    ASSERT_TRUE(m_rig->core().release("get_skill_details", hover_skill_details(105)));
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    EXPECT_EQ(card()["name"], "Tess");
    EXPECT_EQ(calls("get_skill_details").size(), 2u);
}

TEST_F(MeterHoverPage, the_others_row_shows_no_card_and_opens_nothing)
{
    evaluate("window.hoverRig.hover(106); window._dpsApp.hoverCard.onRowClick(window.hoverRig.row(106)); return true;");
    m_rig->control().pump_for(300);
    EXPECT_EQ(card()["shown"], false);
    EXPECT_TRUE(calls("get_skill_details").empty());
    EXPECT_TRUE(calls("request_details_view").empty());
}

TEST_F(MeterHoverPage, with_stagger_as_the_main_metric_the_card_comes_from_the_row)
{
    evaluate("window.hoverKeptChoice = window._dpsApp.header.metricChoice; window._dpsApp.header.metricChoice = { main: 'stagger', extras: [] }; window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 3"));
    auto drawn = card();
    EXPECT_EQ(drawn["figures"], json({ "Stagger: 40", "Total Damage: 300.00k" }));
    EXPECT_EQ(drawn["skills"], json({ { "1.", "#11030000", "50" }, { "2.", "#11020000", "30" }, { "3.", "Unknown skill", "5" } }));

    evaluate("window.hoverRig.hover(103); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().name === 'Mira'"));
    EXPECT_EQ(card()["note"], "No stagger gauge was worn down in this fight.");
    evaluate("window._dpsApp.header.metricChoice = window.hoverKeptChoice; return true;");
    EXPECT_TRUE(calls("get_skill_details").empty());
}

TEST_F(MeterHoverPage, a_row_click_asks_for_the_details_window_and_a_refusal_opens_the_panel_in_the_meter)
{
    evaluate("window.hoverRig.hover(101); window._dpsApp.hoverCard.onRowClick(window.hoverRig.row(101)); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls("request_details_view").empty(); }, 10000));
    EXPECT_EQ(calls("request_details_view").front().args,
        json({ { "payload", { { "kind", "row" }, { "row", { { "id", 101 }, { "name", "Lumen" }, { "job", "Gladiator" }, { "isIdentifying", false } } }, { "defaultTargetAll", false }, { "defaultTargetId", 900 } } } }));
    // The window cannot be asked: the view opens in the meter for the row, which stays pinned.
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.detailsPanel').classList.contains('open')"));
    EXPECT_EQ(evaluate("return window._dpsApp.hoverCard.pinnedRowId;"), "101");
    EXPECT_EQ(evaluate("return window._dpsApp.details.detailsUI.view.state().selectedAttackerIds;"), "[101]");
    EXPECT_EQ(card()["shown"], false);

    // While the row is pinned the card stays away; the panel's close unpins it and the card comes.
    m_rig->core().reply("get_skill_details", hover_skill_details(102));
    evaluate("window.hoverRig.hover(102); return true;");
    m_rig->control().pump_for(300);
    EXPECT_EQ(card()["shown"], false);
    evaluate("document.querySelector('.detailsCloseX').click(); return true;");
    EXPECT_EQ(evaluate("return window._dpsApp.hoverCard.pinnedRowId;"), "null");
    EXPECT_EQ(evaluate("return document.querySelector('.detailsPanel').classList.contains('open');"), "false");
    evaluate("window.hoverRig.hover(102); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));

    // The history button asks for the history window the same way.
    evaluate("document.querySelector('.historyBtn').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls("request_details_view").size() == 2; }, 10000));
    EXPECT_EQ(calls("request_details_view").back().args, json({ { "payload", { { "kind", "history" } } } }));
    // Refused too: the history list opens inside the meter instead.
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.historyPanel').classList.contains('isOpen')"));
}

TEST_F(MeterHoverPage, a_target_change_keeps_the_old_skills_until_the_new_answer_and_drops_late_answers)
{
    m_rig->core().reply("get_skill_details", hover_skill_details(101));
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));

    // A new target while the card is up: asked again, the old skills stay meanwhile.
    m_rig->core().hold("get_skill_details");
    show_fight(true, 901);
    evaluate("window.hoverRig.targetChanged(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_skill_details") == 1; }, 10000));
    EXPECT_EQ(calls("get_skill_details").back().args["targetId"], 901);
    EXPECT_EQ(card()["skills"].size(), 5u);
    EXPECT_EQ(card()["skills"][0][1], "Rend");

    // An answer asked for the old target arrives after the change: it is dropped, and the card
    // asks again for the new target.
    auto changed = hover_skill_details(101);
    changed["skills"] = json::array({ hover_skill_entry(101, 8, "Pierce", 777) });
    ASSERT_TRUE(m_rig->core().release("get_skill_details", changed));
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 1"));
    EXPECT_EQ(card()["skills"], json({ { "1.", "Pierce", "777" } }));

    evaluate("window.hoverRig.hover(102); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_skill_details") == 1; }, 10000));
    show_fight(true, 902);
    evaluate("window.hoverRig.targetChanged(); return true;");
    ASSERT_TRUE(m_rig->core().release("get_skill_details", hover_skill_details(102)));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("get_skill_details") == 1; }, 10000));
    EXPECT_EQ(calls("get_skill_details").back().args, json({ { "targetId", 902 }, { "actorIds", { 102 } }, { "summaryOnly", true } }));
    EXPECT_EQ(card()["note"], "Loading...");
    EXPECT_EQ(card()["skills"].size(), 0u);

    // The row leaves the list: the card closes; a refresh closes it too.
    evaluate("window._dpsApp.hoverCard.refreshHoverTooltipForTarget([window.hoverRig.row(101)]); return true;");
    EXPECT_EQ(card()["shown"], false);
    ASSERT_TRUE(m_rig->core().release("get_skill_details", hover_skill_details(102)));
    m_rig->core().reply("get_skill_details", hover_skill_details(103));
    evaluate("window.hoverRig.hover(103); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    evaluate("window._dpsApp.hoverCard.invalidateHoverTooltip(); return true;");
    EXPECT_EQ(card()["shown"], false);

    // Leaving a row for another keeps the card up for the new row; leaving for no row closes it.
    evaluate("window.hoverRig.hover(103); const app = window._dpsApp; app.hoverCard.onRowLeave(window.hoverRig.row(103)); window.hoverRig.hover(104); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().name === 'Oren' && window._dpsApp.hoverCard.hoverLeaveFrame === null"));
    EXPECT_EQ(card()["shown"], true);
    evaluate("window._dpsApp.hoverCard.onRowLeave(window.hoverRig.row(104)); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.hoverDetailsTooltip').hidden"));
}

TEST_F(MeterHoverPage, the_card_moves_by_transform_and_opens_away_from_the_screen_edges)
{
    m_rig->core().reply("get_skill_details", hover_skill_details(101));
    evaluate("window.sizeChecks = 0; window._dpsApp.requestSizeCheck = () => { window.sizeChecks += 1; }; return true;");
    auto place = [&](int x, int y) {
        // The row list may hand the element before the event.
        evaluate("const item = window.hoverRig.item(101); window._dpsApp.hoverCard.onRowHover(window.hoverRig.row(101), item, new MouseEvent('mousemove', { clientX: " + std::to_string(x) + ", clientY: " + std::to_string(y) + " })); return true;");
        EXPECT_TRUE(m_rig->wait_for("main", "window._dpsApp.hoverCard.hoverFrame === null"));
        return json::parse(evaluate("const card = document.querySelector('.hoverDetailsTooltip'); const box = card.getBoundingClientRect(); "
                                    "const room = window.hostBridge.windowSizing.screenRoom({ screenX: window.screenX, screenY: window.screenY, availLeft: screen.availLeft, availTop: screen.availTop, availWidth: screen.availWidth, availHeight: screen.availHeight }); "
                                    "return { left: box.left, top: box.top, width: box.width, height: box.height, room, checks: window.sizeChecks, transform: card.style.transform };"));
    };
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    auto first = place(30, 40);
    EXPECT_EQ(first["left"], 42);
    EXPECT_EQ(first["top"], 52);
    EXPECT_GE(first["checks"].get<int>(), 1);
    EXPECT_LE(first["width"].get<double>(), 380);
    EXPECT_GE(first["width"].get<double>(), 200);

    // Moving over the same row moves the card and asks no size check unless the card's geometry
    // changed: the meter's own size check may grow the window for the card meanwhile, which moves
    // the window and so the card's room. Two moves, so that at least one keeps the geometry.
    auto same_geometry = [](json const& a, json const& b) {
        return a["room"] == b["room"] && a["width"] == b["width"] && a["height"] == b["height"];
    };
    auto moved = place(60, 70);
    EXPECT_EQ(moved["left"], 72);
    EXPECT_EQ(moved["top"], 82);
    EXPECT_EQ(moved["checks"].get<int>(), first["checks"].get<int>() + (same_geometry(first, moved) ? 0 : 1));
    EXPECT_NE(moved["transform"], first["transform"]);
    auto again = place(50, 60);
    EXPECT_EQ(again["left"], 62);
    EXPECT_EQ(again["checks"].get<int>(), moved["checks"].get<int>() + (same_geometry(moved, again) ? 0 : 1));
    EXPECT_TRUE(same_geometry(first, moved) || same_geometry(moved, again));

    // Near the right and bottom edges of the screen's work area it opens left of and above the pointer.
    int right = first["room"]["width"].get<int>() - 20;
    int bottom = first["room"]["height"].get<int>() - 20;
    auto edge = place(right, bottom);
    EXPECT_NEAR(edge["left"].get<double>(), right - 12 - edge["width"].get<double>(), 1);
    EXPECT_NEAR(edge["top"].get<double>(), bottom - 12 - edge["height"].get<double>(), 1);
    EXPECT_EQ(evaluate("return ['left', 'top'].map((side) => getComputedStyle(document.querySelector('.hoverDetailsTooltip'))[side]);"), R"(["0px","0px"])");

    // The card measures its room from the page's view of the window and the screen, which
    // agrees with the X server's.
    auto window = m_rig->shell().native_window("main");
    ASSERT_TRUE(window);
    std::vector<std::string> const main_window { "-id", std::to_string(*window) };
    auto page = json::parse(evaluate("return [window.screenX, window.screenY, screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight];"));
    EXPECT_EQ(page[0], xwininfo_value(main_window, "Absolute upper-left X"));
    EXPECT_EQ(page[1], xwininfo_value(main_window, "Absolute upper-left Y"));
    EXPECT_EQ(page[2], 0);
    EXPECT_EQ(page[3], 0);
    EXPECT_EQ(page[4], xwininfo_value({ "-root" }, "Width"));
    EXPECT_EQ(page[5], xwininfo_value({ "-root" }, "Height"));
}

TEST_F(MeterHoverPage, the_card_closes_when_the_pointer_leaves_its_row_or_stops_where_it_cannot_be_read)
{
    m_rig->core().reply("get_skill_details", hover_skill_details(101));
    auto centre = [&](int id) {
        auto point = json::parse(evaluate("const box = window.hoverRig.item(" + std::to_string(id) + ").getBoundingClientRect(); return [Math.round((box.left + box.width / 2) * devicePixelRatio), Math.round((box.top + box.height / 2) * devicePixelRatio)];"));
        return point;
    };
    m_rig->core().reply("pointer_in_window", centre(101));
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window.hoverRig.card().skills.length === 5"));
    // Readings over its own row keep it.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return calls("pointer_in_window").size() >= 3; }, 10000));
    EXPECT_EQ(card()["shown"], true);
    m_rig->core().reply("pointer_in_window", centre(102));
    ASSERT_TRUE(m_rig->wait_for("main", "!window.hoverRig.card().shown", 3000));
    auto readings = calls("pointer_in_window").size();
    m_rig->control().pump_for(700);
    EXPECT_EQ(calls("pointer_in_window").size(), readings);

    // Where the pointer cannot be read the card stays while the pointer moves and closes 4 s
    // after it stopped.
    m_rig->core().fail("pointer_in_window", "no pointer here");
    evaluate("window.hoverRig.hover(101); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.hoverCard.hoverPointerReadable === false"));
    auto shown_at = std::chrono::steady_clock::now();
    EXPECT_EQ(card()["shown"], true);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.hoverDetailsTooltip').hidden", 8000));
    EXPECT_GE(std::chrono::steady_clock::now() - shown_at, std::chrono::milliseconds(3000));
}

TEST_F(MeterHoverPage, chat_copy_puts_the_players_line_on_the_clipboard)
{
    ASSERT_TRUE(program_exists("xclip"));
    ASSERT_TRUE(program_exists("xdotool"));
    m_rig->control().pump_for(300);
    click_chat_copy();
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.chatCopyBtn').classList.contains('copied')"));
    EXPECT_EQ(evaluate("return document.querySelector('.chatCopyBtn').title;"), "\"Copied: paste it into the game's chat\"");
    EXPECT_EQ(clipboard(), "Lumen vs Orc (1:00) | 5.0k DPS | 300.0k dmg | 30.0% | #1/5");
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.chatCopyBtn').classList.contains('copied')", 5000));
    EXPECT_EQ(evaluate("return document.querySelector('.chatCopyBtn').title;"), "\"Copy your result for the game's chat\"");
}

TEST_F(MeterHoverPage, chat_copy_without_a_row_of_the_player_the_button_shows_that_nothing_was_copied)
{
    show_fight(false);
    m_rig->control().pump_for(300);
    click_chat_copy();
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.chatCopyBtn').classList.contains('copyFailed')"));
    EXPECT_EQ(evaluate("return document.querySelector('.chatCopyBtn').title;"), "\"Nothing to copy: no damage of yours in this fight\"");
}

}
}
