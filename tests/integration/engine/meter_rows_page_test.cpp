// The meter's rows in the real engine: the update step reading fixture snapshots from the
// fixture core and from "dps-update" events, and the row list drawing them (order, ranks,
// names, badges, figures, bars, the party total, the limit and the pinned row, what stays
// after a fight, the clearing on a zone change and on "combat-reset"), read back from the
// page and from a PNG snapshot of the window.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Five players on a boss: the player (101) second by DPS, a supporter using Kyrdane (104), and
// one not named yet (105). By-CP and overall parses as the core sends them.
json fixture_snapshot()
{
    json map = json::object();
    map["101"] = { { "nickname", "Lumen" }, { "job", "검성" }, { "dps", 500000 }, { "amount", 15000000 },
        { "parse", { { "pct", 97 }, { "n", 80 } } }, { "parseCp", { { "pct", 100 }, { "n", 40 } } }, { "combatPower", 889400 } };
    map["102"] = { { "nickname", "Aria" }, { "job", "수호성" }, { "dps", 1012326 }, { "amount", 30000000 }, { "parse", { { "pct", 75 }, { "n", 50 } } } };
    map["103"] = { { "nickname", "Brin" }, { "job", "궁성" }, { "dps", 250000 }, { "amount", 7500000 }, { "parseCp", { { "pct", 42 }, { "n", 12 } } } };
    map["104"] = { { "nickname", "Cael" }, { "job", "치유성" }, { "dps", 100000 }, { "amount", 3000000 }, { "isSupporter", true }, { "usesKyrdane", true } };
    map["105"] = { { "nickname", "" }, { "job", "" }, { "dps", 20000 }, { "amount", 600000 } };
    return {
        { "map", map },
        { "targetName", "Training Boss" },
        { "targetMode", "bossTargets" },
        { "targetId", 9001 },
        { "localPlayerId", 101 },
        { "battleTime", 65000 },
        { "targetMaxHp", 1000000 },
        { "targetTotalDamage", 700000 },
        { "targetIsBoss", true },
        { "partyGeneration", 1 },
        { "zoneGeneration", 1 },
        { "instanceGeneration", 1 },
    };
}

// The same fight with the figures of one row changed.
json with_row(json snapshot, std::string const& id, json const& fields)
{
    for (auto const& [key, value] : fields.items())
        snapshot["map"][id][key] = value;
    return snapshot;
}

void answer_meter_rows_start_up(FixtureCore& core, json settings, json snapshot)
{
    answer_page_start_up(core, std::move(settings), std::move(snapshot));
}

// What the rows on screen show, top first.
const char* READ_ROWS = R"JS(
    return [...document.querySelectorAll('.list .item')].filter((item) => !item.hidden).map((item) => {
      const part = (selector) => item.querySelector(selector);
      const shown = (selector) => !part(selector).hidden;
      return {
        id: item.dataset.id,
        rank: part('.rank').textContent,
        name: part('.name').textContent,
        badge: shown('.parseBadge') ? part('.parseBadge').textContent : null,
        figure: part('.readout .dps').textContent,
        extras: [...item.querySelectorAll('.readout .extra')].map((span) => span.textContent),
        share: part('.share').textContent,
        width: parseFloat(part('.fill').style.width),
        marks: ['isUser', 'isOthers', 'isIdentifying', 'isWarning', 'isError', 'isSupporter'].filter((mark) => item.classList.contains(mark)),
      };
    });
)JS";

class MeterRowsPage : public PageRigTest {
protected:
    // Opens the meter with these stored settings and this answer to get_dps_snapshot, and waits
    // until its row list runs (made by the page's start, or here when the start does not make it).
    void open(json settings, json snapshot)
    {
        answer_meter_rows_start_up(m_rig->core(), std::move(settings), std::move(snapshot));
        ASSERT_TRUE(m_rig->open_main());
        ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && document.readyState === 'complete'"));
        ASSERT_TRUE(m_rig->control().pump_until(
            [&] {
                auto names = m_rig->core().names("main");
                return std::find(names.begin(), names.end(), "debug_status") != names.end();
            },
            20000));
        evaluate("await window.kySettingsReady; const app = window._dpsApp; if (!app.rows.meterUI) app.rows.setUpRows(); return !!app.rows.meterUI;");
    }

    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("main", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    json evaluate_json(std::string const& body) { return json::parse(evaluate(body), nullptr, false); }

    json rows() { return evaluate_json(READ_ROWS); }

    std::vector<std::string> ids()
    {
        std::vector<std::string> out;
        for (auto const& row : rows())
            out.push_back(row["id"].get<std::string>());
        return out;
    }

    bool wait_rows(std::size_t count)
    {
        return m_rig->wait_for("main", "[...document.querySelectorAll('.list .item')].filter((item) => !item.hidden).length === " + std::to_string(count), 10000);
    }

    // The event reaches the page once it listens; an event sent earlier reaches nobody, so it is
    // sent again until the page's snapshot is the one sent.
    void send_snapshot(json const& snapshot)
    {
        auto marker = std::to_string(snapshot.value("battleTime", 0)) + "/" + std::to_string(snapshot["map"].size());
        for (int attempt = 0; attempt < 40; ++attempt) {
            m_rig->send_event("main", "dps-update", snapshot);
            if (m_rig->wait_for("main", "window.dpsData.getDpsData() === " + json(snapshot.dump()).dump(), 500))
                return;
        }
        ADD_FAILURE() << "the page never took the snapshot " << marker;
    }

    void set_setting(std::string const& key, std::string const& value)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            m_rig->send_event("main", "setting-changed", { { "key", key }, { "value", value } });
            if (m_rig->wait_for("main", "window.hostBridge.getSetting(" + json(key).dump() + ") === " + json(value).dump(), 500))
                return;
        }
        ADD_FAILURE() << "the setting " << key << " never arrived";
    }
};

