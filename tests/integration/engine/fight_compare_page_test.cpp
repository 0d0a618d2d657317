// The comparison of two players in the details window of a saved fight, in the real engine
// against the fixture core: its button shows only while a saved fight shows, it opens over the
// details body, picks the local player and the first other player, explains the gap, follows
// the A / B picks and Swap, writes names as text, and closes with live combat.
#include "support/fight_record_json.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

constexpr char const* COMPARE_UI = "window._dpsApp.details.detailsUI";

void answer_fight_compare_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("log_from_ui", nullptr);
    core.reply("details_window_ready", nullptr);
    core.reply("update_settings", nullptr);
    core.reply("get_dps_snapshot", { { "targetId", 0 }, { "targetName", "" }, { "targetMode", "bossTargets" }, { "battleTime", 0 }, { "detailTargetIds", json::array() }, { "map", json::object() } });
    core.reply("get_details_context", { { "currentTargetId", 0 }, { "targets", json::array() }, { "actors", json::array() } });
    core.reply("get_skill_details", { { "targetId", 0 }, { "maxHp", 0 }, { "totalTargetDamage", 0 }, { "battleTime", 0 }, { "startTime", 0 }, { "skills", json::array() }, { "healSkills", json::array() }, { "pingHistory", json::array() }, { "deaths", json::array() } });
}

// Four players, none of them named the recording player: two gladiators "Ann" (12,000: Strike
// 10,000 in 10 hits, Whirl 2,000 in 2) and "<b>Bo</b>" (5,000: Strike in 2,500 hits with one
// critical hit), the cleric "Cy" (8,000) and the ranger "Di" (5,020), each with its summary row.
FightRecordJson four_player_record()
{
    combat::TargetDetailsResponse details;
    details.target_id = 7002;
    details.total_target_damage = 30'020;
    details.battle_time = 20'000;
    details.start_time = 1'760'000'000'000;
    details.skills = {
        damage_row(1, 11'020'000, "Strike", 10'000, { 0, 2'000, 4'000, 6'000, 8'000, 10'000, 12'000, 14'000, 16'000, 18'000 }),
        damage_row(1, 11'050'000, "Whirl", 2'000, { 1'000, 3'000 }),
        damage_row(2, 11'020'000, "Strike", 5'000, { 500, 19'500 }),
        damage_row(3, 17'010'000, "Smite", 8'000, { 1'000, 6'000, 11'000, 16'000 }),
        damage_row(4, 14'010'000, "Arrow", 5'020, { 2'000, 12'000 }),
    };
    details.skills[2].time = 2'500;
    details.skills[2].crit = 1;
    FightRecordJson record("auto_7002_1760000000000", "Second Boss", 7002);
    record.details(std::move(details))
        .actor(actor_summary(1, "Ann", "검성", 11))
        .actor(actor_summary(2, "<b>Bo</b>", "검성", 11))
        .actor(actor_summary(3, "Cy", "치유성", 17))
        .actor(actor_summary(4, "Di", "궁성", 14));
    return record;
}

// What the comparison shows, read from the page.
constexpr char const* SHOWN = R"JS(
    const panel = document.querySelector('.detailsPanel');
    const view = panel.querySelector('.fightCompareView');
    const button = panel.querySelector('.detailsCompareBtn');
    const text = (selector) => [...view.querySelectorAll(selector)].map((element) => element.textContent);
    const rowOf = (member) => member ? [...view.querySelectorAll('.fcParty .fcMember')].find((row) => row.classList.contains(member)) : null;
    const nameOf = (row) => row ? row.querySelector('.fcMemberName').textContent : null;
    return {
        button: button !== null && !button.hidden,
        label: button ? button.getAttribute('aria-label') : null,
        open: panel.classList.contains('fightCompareOpen'),
        skillsShown: panel.querySelector('.detailsSkills').getClientRects().length > 0,
        party: text('.fcParty .fcMemberName'),
        a: nameOf(rowOf('fcPickedA')),
        b: nameOf(rowOf('fcPickedB')),
        cards: text('.fcCardName'),
        lead: text('.fcLeadGap'),
        verdict: text('.fcVerdict'),
        summary: text('.fcSummary'),
        factors: [...view.querySelectorAll('.fcWhy tbody tr')].map((row) => row.dataset.factor),
        whyDiff: text('.fcWhy .fcDiff'),
        notes: text('.fcNotes li'),
        bold: view.querySelectorAll('.fcNotes b').length,
        rates: [...view.querySelectorAll('.fcRates tbody tr')].map((row) => [...row.children].map((cell) => cell.textContent)),
        dimmed: [...view.querySelectorAll('.fcRates .fcDiff')].map((cell) => cell.classList.contains('fcDim')),
        skillTables: view.querySelectorAll('.fcSkills').length,
        skillRows: [...view.querySelectorAll('.fcSkills tbody tr')].map((row) => [...row.children].map((cell) => cell.textContent)),
        empty: text('.fcEmpty'),
    };
)JS";

