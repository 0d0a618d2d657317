// A saved fight's replay in the real engine, against the fixture core: a seek draws the party
// list from the cut of the fight at that moment, the keys and the end button, playback that
// reaches the end giving the whole fight back, the stored speed, and a fight saved without hit
// times showing the bar disabled.
#include "support/fight_record_json.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

constexpr char const* REPLAY_UI = "window._dpsApp.details.detailsUI";

void answer_fight_replay_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("get_details_context", nullptr);
    for (auto const* name : { "log_from_ui", "update_settings", "details_window_ready", "resize_window" })
        core.reply(name, nullptr);
}

// The party list as it is drawn: each bar's name and damage.
constexpr char const* PARTY = R"JS(
    const text = (selector) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
    return { names: text('.detailsPartyBar .detailsPartyName'), damage: text('.detailsPartyBar .detailsPartyDamage') };
)JS";

class FightReplayPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_fight_replay_start_up(m_rig->core());
    }

    // Opens the record in its own details window and waits until its first show is over.
    void open_fight(json const& record)
    {
        m_label = "details-" + record["id"].get<std::string>();
        m_rig->core().reply("take_pending_details_request", { { "kind", "fight" }, { "fightId", record["id"] }, { "seq", 1 } });
        m_rig->core().reply("load_fight", record);
        ASSERT_TRUE(m_rig->open_tool(m_label));
        ASSERT_TRUE(m_rig->shell().show(m_label));
        ASSERT_TRUE(m_rig->wait_for(m_label, std::string(REPLAY_UI) + " && " + REPLAY_UI + ".isOpen() && " + REPLAY_UI + ".view.state().lastDetails !== null && !" + REPLAY_UI + ".view.isFirstShow()", 20000));
        // Wide enough for the timeline's lanes beside its label gutter. The meter's fixed width
        // also holds in a details window; the lanes here need the window's.
        ASSERT_TRUE(m_rig->shell().set_size(m_label, { 1200, 800 }));
        ASSERT_TRUE(m_rig->evaluate(m_label, "document.querySelector('.meter').style.width = '100%'; return true;"));
        // The first show's count-up has ended on the whole fight's figures.
        ASSERT_TRUE(m_rig->wait_for(m_label, "document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '10.00k'", 20000));
    }

    json evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate(m_label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? json::parse(*value) : json();
    }

    bool wait_for(std::string const& condition) { return m_rig->wait_for(m_label, condition, 20000); }

    std::string m_label;
};