TEST_F(MeterRowsPage, rows_show_sorted_with_ranks_names_badges_figures_bars_and_the_party_total)
{
    open(json::object(), fixture_snapshot());
    ASSERT_TRUE(wait_rows(5)) << evaluate(READ_ROWS);

    struct Expected {
        const char* id;
        const char* rank;
        const char* name;
        const char* badge;
        const char* figure;
        const char* share;
        double width;
        std::vector<std::string> marks;
    };
    // By-CP parses (the mode at first start); Aria has only the overall one, which stands in.
    const Expected expected[] {
        { "102", "1", "Aria", "75°", "1,012k/s", "53.5%", 100.0, {} },
        { "101", "2", "Lumen", "100", "500k/s", "26.7%", 49.39, { "isUser" } },
        { "103", "3", "Brin", "42", "250k/s", "13.4%", 24.7, {} },
        { "104", "4", "Cael", "–", "100k/s", "5.3%", 9.88, { "isSupporter" } },
        { "105", "5", "#105", "–", "20k/s", "1.1%", 1.98, { "isIdentifying", "isError" } },
    };
    auto shown = rows();
    ASSERT_EQ(shown.size(), std::size(expected)) << shown.dump();
    for (std::size_t index = 0; index < shown.size(); ++index) {
        auto const& want = expected[index];
        auto const& got = shown[index];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got["id"], want.id);
        EXPECT_EQ(got["rank"], want.rank);
        EXPECT_EQ(got["name"], want.name);
        EXPECT_EQ(got["badge"], want.badge);
        EXPECT_EQ(got["figure"], want.figure);
        EXPECT_EQ(got["share"], want.share);
        EXPECT_DOUBLE_EQ(got["width"].get<double>(), want.width);
        EXPECT_EQ(got["marks"], json(want.marks));
    }

    // The parts beside the names: the gold "100", the dimmed badge of few logs, the crown and the
    // KY tag of the supporter, the party figure, the first rank's mark and the list's mark.
    EXPECT_EQ(evaluate_json(R"JS(
        const item = (id) => document.querySelector('.item[data-id="' + id + '"]');
        return {
          gold: item('101').querySelector('.parseBadge').classList.contains('isGold'),
          dim: item('103').querySelector('.parseBadge').classList.contains('isDim'),
          crown: !item('104').querySelector('.crown').hidden && item('101').querySelector('.crown').hidden,
          tag: !item('104').querySelector('.kyTag').hidden && item('104').querySelector('.kyTag').title,
          party: item('101').querySelector('.partyStat').textContent,
          firstRank: item('102').querySelector('.rank').classList.contains('isFirst'),
          hasRows: document.querySelector('.list').classList.contains('hasRows'),
          classColour: item('102').style.getPropertyValue('--class-color'),
          rowIndex: item('103').style.getPropertyValue('--row-index'),
        };
    )JS"),
        json({ { "gold", true }, { "dim", true }, { "crown", true }, { "tag", "Uses Kyrdane" }, { "party", "889k" }, { "firstRank", true }, { "hasRows", true }, { "classColour", "#5F8CFF" }, { "rowIndex", "2" } }));

    // The party total over every row: the DPS sum with its suffix and the damage sum.
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.totalBar').hidden"));
    EXPECT_EQ(evaluate("return document.querySelector('.totalBar').textContent;"), R"("1,882k/s / 56.1m")");

    // One row left: the party total hides.
    json solo = fixture_snapshot();
    solo["map"] = { { "101", fixture_snapshot()["map"]["101"] } };
    solo["partyGeneration"] = 1;
    send_snapshot(solo);
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(evaluate("return document.querySelector('.totalBar').hidden;"), "true");
}