class FightComparePage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_fight_compare_start_up(m_rig->core());
    }

    // Opens the saved fight in its own details window, as the history opens it.
    void open_fight(json const& record)
    {
        m_label = "details-" + record["id"].get<std::string>();
        m_rig->core().reply("take_pending_details_request", { { "kind", "fight" }, { "fightId", record["id"] }, { "seq", 1 } });
        m_rig->core().reply("load_fight", record);
        ASSERT_TRUE(m_rig->open_tool(m_label));
        ASSERT_TRUE(m_rig->shell().show(m_label));
        ASSERT_TRUE(m_rig->wait_for(m_label, std::string(COMPARE_UI) + " && " + COMPARE_UI + ".isOpen() && " + COMPARE_UI + ".view.state().lastDetails !== null", 20000));
    }

    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate(m_label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    json shown() { return json::parse(evaluate(SHOWN)); }

    // Clicks the pick button of a side ("A" or "B") on the party row of a player.
    void pick(std::string const& side, std::string const& name)
    {
        EXPECT_EQ(evaluate("const row = [...document.querySelectorAll('.fcParty .fcMember')].find((row) => row.querySelector('.fcMemberName').textContent === " + json(name).dump() + "); if (!row) return false; row.querySelector('.fcPick" + side + "').click(); return true;"), "true") << name;
    }

    void click(std::string const& selector) { EXPECT_EQ(evaluate("const found = document.querySelector('" + selector + "'); if (!found) return false; found.click(); return true;"), "true") << selector; }

    std::string m_label;
};

TEST_F(FightComparePage, a_saved_fight_compares_the_local_player_with_the_next_and_follows_the_picks)
{
    open_fight(sample_fight_record().value());
    auto before = shown();
    EXPECT_EQ(before["button"], true);
    EXPECT_EQ(before["label"], "Compare two players");
    EXPECT_EQ(before["open"], false);

    click(".detailsCompareBtn");
    auto open = shown();
    EXPECT_EQ(open["open"], true);
    EXPECT_EQ(open["skillsShown"], false);
    EXPECT_EQ(open["party"], json({ "Kaelen", "Tessaly", "Sefi" }));
    // The local gladiator is A; no other gladiator, so B is the next player.
    EXPECT_EQ(open["a"], "Kaelen");
    EXPECT_EQ(open["b"], "Tessaly");
    EXPECT_EQ(open["cards"], json({ "Kaelen", "Tessaly" }));
    EXPECT_EQ(open["lead"], json({ "+200.0%" }));
    EXPECT_EQ(open["verdict"], json({ "Kaelen out-damages Tessaly by 200.0%" }));
    // Kaelen's direct hits (0, 2.5, 4, 5, 7.5 s) never pause over 2.5 s: 10 s active; Tessaly's
    // (1 and 9 s) 4.5 s. Uptime x2.22, pace 0.5 against 0.44 a second, the same 1,000 a hit,
    // and Kaelen's damage over time (1,000 of 6,000) x1.2: 3 times the damage.
    EXPECT_EQ(open["factors"], json({ "uptime", "pace", "perHit", "dots" }));
    EXPECT_EQ(open["whyDiff"], json({ "+122.2%", "+12.5%", "0.0%", "+20.0%" }));
    EXPECT_EQ(open["summary"], json({ "Mainly: Uptime (time spent attacking) (+122.2%), DoT share of the damage (+20.0%), Pace (hits per active second) (+12.5%)" }));
    // Different classes: the templar's death is the only note, and each has a skill table.
    EXPECT_EQ(open["notes"], json({ "Tessaly died 1x (2s down)" }));
    EXPECT_EQ(open["skillTables"], 2);
    // The crit rate of Kaelen: 1 of 5 direct hits.
    ASSERT_EQ(open["rates"].size(), 2u);
    EXPECT_EQ(open["rates"][0], json({ "Crit", "20.0%", "0.0%", "+20.0pt" }));
    EXPECT_EQ(open["rates"][1], json({ "Max hit", "1.0k", "1.0k", "" }));

    // "B" on Sefi's row, then Swap: Sefi is A, Kaelen B and still the leader.
    pick("B", "Sefi");
    EXPECT_EQ(shown()["b"], "Sefi");
    click(".fcSwapBtn");
    auto swapped = shown();
    EXPECT_EQ(swapped["a"], "Sefi");
    EXPECT_EQ(swapped["b"], "Kaelen");
    EXPECT_EQ(swapped["cards"], json({ "Sefi", "Kaelen" }));
    EXPECT_EQ(swapped["verdict"], json({ "Kaelen out-damages Sefi by 200.0%" }));
    EXPECT_EQ(swapped["notes"], json::array());

    // Closing the comparison shows the details again; reopened, the picks are kept.
    click(".detailsCompareBtn");
    auto closed = shown();
    EXPECT_EQ(closed["open"], false);
    EXPECT_EQ(closed["skillsShown"], true);
    click(".detailsCompareBtn");
    EXPECT_EQ(shown()["a"], "Sefi");

    // Live combat in the window: the comparison closes and its button goes.
    m_rig->send_event(m_label, "details-request", { { "kind", "row" }, { "row", nullptr }, { "defaultTargetAll", true }, { "seq", 2 } });
    ASSERT_TRUE(m_rig->wait_for(m_label, std::string(COMPARE_UI) + ".view.state().historyRecord === null"));
    auto live = shown();
    EXPECT_EQ(live["button"], false);
    EXPECT_EQ(live["open"], false);
    EXPECT_EQ(live["skillsShown"], true);
}