TEST_F(FightReplayPage, a_seek_draws_the_party_list_of_the_cut_and_the_end_button_gives_the_whole_fight_back)
{
    open_fight(sample_fight_record().value());
    ASSERT_TRUE(wait_for("document.querySelector('.replayBar') && !document.querySelector('.replayBar').hidden"));
    EXPECT_EQ(evaluate("return [document.querySelector('.replayPlay').disabled, document.querySelector('.replayClock').textContent];"), json({ false, "0:10 / 0:10" }));

    // The slider moved to 5 s without a drag seeks there.
    evaluate("const slider = document.querySelector('.replaySlider'); slider.value = '5000'; slider.dispatchEvent(new Event('change')); return true;");
    ASSERT_TRUE(wait_for("document.querySelector('.detailsPanel').classList.contains('isReplaying') && document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '5.50k'"));
    // Worked by hand from the record, up to 5,000 ms: Kaelen's Strike 3 of 4 hits (3,000), Bleed
    // 1 of 2 (500) and Heavy Strike (1,000); Tessaly's Shield Bash 1 of 2 (1,000); Sefi's Smite
    // not yet. 5,500 of the skills' 10,000 is 5,500 of the record's 10,000.
    //   bar       damage
    //   All       5.50k
    //   Kaelen    4.50k
    //   Tessaly   1.00k
    EXPECT_EQ(evaluate(PARTY), json({ { "names", { "All", "Kaelen", "Tessaly" } }, { "damage", { "5.50k", "4.50k", "1.00k" } } }));
    // The same figures as the page's own cut at that moment.
    auto cut = evaluate("const record = " + std::string(REPLAY_UI) + ".view.state().historyRecord; const cut = window.fightReplay.cutReplayAt(window.fightReplay.buildReplayModel(record), 5000); return [cut.actorDamage, cut.totalDamage];");
    EXPECT_EQ(cut, json({ { { "1001", 4500 }, { "1004", 1000 } }, 5500 }));
    EXPECT_EQ(evaluate("return document.querySelector('.replayClock').textContent;"), "0:05 / 0:10");
    EXPECT_EQ(evaluate("return document.querySelector('.detailsStatSlot[data-slot=damageReceived]') ? document.querySelector('.detailsStatSlot[data-slot=damageReceived]').classList.contains('isWholeFight') : null;"), true);
    // The cut answers the figure requests: no core call.
    for (auto const& call : m_rig->core().calls())
        EXPECT_NE(call.name, "get_skill_details");
    // The view's own figures stay the whole fight's.
    EXPECT_EQ(evaluate("return " + std::string(REPLAY_UI) + ".view.state().lastDetails.totalDmg;"), 10000);
    // The whole fight is in view: the line stands halfway along the lanes, the shade from there on.
    auto marks = evaluate(R"JS(
        const marks = document.querySelector('.detailsTimeline .replayMarks');
        const at = (selector) => new DOMMatrix(getComputedStyle(marks.querySelector(selector)).transform).m41;
        return { hidden: marks.hidden, width: marks.getBoundingClientRect().width, line: at('.replayLine'), shade: at('.replayShade') };
    )JS");
    EXPECT_EQ(marks["hidden"], false);
    ASSERT_GT(marks["width"].get<double>(), 100.0);
    EXPECT_NEAR(marks["line"].get<double>(), marks["width"].get<double>() / 2, 0.6);
    EXPECT_NEAR(marks["shade"].get<double>(), marks["width"].get<double>() / 2, 0.6);

    // Page Down goes 30 s back, to the start: nothing has happened yet.
    evaluate("document.querySelector('.replaySlider').dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true })); return true;");
    ASSERT_TRUE(wait_for("document.querySelector('.replayClock').textContent === '0:00 / 0:10' && document.querySelectorAll('.detailsPartyBar').length === 0"));

    // The end button ends the replay: the whole fight again, the focus on the play button.
    evaluate("document.querySelector('.replayExit').click(); return true;");
    ASSERT_TRUE(wait_for("!document.querySelector('.detailsPanel').classList.contains('isReplaying') && document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '10.00k'"));
    EXPECT_EQ(evaluate(PARTY), json({ { "names", { "All", "Kaelen", "Tessaly", "Sefi" } }, { "damage", { "10.00k", "6.00k", "2.00k", "2.00k" } } }));
    EXPECT_EQ(evaluate("return document.activeElement === document.querySelector('.replayPlay');"), true);
}

TEST_F(FightReplayPage, playback_from_a_stored_speed_that_is_not_listed_runs_at_4_and_ends_with_the_whole_fight)
{
    open_fight(sample_fight_record().value());
    // A speed of 3 is not one of the speeds: the choice shows 4.
    evaluate("localStorage.setItem('ky.details.replaySpeed', '3'); return true;");
    // Stored speeds are read when a fight is shown: open the record again.
    evaluate(std::string(REPLAY_UI) + ".openHistoryFight(JSON.parse(JSON.stringify(" + REPLAY_UI + ".view.state().historyRecord))); return true;");
    ASSERT_TRUE(wait_for(std::string(REPLAY_UI) + ".view.state().lastDetails !== null && !" + REPLAY_UI + ".view.isFirstShow()"));
    EXPECT_EQ(evaluate("return document.querySelector('.replaySpeed').value;"), "4");

    // At 32x the ten seconds play in about a third of a second; the choice is stored.
    evaluate("const speed = document.querySelector('.replaySpeed'); speed.value = '32'; speed.dispatchEvent(new Event('change')); return true;");
    EXPECT_EQ(evaluate("return localStorage.getItem('ky.details.replaySpeed');"), "32");
    evaluate("window.__replaySeen = []; new MutationObserver(() => window.__replaySeen.push(document.querySelector('.detailsPanel').className)).observe(document.querySelector('.detailsPanel'), { attributes: true }); "
             "document.querySelector('.replayPlay').click(); return true;");
    ASSERT_TRUE(wait_for("window.__replaySeen.some((name) => name.includes('isReplayPlaying'))"));
    ASSERT_TRUE(wait_for("!document.querySelector('.detailsPanel').classList.contains('isReplaying') && document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '10.00k'"));
    EXPECT_EQ(evaluate(PARTY)["damage"], json({ "10.00k", "6.00k", "2.00k", "2.00k" }));
    EXPECT_EQ(evaluate("return [document.querySelector('.replayPlayText').textContent, document.querySelector('.replayClock').textContent];"), json({ "Play replay", "0:10 / 0:10" }));
}