TEST_F(MeterRowsPage, the_player_limit_keeps_the_players_row_and_the_pin_puts_it_first)
{
    // The player fifth by DPS with a limit of 3.
    json snapshot = with_row(fixture_snapshot(), "101", { { "dps", 10000 } });
    open({ { "dpsMeter.playerLimit", "3" } }, snapshot);
    ASSERT_TRUE(wait_rows(4)) << evaluate(READ_ROWS);
    EXPECT_EQ(ids(), (std::vector<std::string> { "102", "103", "104", "101" }));
    EXPECT_EQ(rows()[3]["rank"], "5");

    set_setting("dpsMeter.pinMeToTop", "true");
    evaluate("window._dpsApp.rows.renderCurrentRows(); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list .item:not([hidden])').dataset.id === '101'"));
    EXPECT_EQ(ids(), (std::vector<std::string> { "101", "102", "103", "104" }));
    EXPECT_EQ(rows()[0]["rank"], "5");

    // Among the first three, pinned: three rows, the player's first.
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(3));
    EXPECT_EQ(ids(), (std::vector<std::string> { "101", "102", "103" }));

    // Ascending: the smallest first, the ranks still counted from the largest.
    set_setting("dpsMeter.pinMeToTop", "false");
    set_setting("dpsMeter.playerLimit", "0");
    evaluate("window._dpsApp.header.sortDirection = 'asc'; window._dpsApp.rows.renderCurrentRows(); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list .item:not([hidden])').dataset.id === '105'")) << evaluate(READ_ROWS);
    // A later limit that is no number of at least 1 is 6: five rows, the player's among them.
    auto shown = rows();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(ids(), (std::vector<std::string> { "105", "104", "103", "101", "102" }));
    EXPECT_EQ(shown[0]["rank"], "5");
    EXPECT_EQ(shown[4]["rank"], "1");
}

TEST_F(MeterRowsPage, figures_follow_round_dps_the_suffix_and_the_extra_metrics)
{
    open({ { "dpsMeter.roundDps", "false" }, { "dpsMeter.showDpsSuffix", "false" }, { "dpsMeter.parseAnim", "false" } }, with_row(fixture_snapshot(), "103", { { "deaths", 2 } }));
    ASSERT_TRUE(wait_rows(5));
    EXPECT_EQ(rows()[0]["figure"], "1,012,326");
    EXPECT_EQ(evaluate("return document.querySelector('.totalBar').textContent;"), R"("1,882,326 / 56.1m")");

    // Total damage and healing as extra figures, in the menu's order, each column as wide as its
    // longest figure.
    // Ticked in the metric menu, the way the player adds them.
    evaluate("const app = window._dpsApp; app.menus.setMetricMenuOpen(true);"
             "for (const id of ['hps', 'totalDamage']) document.querySelector('.metricMenu [data-menu-key=\"show:' + id + '\"]').click();"
             "app.menus.setMetricMenuOpen(false); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelectorAll('.item[data-id=\"102\"] .readout .extra').length === 2"));
    auto shown = rows();
    EXPECT_EQ(shown[0]["extras"], json::parse(R"(["30.00m","0"])"));
    EXPECT_EQ(shown[4]["extras"], json::parse(R"(["600.00k","0"])"));
    EXPECT_EQ(evaluate_json(R"JS(
        const list = document.querySelector('.list');
        return ['dps', 'totalDamage', 'hps'].map((metric) => list.style.getPropertyValue('--col-' + metric));
    )JS"),
        json::parse(R"(["9ch","7ch","6ch"])"));

    // The menu's death count on and rank numbers off.
    auto deaths = [&] {
        return evaluate_json(R"JS(
            const item = (id) => document.querySelector('.item[data-id="' + id + '"]');
            const deaths = item('103').querySelector('.deaths');
            return [deaths.hidden, deaths.textContent, deaths.title, item('102').querySelector('.deaths').hidden, item('102').querySelector('.rank').hidden];
        )JS");
    };
    EXPECT_EQ(deaths(), json::parse(R"([true,"2","Died 2 times in this fight",true,false])"));
    evaluate("const app = window._dpsApp; app.menus.setMetricMenuOpen(true);"
             "for (const key of ['deaths', 'rank']) document.querySelector('.metricMenu [data-menu-key=\"' + key + '\"]').click();"
             "app.menus.setMetricMenuOpen(false); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "!document.querySelector('.item[data-id=\"103\"] .deaths').hidden"));
    EXPECT_EQ(deaths(), json::parse(R"([false,"2","Died 2 times in this fight",true,true])"));
}