TEST_F(FightComparePage, one_class_players_show_the_skills_behind_the_gap_with_names_as_text)
{
    open_fight(four_player_record().value());
    click(".detailsCompareBtn");
    auto open = shown();
    // No recording player: A is the top player, B the first other gladiator, not the cleric.
    EXPECT_EQ(open["party"], json({ "Ann", "Cy", "Di", "<b>Bo</b>" }));
    EXPECT_EQ(open["a"], "Ann");
    EXPECT_EQ(open["b"], "<b>Bo</b>");
    EXPECT_EQ(open["verdict"], json({ "Ann out-damages <b>Bo</b> by 140.0%" }));
    EXPECT_EQ(open["notes"], json({ "Skill behind the gap: Strike, Ann +5.0k, harder hits (average 1.0k vs 2)", "Skill behind the gap: Whirl, Ann +2.0k, <b>Bo</b> never used it" }));
    // Only the two skill names are bold: the player's name is no markup.
    EXPECT_EQ(open["bold"], 2);
    // Bo's one critical hit in 2,500 is 0.04 points over Ann's none: Ann leads, so -0.04 points,
    // which reads as zero without a sign and is dimmed.
    ASSERT_EQ(open["rates"].size(), 2u);
    EXPECT_EQ(open["rates"][0], json({ "Crit", "0.0%", "0.0%", "0.0pt" }));
    EXPECT_EQ(open["dimmed"][0], true);
    // One table; Whirl, which Bo never used, shows "-" on Bo's side.
    EXPECT_EQ(open["skillTables"], 1);
    ASSERT_EQ(open["skillRows"].size(), 2u);
    EXPECT_EQ(open["skillRows"][0], json({ "Strike", "10.0k83%", "10", "1.0k", "0%", "0%", "5.0k100%", "2,500", "2", "0%", "0%", "+5.0k" }));
    EXPECT_EQ(open["skillRows"][1], json({ "Whirl", "2.0k17%", "2", "1.0k", "0%", "0%", "-", "", "", "", "", "+2.0k" }));

    // A redraw keeps the place the comparison was scrolled to.
    EXPECT_EQ(evaluate("const view = document.querySelector('.fightCompareView'); view.style.maxHeight = '200px'; view.scrollTop = 150; return view.scrollTop;"), "150");

    // Bo against Di: a lead under 1 % reads as even, without summary lines; the Why table stays.
    pick("A", "<b>Bo</b>");
    EXPECT_EQ(evaluate("return document.querySelector('.fightCompareView').scrollTop;"), "150");
    EXPECT_EQ(shown()["b"], "Ann");
    pick("B", "Di");
    auto even = shown();
    EXPECT_EQ(even["a"], "<b>Bo</b>");
    EXPECT_EQ(even["b"], "Di");
    EXPECT_EQ(even["verdict"], json({ "About the same DPS" }));
    EXPECT_EQ(even["summary"], json::array());
    EXPECT_FALSE(even["factors"].empty());
    EXPECT_EQ(even["skillTables"], 2);
}

TEST_F(FightComparePage, a_fight_with_one_damage_dealer_needs_two_players)
{
    combat::TargetDetailsResponse details;
    details.target_id = 7003;
    details.battle_time = 5'000;
    details.skills = { damage_row(1, 11'020'000, "Strike", 3'000, { 0, 1'000, 2'000 }) };
    FightRecordJson record("auto_7003_1760000000000", "Dummy", 7003);
    record.details(std::move(details)).actor(actor_summary(1, "Ann", "검성", 11)).local_actor(1);
    open_fight(record.value());
    click(".detailsCompareBtn");
    auto open = shown();
    EXPECT_EQ(open["party"], json({ "Ann" }));
    EXPECT_EQ(open["a"], "Ann");
    EXPECT_EQ(open["b"], nullptr);
    EXPECT_EQ(open["empty"], json({ "Comparing needs two players" }));
    EXPECT_EQ(open["cards"], json::array());

    // A second attach to the same panel adds nothing and answers the comparison already there.
    EXPECT_EQ(json::parse(evaluate("const panel = document.querySelector('.detailsPanel'); const again = window.fightCompare.attach({ panel, record: () => null, isOpen: () => true }); "
                                   "return [document.querySelectorAll('.detailsCompareBtn').length, document.querySelectorAll('.fightCompareView').length, again.isOpen()];")),
        json({ 1, 1, true }));
}

}
}