TEST_F(FightReplayPage, a_fight_saved_without_hit_times_shows_the_bar_disabled)
{
    auto record = sample_fight_record().value();
    for (auto& row : record["details"]["skills"])
        row.erase("hitTimestamps");
    open_fight(record);
    ASSERT_TRUE(wait_for("document.querySelector('.replayBar') && !document.querySelector('.replayBar').hidden"));
    EXPECT_EQ(evaluate("const play = document.querySelector('.replayPlay'); return [play.disabled, document.querySelector('.replaySlider').disabled, play.title];"),
        json({ true, true, "This fight was saved without hit times, so it cannot be replayed" }));
    // A seek cannot start it.
    evaluate("const slider = document.querySelector('.replaySlider'); slider.value = '5000'; slider.dispatchEvent(new Event('change')); return true;");
    m_rig->control().pump_for(300);
    EXPECT_EQ(evaluate("return document.querySelector('.detailsPanel').classList.contains('isReplaying');"), false);
    EXPECT_EQ(evaluate(PARTY)["damage"], json({ "10.00k", "6.00k", "2.00k", "2.00k" }));
}

TEST_F(FightReplayPage, a_drag_draws_the_figures_once_held_still_or_released)
{
    open_fight(sample_fight_record().value());
    ASSERT_TRUE(wait_for("document.querySelector('.replayBar') && !document.querySelector('.replayBar').hidden"));
    // A press and a move: the moment and the clock follow at once, the figures wait.
    auto moved = evaluate(R"JS(
        const slider = document.querySelector('.replaySlider');
        slider.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 }));
        slider.value = '5000';
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        return [document.querySelector('.detailsPanel').classList.contains('isReplaying'), document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent];
    )JS");
    EXPECT_EQ(moved, json({ true, "10.00k" }));
    // Held still, the figures of the moment come.
    ASSERT_TRUE(wait_for("document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '5.50k' && document.querySelector('.replayClock').textContent === '0:05 / 0:10'"));
    // A move to 2.5 s and a release anywhere in the window draws that moment.
    evaluate(R"JS(
        const slider = document.querySelector('.replaySlider');
        slider.value = '2500';
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        document.body.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0 }));
        return true;
    )JS");
    // Up to 2,500 ms: Kaelen's Strike 2 of 4 hits (2,000), Tessaly's Shield Bash 1 of 2 (1,000).
    ASSERT_TRUE(wait_for("document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '3.00k'"));
    EXPECT_EQ(evaluate(PARTY), json({ { "names", { "All", "Kaelen", "Tessaly" } }, { "damage", { "3.00k", "2.00k", "1.00k" } } }));
}

TEST_F(FightReplayPage, healing_without_times_shows_the_whole_fight_with_its_note)
{
    auto record = sample_fight_record().value();
    for (auto& row : record["details"]["healSkills"])
        row.erase("hitTimestamps");
    open_fight(record);
    ASSERT_TRUE(wait_for("document.querySelector('.replayBar') && !document.querySelector('.replayBar').hidden"));
    evaluate("const slider = document.querySelector('.replaySlider'); slider.value = '5000'; slider.dispatchEvent(new Event('change')); return true;");
    ASSERT_TRUE(wait_for("document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '5.50k'"));
    auto note = "document.querySelector('.replayNote[data-note=noHealTiming]')";
    EXPECT_EQ(evaluate(std::string("return [") + note + ".hidden, document.querySelector('.replayNote[data-note=wholeFight]').hidden];"), json({ true, false }));

    // Healing has no times: the cleric's whole healing, and the note says so.
    evaluate("document.querySelector('.detailsModeBtn[data-mode=heal]').click(); return true;");
    ASSERT_TRUE(wait_for(std::string("!") + note + ".hidden && document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '3.00k'"));
    EXPECT_EQ(evaluate("return document.querySelector('.detailsPanel').classList.contains('isReplaying');"), true);
    // Back to damage: the cut again.
    evaluate("document.querySelector('.detailsModeBtn[data-mode=dmg]').click(); return true;");
    ASSERT_TRUE(wait_for(std::string(note) + ".hidden && document.querySelector('.detailsPartyBar .detailsPartyDamage').textContent === '5.50k'"));
}

}
}