TEST_F(MeterRowsPage, a_fight_stays_after_it_ends_until_a_zone_change_or_combat_reset_clears_it)
{
    open(json::object(), fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));

    // The core's next updates hold no rows: the fight stays on screen.
    json empty = fixture_snapshot();
    empty["map"] = json::object();
    empty["battleTime"] = 66000;
    send_snapshot(empty);
    m_rig->control().pump_for(300);
    EXPECT_EQ(ids(), (std::vector<std::string> { "102", "101", "103", "104", "105" }));

    // A zone change alone, with "instance" clearing: the fight stays.
    empty["zoneGeneration"] = 2;
    empty["battleTime"] = 67000;
    send_snapshot(empty);
    m_rig->control().pump_for(300);
    EXPECT_EQ(ids().size(), 5u);

    // A new instance with rows keeps the fight (the new rows show); the first update without
    // rows within 20 s clears it.
    json next_instance = fixture_snapshot();
    next_instance["instanceGeneration"] = 2;
    next_instance["zoneGeneration"] = 2;
    next_instance["battleTime"] = 1000;
    next_instance["map"] = { { "103", fixture_snapshot()["map"]["103"] } };
    send_snapshot(next_instance);
    ASSERT_TRUE(wait_rows(1));
    next_instance["map"] = json::object();
    next_instance["battleTime"] = 1500;
    send_snapshot(next_instance);
    ASSERT_TRUE(wait_rows(0));
    EXPECT_EQ(evaluate("return [document.querySelectorAll('.list .item').length, document.querySelector('.list').classList.contains('hasRows'), window._dpsApp.rows.keptRows];"), "[0,false,null]");

    // A new fight draws as it comes; "combat-reset" empties the list without asking the core.
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    auto calls_before = m_rig->core().calls().size();
    m_rig->send_event("main", "combat-reset", nullptr);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelectorAll('.list .item').length === 0"));
    EXPECT_EQ(evaluate("return [window.dpsData.getDpsData(), window._dpsApp.rows.keptRows, window._dpsApp.rows.lastBattleTime];"), "[null,[],null]");
    for (auto index = calls_before; index < m_rig->core().calls().size(); ++index)
        EXPECT_NE(m_rig->core().calls()[index].name, "reset_combat");
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
}

TEST_F(MeterRowsPage, an_unchanged_snapshot_touches_nothing_and_a_changed_row_only_itself)
{
    // No supporter, so the supporters' burst writes nothing meanwhile.
    json const fight = with_row(fixture_snapshot(), "104", { { "isSupporter", false } });
    open({ { "dpsMeter.parseAnim", "false" } }, fight);
    ASSERT_TRUE(wait_rows(5));
    m_rig->control().pump_for(1200);
    evaluate(R"JS(
        window.rowMutations = [];
        new MutationObserver((records) => {
          for (const record of records) {
            const item = record.target.nodeType === 1 ? record.target.closest('.item') : record.target.parentElement.closest('.item');
            window.rowMutations.push(item ? item.dataset.id : 'list');
          }
        }).observe(document.querySelector('.list'), { subtree: true, childList: true, attributes: true, characterData: true });
        return true;
    )JS");

    // The core sends the same snapshot again (every 2 s it does): nothing on screen changes.
    m_rig->send_event("main", "dps-update", fight);
    m_rig->control().pump_for(500);
    EXPECT_EQ(evaluate("return window.rowMutations;"), "[]");

    // Only the smallest row's DPS moves: only that row is written.
    send_snapshot(with_row(fight, "105", { { "dps", 30000 } }));
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"105\"] .readout .dps').textContent === '30k/s'"));
    m_rig->control().pump_for(200);
    EXPECT_EQ(evaluate("return [...new Set(window.rowMutations)];"), R"(["105"])");
}

TEST_F(MeterRowsPage, an_updates_snapshot_reaches_the_rows_as_handed_without_a_read_back)
{
    open(json::object(), fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    // A reader of the bridge's kept text that counts its calls: the update road never takes it.
    evaluate("window.readBacks = 0; const read = window.dpsData.getDpsData;"
             "window.dpsData.getDpsData = function () { window.readBacks += 1; return read.apply(this, arguments); }; return true;");
    m_rig->send_event("main", "dps-update", with_row(fixture_snapshot(), "105", { { "dps", 30000 } }));
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"105\"] .readout .dps').textContent === '30k/s'"));
    EXPECT_EQ(evaluate("return window.readBacks;"), "0");
}

TEST_F(MeterRowsPage, a_failing_part_of_the_step_is_reported_and_the_rows_still_draw)
{
    open(json::object(), nullptr);
    evaluate(R"JS(
        const app = window._dpsApp;
        app.errorsSeen = [];
        app.reportUiError = (kind, text) => app.errorsSeen.push(kind + ': ' + text);
        app.readings.updateBossHpBar = () => { throw new Error('band broke'); };
        return true;
    )JS");
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    auto errors = evaluate_json("return window._dpsApp.errorsSeen;");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].get<std::string>().rfind("Meter boss HP bar failed: Error: band broke", 0), 0u) << errors.dump();

    // Snapshots that are no snapshot: nothing is drawn and nothing throws.
    for (json bad : { json("not json"), json::array({ 1, 2 }), json { { "map", { { "__proto__", { { "dps", 5 } } }, { "-3", { { "dps", 5 } } }, { "7", "x" } } } } }) {
        SCOPED_TRACE(bad.dump());
        evaluate("window._dpsApp.rows.refreshDamageData({reason: 'test'}); return true;");
        ASSERT_TRUE(wait_rows(0));
        m_rig->send_event("main", "dps-update", bad);
        m_rig->control().pump_for(300);
    }
    // Of the last map only the entry with a usable id is a row, and "__proto__" changed nothing.
    ASSERT_TRUE(wait_rows(1));
    EXPECT_EQ(rows()[0]["name"], "#7");
    EXPECT_EQ(evaluate("return [({}).dps, Object.prototype.hasOwnProperty.call(Object.prototype, 'dps')];"), "[null,false]");
    EXPECT_EQ(evaluate("return window._dpsApp.errorsSeen.filter((line) => !line.startsWith('Meter boss HP bar failed')).length;"), "0");
}

TEST_F(MeterRowsPage, the_refresh_empties_the_meter_and_asks_the_core_to_reset)
{
    open(json::object(), fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    evaluate("window._dpsApp.rows.refreshDamageData({reason: 'reset button'}); return true;");
    ASSERT_TRUE(wait_rows(0));
    EXPECT_EQ(evaluate("return [window.dpsData.getDpsData(), window._dpsApp.rows.keptRows, document.querySelector('.totalBar').hidden];"), "[null,[],true]");
    auto names = m_rig->core().names("main");
    EXPECT_EQ(std::count(names.begin(), names.end(), "reset_combat"), 2);
    // The core's next update is drawn as it comes.
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
}

TEST_F(MeterRowsPage, a_reorder_moves_only_the_rows_out_of_place_and_the_handlers_get_the_row)
{
    json const fight = with_row(fixture_snapshot(), "104", { { "isSupporter", false } });
    open({ { "dpsMeter.parseAnim", "false" } }, fight);
    ASSERT_TRUE(wait_rows(5));
    evaluate(R"JS(
        window.moved = [];
        new MutationObserver((records) => {
          for (const record of records) for (const node of record.addedNodes) window.moved.push(node.dataset.id);
        }).observe(document.querySelector('.list'), { childList: true });
        const app = window._dpsApp;
        app.handled = [];
        app.hoverCard.onRowHover = (row, element) => app.handled.push(['hover', row.id, row.name, element.dataset.id]);
        app.hoverCard.onRowLeave = (row) => app.handled.push(['leave', row.id]);
        app.hoverCard.onRowClick = (row) => app.handled.push(['click', row.id]);
        return true;
    )JS");

    // Brin (third) overtakes Lumen and Aria: only Brin's row moves.
    send_snapshot(with_row(fight, "103", { { "dps", 2000000 } }));
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list .item:not([hidden])').dataset.id === '103'"));
    EXPECT_EQ(ids(), (std::vector<std::string> { "103", "102", "101", "104", "105" }));
    EXPECT_EQ(evaluate("return window.moved;"), R"(["103"])");
    EXPECT_EQ(rows()[0]["rank"], "1");

    EXPECT_EQ(evaluate_json(R"JS(
        const item = document.querySelector('.item[data-id="102"]');
        item.dispatchEvent(new MouseEvent('mouseenter'));
        item.dispatchEvent(new MouseEvent('mousemove'));
        item.dispatchEvent(new MouseEvent('mouseleave'));
        item.dispatchEvent(new MouseEvent('click'));
        return window._dpsApp.handled;
    )JS"),
        json::parse(R"([["hover","102","Aria","102"],["hover","102","Aria","102"],["leave","102"],["click","102"]])"));
}

// Over a fight whose ranks keep changing, each move still glides, but a row starts its
// few glide animations again instead of making one per move.
TEST_F(MeterRowsPage, rows_that_keep_changing_places_glide_with_the_few_animations_each_keeps)
{
    json const fight = with_row(fixture_snapshot(), "104", { { "isSupporter", false } });
    open({ { "dpsMeter.parseAnim", "false" } }, fight);
    ASSERT_TRUE(wait_rows(5));
    // Every glide a row starts, new or started again, with the offset it glides from; and the
    // animations made for glides.
    evaluate(R"JS(
        window.glidesMade = {};
        window.glidesStarted = {};
        const isGlide = (target, frames) => target instanceof Element && target.classList.contains('item') && /^translateY/.test(String(frames[0] && frames[0].transform));
        const started = (target, frames) => {
          const id = target.dataset.id;
          (window.glidesStarted[id] = window.glidesStarted[id] || []).push(String(frames[0].transform));
        };
        const make = Element.prototype.animate;
        Element.prototype.animate = function (frames, options) {
          const run = make.call(this, frames, options);
          if (isGlide(this, frames)) {
            window.glidesMade[this.dataset.id] = (window.glidesMade[this.dataset.id] || 0) + 1;
            started(this, frames);
          }
          return run;
        };
        const play = Animation.prototype.play;
        Animation.prototype.play = function () {
          const result = play.call(this);
          const target = this.effect && this.effect.target;
          const frames = this.effect ? this.effect.getKeyframes() : [];
          if (target && isGlide(target, frames)) started(target, frames);
          return result;
        };
        return true;
    )JS");

    // Brin (third) goes to the top and back ten times; each time, once the rows stand in
    // their new order, Brin's row has started a glide from where it stood.
    for (int move = 0; move < 10; ++move) {
        bool const top = move % 2 == 0;
        send_snapshot(with_row(fight, "103", { { "dps", top ? 2000000 + move : 1000 + move } }));
        std::string const first = top ? "103" : "102";
        ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list .item:not([hidden])').dataset.id === '" + first + "'")) << move;
        ASSERT_TRUE(m_rig->wait_for("main", "(window.glidesStarted['103'] || []).length === " + std::to_string(move + 1))) << move;
        // The places the next move glides from are read after the frame.
        ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"103\"]').getAnimations().length === 0")) << move;
    }
    json const started = evaluate_json("return window.glidesStarted['103'];");
    for (auto const& offset : started)
        EXPECT_TRUE(std::regex_search(offset.get<std::string>(), std::regex(R"(^translateY\(-?[1-9])"))) << offset;
    json const made = evaluate_json("return window.glidesMade;");
    for (auto const& [id, count] : made.items())
        EXPECT_LE(count.get<int>(), 3) << id;
}

TEST_F(MeterRowsPage, the_top_badge_enters_once_per_fight)
{
    open(json::object(), nullptr);
    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    // The top parse (Lumen's 100) drops in after the others; the unranked badges do not move.
    auto playing = [&] {
        return evaluate_json(R"JS(
            const count = (id) => document.querySelector('.item[data-id="' + id + '"] .parseBadge').getAnimations().length;
            return [count('101'), count('102'), count('103'), count('104')];
        )JS");
    };
    // (The top badge's glow runs 2.6 s after the drawing; the others land within 0.6 s.)
    auto first = playing();
    EXPECT_GE(first[0].get<int>(), 2) << first.dump();
    EXPECT_EQ(first[3], 0) << first.dump();
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list').getAnimations({ subtree: true }).length === 0", 10000));

    // The same fight again: no entrance; a new fight (another target): the entrance again.
    send_snapshot(with_row(fixture_snapshot(), "102", { { "dps", 1100000 } }));
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"102\"] .readout .dps').textContent === '1,100k/s'"));
    EXPECT_EQ(playing(), json::parse("[0,0,0,0]"));
    json next = fixture_snapshot();
    next["targetId"] = 9002;
    send_snapshot(next);
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"101\"] .parseBadge').getAnimations().length > 0"));
}

TEST_F(MeterRowsPage, supporters_names_burst_out_of_combat_and_come_back_as_text)
{
    open({ { "dpsMeter.parseAnim", "false" } }, fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    // In combat (the battle timer fighting) the names stay still.
    evaluate(R"JS(
        window._dpsApp.header.battleTimeUI = { state: 'state-fighting', getState() { return this.state; }, setVisible() {}, update() {}, reset() {} };
        return true;
    )JS");
    EXPECT_FALSE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"104\"] .name .burstLetter')", 6000));

    evaluate("window._dpsApp.header.battleTimeUI.state = 'state-ended'; return true;");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.item[data-id=\"104\"] .name .burstLetter')", 6000));
    EXPECT_EQ(evaluate_json(R"JS(
        const name = document.querySelector('.item[data-id="104"] .name');
        return { letters: [...name.children].map((span) => [span.textContent, span.style.getPropertyValue('--burst-delay')]),
                 marked: document.documentElement.classList.contains('supporterBurst'),
                 others: document.querySelectorAll('.burstLetter').length };
    )JS"),
        json::parse(R"({"letters":[["C","0.00s"],["a","0.28s"],["e","0.55s"],["l","0.83s"]],"marked":true,"others":4})"));
    ASSERT_TRUE(m_rig->wait_for("main", "!document.documentElement.classList.contains('supporterBurst')", 4000));
    EXPECT_EQ(evaluate("const name = document.querySelector('.item[data-id=\"104\"] .name'); return [name.childElementCount, name.textContent];"), R"([0,"Cael"])");
}

TEST_F(MeterRowsPage, the_update_step_repeats_only_while_a_fight_shows_and_an_idle_meter_animates_nothing)
{
    char const* idle = "!window._dpsApp.updateTimer && document.getAnimations().length === 0";
    json empty = fixture_snapshot();
    empty["map"] = json::object();
    open({ { "dpsMeter.parseAnim", "false" } }, empty);
    // The page's own start makes the battle timer; it may come a while after the rows.
    ASSERT_TRUE(m_rig->wait_for("main", "!!window._dpsApp.header.battleTimeUI && window._dpsApp.behaviourStarted === true", 20000));
    EXPECT_TRUE(m_rig->wait_for("main", idle, 3000)) << "nothing shown, nothing runs";

    send_snapshot(fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    EXPECT_EQ(evaluate("return !!window._dpsApp.updateTimer;"), "true") << "the battle timer moves on between updates";

    // A new party with no rows clears the fight; the next update without rows hides the timer.
    json cleared = empty;
    cleared["partyGeneration"] = 2;
    send_snapshot(cleared);
    ASSERT_TRUE(wait_rows(0));
    cleared["battleTime"] = 66000;
    send_snapshot(cleared);
    EXPECT_TRUE(m_rig->wait_for("main", idle, 3000)) << evaluate("return [!!window._dpsApp.updateTimer, document.getAnimations().length];");
}

TEST_F(MeterRowsPage, a_meter_that_stays_blank_is_logged_and_built_again)
{
    open({ { "dpsMeter.parseAnim", "false" } }, nullptr);
    evaluate("document.querySelector('.list').style.display = 'none'; return true;");
    // Updates keep coming while no row can be seen.
    auto blank_lines = [&] {
        int count = 0;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == "log_from_ui" && call.args.value("message", "").rfind("Meter blank with 5 rows sent: 5 row elements, list 0x0 (scroll 0/0, display none, visibility visible, hasRows true); rows built again", 0) == 0)
                ++count;
        }
        return count;
    };
    for (int step = 0; step < 40 && blank_lines() == 0; ++step) {
        send_snapshot(with_row(fixture_snapshot(), "105", { { "dps", 20000 + step } }));
        m_rig->control().pump_for(100);
    }
    EXPECT_EQ(blank_lines(), 1);
    evaluate("document.querySelector('.list').style.display = ''; return true;");
    ASSERT_TRUE(wait_rows(5));
}

TEST_F(MeterRowsPage, at_most_32_row_views_are_kept_and_the_rows_on_screen_stay)
{
    open({ { "dpsMeter.parseAnim", "false" } }, nullptr);
    // Four fights of ten players each, none shared.
    for (int fight = 0; fight < 4; ++fight) {
        json snapshot = fixture_snapshot();
        snapshot["map"] = json::object();
        for (int player = 0; player < 10; ++player) {
            int id = 200 + fight * 10 + player;
            snapshot["map"][std::to_string(id)] = { { "nickname", "P" + std::to_string(id) }, { "job", "궁성" }, { "dps", 1000 * (player + 1) }, { "amount", 1000 } };
        }
        snapshot["battleTime"] = 1000 + fight;
        send_snapshot(snapshot);
        ASSERT_TRUE(m_rig->wait_for("main", "document.querySelector('.list .item:not([hidden])') && document.querySelector('.list .item:not([hidden])').dataset.id === '" + std::to_string(200 + fight * 10 + 9) + "'"));
    }
    EXPECT_EQ(evaluate("return document.querySelectorAll('.list .item').length;"), "32");
    // The ten on screen are the last fight's; the eight dropped are of the first fight, drawn longest ago.
    EXPECT_EQ(ids().size(), 10u);
    EXPECT_EQ(evaluate("return [...document.querySelectorAll('.list .item')].filter((item) => Number(item.dataset.id) < 210).length;"), "2");
}

// ---- the PNG snapshot ----

struct Pixels {
    int width { 0 };
    int height { 0 };
    std::vector<std::uint32_t> argb;

    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

struct PngStream {
    std::vector<std::uint8_t> const* bytes;
    std::size_t offset;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length)
{
    auto* stream = static_cast<PngStream*>(closure);
    if (stream->offset + length > stream->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::copy_n(stream->bytes->begin() + static_cast<std::ptrdiff_t>(stream->offset), length, data);
    stream->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

Pixels decode(std::vector<std::uint8_t> const& png)
{
    PngStream stream { &png, 0 };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &stream);
    Pixels pixels;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
        cairo_t* cr = cairo_create(image);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(image);
        pixels.width = cairo_image_surface_get_width(image);
        pixels.height = cairo_image_surface_get_height(image);
        int stride = cairo_image_surface_get_stride(image);
        unsigned char const* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < pixels.height; ++y) {
            auto const* row = reinterpret_cast<std::uint32_t const*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            pixels.argb.insert(pixels.argb.end(), row, row + pixels.width);
        }
        cairo_surface_destroy(image);
    }
    cairo_surface_destroy(surface);
    return pixels;
}

bool near(std::uint32_t pixel, std::uint32_t rgb)
{
    auto channel = [](std::uint32_t value, int shift) { return static_cast<int>((value >> shift) & 0xff); };
    return std::abs(channel(pixel, 16) - channel(rgb, 16)) <= 6 && std::abs(channel(pixel, 8) - channel(rgb, 8)) <= 6 && std::abs(channel(pixel, 0) - channel(rgb, 0)) <= 6;
}

// The longest run of the colour along a line, and the first and last line (at one column) in it.
int run_along(Pixels const& pixels, int y, int from, int to, std::uint32_t rgb)
{
    int best = 0;
    int run = 0;
    for (int x = std::max(0, from); x < std::min(pixels.width, to); ++x) {
        run = near(pixels.at(x, y), rgb) ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

int run_down(Pixels const& pixels, int x, int from, int to, std::uint32_t rgb)
{
    int count = 0;
    for (int y = std::max(0, from); y < std::min(pixels.height, to); ++y)
        count += near(pixels.at(x, y), rgb) ? 1 : 0;
    return count;
}

TEST_F(MeterRowsPage, the_snapshot_shows_each_bar_in_its_theme_colour_at_its_length)
{
    struct Case {
        const char* name;
        const char* theme;
        bool slim;
        std::uint32_t row;
        std::uint32_t own;
        std::uint32_t error;
        int height;
    };
    const Case cases[] {
        { "aion2", "aion2", false, 0x5a47b0, 0x4fb6ff, 0xe85b7f, 24 },
        { "ember", "ember", false, 0xd9772a, 0xff6f4f, 0xe84b5f, 24 },
        { "cogni, slim rows", "cogni", true, 0x2f567a, 0x4fb3ff, 0xe35b6f, 18 },
    };
    open({ { "dpsMeter.parseAnim", "false" } }, fixture_snapshot());
    ASSERT_TRUE(wait_rows(5));
    // Only the bars are looked at: opaque fills, the text and badges out of the way.
    evaluate(R"JS(
        const style = document.createElement('style');
        style.textContent = ':root { --fill-opacity: 1 !important; } .item > :not(.bar) { visibility: hidden !important; } .item::after { display: none !important; }';
        document.head.append(style);
        return true;
    )JS");

    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        evaluate(std::string("const root = document.documentElement; root.setAttribute('data-theme', '") + c.theme + "'); root.classList.toggle('slimMode', " + (c.slim ? "true" : "false") + "); return true;");
        m_rig->control().pump_for(400);
        auto boxes = evaluate_json(R"JS(
            const ratio = window.devicePixelRatio || 1;
            return [...document.querySelectorAll('.list .item:not([hidden])')].map((item) => {
              const bar = item.querySelector('.bar').getBoundingClientRect();
              return { id: item.dataset.id, left: bar.left * ratio, top: bar.top * ratio, width: bar.width * ratio, height: bar.height * ratio };
            });
        )JS");
        ASSERT_EQ(boxes.size(), 5u);
        auto png = m_rig->control().snapshot_png("main");
        ASSERT_TRUE(png) << png.error().message();
        Pixels pixels = decode(*png);
        ASSERT_GT(pixels.width, 0);

        // id → the bar's colour and its length as a share of the row.
        struct Bar {
            const char* id;
            std::uint32_t colour;
            double fraction;
        };
        const Bar bars[] {
            { "102", c.row, 1.0 },
            { "101", c.own, 0.4939 },
            { "103", c.row, 0.2470 },
            { "104", c.row, 0.0988 },
            { "105", c.error, 0.0198 },
        };
        for (std::size_t index = 0; index < std::size(bars); ++index) {
            auto const& bar = bars[index];
            auto const& box = boxes[index];
            SCOPED_TRACE(bar.id);
            ASSERT_EQ(box["id"], bar.id);
            int left = static_cast<int>(std::lround(box["left"].get<double>()));
            int top = static_cast<int>(std::lround(box["top"].get<double>()));
            int width = static_cast<int>(std::lround(box["width"].get<double>()));
            int height = static_cast<int>(std::lround(box["height"].get<double>()));
            EXPECT_EQ(height, c.height);
            int middle = top + height / 2;
            int run = run_along(pixels, middle, left, left + width, bar.colour);
            EXPECT_NEAR(run, bar.fraction * width, 2.0) << "width " << width;
            // Down the bar's first column the colour fills the row's height (its corners are round).
            EXPECT_NEAR(run_down(pixels, left + 6, top, top + height, bar.colour), height, 1.0);
        }
    }
}

}
}
