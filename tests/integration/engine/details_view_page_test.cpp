// The Details view's controller in the real engine, against the fixture core: the live details
// window opening all players with at most four figure requests in flight, routed requests applied
// once by their seq (also one parked while the window loads), a saved fight's window, and the
// title's escape rule.
#include "support/fight_record_json.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ky::test {
namespace {

using nlohmann::json;

// A JavaScript expression, not a value: the tests splice it into the scripts they run in the page.
// Waits that may start before the page has built the view test it for truth first and call its
// methods after that.
constexpr char const* UI = "window._dpsApp.details.detailsUI";

// Gives the core an answer for the commands a details page sends while it starts. The null for
// take_pending_details_request means that no request is parked; a test that needs one calls reply
// again with the same name before it opens the window, and the later answer is the one used.
void answer_details_view_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("log_from_ui", nullptr);
    core.reply("details_window_ready", nullptr);
    core.reply("take_pending_details_request", nullptr);
    core.reply("update_settings", nullptr);
}

// Builds one player as the details context and a saved record list it. Id, name and job vary; the
// other fields are fixed, so two actors differ in nothing else a test could trip over.
json view_actor(int id, std::string const& name, std::string const& job)
{
    return { { "actorId", id }, { "nickname", name }, { "job", job }, { "jobId", 0 }, { "partyHeal", 0 }, { "damageReceived", 1000 }, { "hitsReceived", 10 }, { "isSupporter", false }, { "gearScore", 0 }, { "combatPower", 0 } };
}

// Six targets, each hit by three players; the first is the current one.
json live_context()
{
    // Each target lasts 60000 ms and takes 600000 damage, split 300000 + 200000 + 100000 over the
    // three players, so all six together give 3600000 damage and 360000 ms, the total and the
    // 06:00 the live test expects. The last hits lie 1 ms apart; the first target's start is
    // 1700000060000 - 60000 = 1700000000000, the moment in the expected title.
    json targets = json::array();
    for (int n = 0; n < 6; ++n) {
        targets.push_back({ { "targetId", 900 + n }, { "targetName", "Orc " + std::to_string(n) }, { "maxHp", 0 }, { "battleTime", 60000 }, { "lastDamageTime", 1700000060000 + n },
            { "totalDamage", 600000 }, { "actorDamage", { { "101", 300000 }, { "102", 200000 }, { "103", 100000 } } } });
    }
    return { { "currentTargetId", 900 }, { "targets", targets }, { "actors", { view_actor(101, "Lumen", "검성"), view_actor(102, "<i>Kai</i>", "치유성"), view_actor(103, "Mira", "궁성") } } };
}

// The time field is the number of hits and must agree with the length of hitTimestamps: 4 here for
// four times. A caller that replaces the one has to replace the other, as hour_long_fight does
// with 720.
json view_skill_entry(int actor_id, int code, int damage, std::string const& job)
{
    return { { "actorId", actor_id }, { "code", code }, { "name", "Skill " + std::to_string(code) }, { "time", 4 }, { "dmg", damage }, { "crit", 1 }, { "job", job }, { "isDot", false }, { "hitTimestamps", { 1000, 2000, 3000, 4000 } } };
}

json target_details()
{
    // The three skills add up to totalTargetDamage, 300000 + 200000 + 100000 = 600000. The core
    // gives this same answer for whichever target is asked, so a split over six targets sums to 6
    // x 600000.
    json skills = { view_skill_entry(101, 11020000, 300000, "Gladiator"), view_skill_entry(102, 17010000, 200000, "Cleric"), view_skill_entry(103, 14010000, 100000, "Ranger") };
    return { { "targetId", 900 }, { "maxHp", 0 }, { "totalTargetDamage", 600000 }, { "battleTime", 60000 }, { "startTime", 0 }, { "skills", skills }, { "healSkills", json::array() }, { "pingHistory", json::array() },
        { "deaths", json::array() } };
}

json snapshot()
{
    // The ids have to agree with live_context: 900 is its current target and 101 is the id of its
    // first player.
    return { { "targetId", 900 }, { "targetName", "Orc 0" }, { "targetMode", "bossTargets" }, { "battleTime", 60000 }, { "detailTargetIds", { 900 } }, { "localPlayerId", 101 }, { "map", json::object() } };
}

json saved_fight()
{
    // The record carries its own details, so the page can draw it without asking for figures. The
    // boss name holds markup on purpose for the title check, and the total of 600000 differs from
    // the 3600000 of live combat, which tells the two sources apart.
    json details = target_details();
    return { { "id", "1700000000000_900" }, { "targetId", 900 }, { "bossName", "<b>Orc</b>" }, { "startTimeMs", 1700000000000 }, { "durationMs", 60000 }, { "totalDamage", 600000 }, { "details", details },
        { "actors", { view_actor(101, "Lumen", "검성"), view_actor(102, "<i>Kai</i>", "치유성"), view_actor(103, "Mira", "궁성") } }, { "dungeonId", 0 }, { "mobCode", 0 }, { "buffs", json::array() }, { "stagger", json::array() },
        { "localActorId", 101 } };
}

// One hour of a 24-player fight on one target: every player hits twice a second with ten
// skills, 172,800 hit times in all.
json hour_long_fight()
{
    // The hits are spread evenly: a skill lands every 5000 ms, the ten skills are 500 ms apart and
    // the players 7 ms apart. The last hit is 719 * 5000 + 9 * 500 + 23 * 7 = 3599661 ms, still
    // inside the 3600000 ms of the fight.
    json skills = json::array();
    json damage = json::object();
    for (int player = 0; player < 24; ++player) {
        int id = 200 + player;
        for (int skill = 0; skill < 10; ++skill) {
            json hits = json::array();
            for (int hit = 0; hit < 720; ++hit)
                hits.push_back(hit * 5000 + skill * 500 + player * 7);
            json entry = view_skill_entry(id, 11020000 + skill * 10000, 720 * 1000, "Gladiator");
            // Overrides the four hits that view_skill_entry fills in, so that the count and the
            // list of times agree again.
            entry["time"] = 720;
            entry["hitTimestamps"] = hits;
            skills.push_back(entry);
        }
        // Ten skills of 720000 make 7200000 per player, and 24 players make 172800000, the total
        // used below for both the details and the target. The key is the id as text because JSON
        // object keys are strings.
        damage[std::to_string(id)] = 7200 * 1000;
    }
    json details = { { "targetId", 900 }, { "maxHp", 0 }, { "totalTargetDamage", 24 * 7200 * 1000 }, { "battleTime", 3600000 }, { "startTime", 0 }, { "skills", skills }, { "healSkills", json::array() },
        { "pingHistory", json::array() }, { "deaths", json::array() } };
    json actors = json::array();
    for (int player = 0; player < 24; ++player)
        actors.push_back(view_actor(200 + player, "Player" + std::to_string(player), "검성"));
    json context = { { "currentTargetId", 900 },
        { "targets", { { { "targetId", 900 }, { "targetName", "Orc" }, { "maxHp", 0 }, { "battleTime", 3600000 }, { "lastDamageTime", 1700003600000 }, { "totalDamage", 24 * 7200 * 1000 }, { "actorDamage", damage } } } },
        { "actors", actors } };
    // The two halves belong together: the context names the target and the players that the
    // details refer to by id, so a test should install both as replies.
    return { { "details", details }, { "context", context } };
}

// Fixture for the tests below. SetUp prepares the core's answers but opens no window, so that each
// test can first replace an answer, hold a command or make it fail; the page begins asking as soon
// as its window is opened.
class DetailsViewPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on to use a rig that may not exist.
        if (HasFatalFailure())
            return;
        answer_details_view_start_up(m_rig->core());
        m_rig->core().reply("get_dps_snapshot", snapshot());
        m_rig->core().reply("get_details_context", live_context());
        m_rig->core().reply("get_skill_details", target_details());
    }

    // Runs a function body in the window and returns its result as JSON text: a string comes back
    // with its quotes, a missing value as null. A failed script is recorded as a test failure and
    // gives an empty string, on which json::parse then throws, so callers need no check of their
    // own.
    std::string evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // Reads the view's state in a single script, so the fields belong to the same moment. Null
    // carries meaning here: players or target null stands for all of them, and saved is null while
    // the window shows live combat.
    json state(std::string const& label)
    {
        return json::parse(evaluate(label, std::string("const s = ") + UI + ".view.state(); return { open: " + UI + ".isOpen(), pinned: s.pinnedRowId, players: s.selectedAttackerIds, target: s.selectedTargetId, label: s.selectedAttackerLabel, "
                                                                                                                    "boss: s.fightBossName, total: s.lastDetails ? s.lastDetails.totalDmg : null, everyone: s.lastUnfilteredDetails ? s.lastUnfilteredDetails.totalDmg : null, "
                                                                                                                    "saved: s.historyRecord ? s.historyRecord.id : null, targets: s.detailsTargets.length };"));
    }

    // Counts the calls one window has made since the test began, including calls still held
    // without an answer. The number does not fall, so a test that wants a span subtracts an
    // earlier count.
    std::size_t count(std::string const& label, std::string const& name) const
    {
        std::size_t found = 0;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == label && call.name == name)
                ++found;
        }
        return found;
    }
};

TEST_F(DetailsViewPage, the_live_window_opens_all_players_with_at_most_four_figure_requests_in_flight)
{
    // The hold has to be in place before the window opens, since the page asks for figures while
    // it loads. From then on requests wait in the core, where they can be counted.
    m_rig->core().hold("get_skill_details");
    ASSERT_TRUE(m_rig->open_tool("details"));
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + " && " + UI + ".isOpen()"));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("details", "details_window_ready") == 1; }, 10000));

    // Until the bridge holds a context the meter's detail targets are asked for; every refresh
    // after it splits the figures by target, six at a time through four places.
    std::size_t most = 0;
    // Counts the answers given out. The loop asks for more than eight, which is more than one
    // whole refresh of six targets, so the limit is also seen while freed places are being filled
    // again.
    std::size_t released = 0;
    bool split = false;
    m_rig->control().pump_until(
        [&] {
            // Sampled before the release, when the queue is at its fullest in this turn. One
            // answer per turn frees a single place, which lets the page send its next waiting
            // request.
            most = std::max(most, m_rig->core().held("get_skill_details"));
            if (m_rig->core().held("get_skill_details") > 0) {
                m_rig->core().release("get_skill_details", target_details());
                ++released;
            }
            // The count comes first so that the page is not asked on every turn. The context must
            // have arrived and the page's own peak must be 4, which shows that the split really
            // ran and reached its limit.
            split = released > 8 && evaluate("details", std::string("return ") + UI + ".view.state().detailsContext !== null && " + UI + ".figureRequests().peak === 4;") == "true";
            return split;
        },
        20000);
    ASSERT_TRUE(split);
    // The limit is checked from both sides: the core's sample could miss a short burst between two
    // turns, while the page's peak records the highest number it had in flight.
    EXPECT_LE(most, 4u);
    EXPECT_EQ(json::parse(evaluate("details", std::string("return ") + UI + ".figureRequests().peak;")), 4);
    // The standing reply goes in before the drain, so that requests the page makes from now on are
    // answered at once; the loop then lets go those still held.
    m_rig->core().reply("get_skill_details", target_details());
    while (m_rig->core().held("get_skill_details") > 0)
        m_rig->core().release("get_skill_details", target_details());
    // Six targets at 600000 each: the total is right only when every target's share has been added
    // once.
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + ".view.state().lastDetails && " + UI + ".view.state().lastDetails.totalDmg === 3600000"));

    auto shown = state("details");
    EXPECT_EQ(shown["open"], true);
    EXPECT_EQ(shown["pinned"], nullptr);
    EXPECT_EQ(shown["players"], nullptr);
    EXPECT_EQ(shown["target"], nullptr);
    EXPECT_EQ(shown["targets"], 6);
    // The expected date is formatted by the page itself, so the test holds in any time zone. In
    // the 12-hour form, hour 0 becomes 12 through the "|| 12", and hour 13 becomes 1 PM.
    EXPECT_EQ(json::parse(evaluate("details", "return document.querySelector('.detailsTitle').textContent;")), "Fight vs Orc 0 06:00 - " + json::parse(evaluate("details", "const at = new Date(1700000000000); const h = at.getHours() % 12 || 12; return at.getFullYear() + '-' + String(at.getMonth() + 1).padStart(2, '0') + '-' + String(at.getDate()).padStart(2, '0') + ' @ ' + h + ':' + String(at.getMinutes()).padStart(2, '0') + ' ' + (at.getHours() >= 12 ? 'PM' : 'AM');")).get<std::string>());
}

TEST_F(DetailsViewPage, a_request_parked_while_the_window_loads_is_applied)
{
    // Parked before the window opens, as the page takes it while loading. The row's id 102 and
    // target 903 both exist in live_context, and neither is the default of all players and all
    // targets, so the result can come only from this request.
    m_rig->core().reply("take_pending_details_request", { { "kind", "row" }, { "row", { { "id", 102 }, { "name", "<i>Kai</i>" }, { "job", "Cleric" }, { "isIdentifying", false } } }, { "defaultTargetAll", false }, { "defaultTargetId", 903 }, { "seq", 3 } });
    ASSERT_TRUE(m_rig->open_tool("details"));
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + " && " + UI + ".isOpen() && " + UI + ".view.state().pinnedRowId === 102"));
    auto shown = state("details");
    EXPECT_EQ(shown["players"], json({ 102 }));
    EXPECT_EQ(shown["target"], 903);
    // The state keeps the name as it was sent, markup included; escaping is a matter for the
    // drawing.
    EXPECT_EQ(shown["label"], "<i>Kai</i>");

    // The event of the same request changes nothing; a newer one applies.
    m_rig->send_event("details", "details-request", { { "kind", "row" }, { "row", nullptr }, { "defaultTargetAll", true }, { "seq", 3 } });
    // That nothing happens cannot be waited for, so the page gets 300 ms in which a wrongly
    // applied event would show. The event would have cleared the pin, because its row is null.
    m_rig->control().pump_for(300);
    EXPECT_EQ(state("details")["pinned"], 102);
    // The same content with seq 4 instead of 3, so the number alone decides that this one is
    // applied.
    m_rig->send_event("details", "details-request", { { "kind", "row" }, { "row", nullptr }, { "defaultTargetAll", true }, { "seq", 4 } });
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + ".isOpen() && " + UI + ".view.state().selectedAttackerIds === null"));
    EXPECT_EQ(state("details")["target"], nullptr);
}

TEST_F(DetailsViewPage, a_fight_window_applies_its_request_once_and_shows_the_saved_fight)
{
    // One object serves as both the parked reply and the event, which makes them the same request
    // down to its seq.
    auto request = json { { "kind", "fight" }, { "fightId", "1700000000000_900" }, { "seq", 7 } };
    m_rig->core().reply("take_pending_details_request", request);
    // Holding the load keeps the first request unfinished, so the event arrives in the middle of
    // it, the moment at which a second load would be easiest to start.
    m_rig->core().hold("load_fight");
    ASSERT_TRUE(m_rig->open_tool("details-1700000000000_900"));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return m_rig->core().held("load_fight") == 1; }, 10000));
    // The event and the parked copy of one request: the fight is loaded once.
    m_rig->send_event("details-1700000000000_900", "details-request", request);
    m_rig->control().pump_for(300);
    EXPECT_EQ(count("details-1700000000000_900", "load_fight"), 1u);
    // The panel stays closed until the record is there, rather than opening empty.
    EXPECT_EQ(evaluate("details-1700000000000_900", std::string("return ") + UI + ".isOpen();"), "false");

    ASSERT_TRUE(m_rig->core().release("load_fight", saved_fight()));
    ASSERT_TRUE(m_rig->wait_for("details-1700000000000_900", std::string(UI) + ".isOpen() && " + UI + ".view.state().lastDetails !== null"));
    auto shown = state("details-1700000000000_900");
    EXPECT_EQ(shown["saved"], "1700000000000_900");
    EXPECT_EQ(shown["label"], "All Players");
    // 600000 is the record's total; the live fixture would have given 3600000.
    EXPECT_EQ(shown["total"], 600000);
    EXPECT_EQ(shown["target"], 900);
    // The record's own details answer: no figure request reaches the core.
    EXPECT_EQ(count("details-1700000000000_900", "get_skill_details"), 0u);
    // A name with markup is text in the title.
    auto title = json::parse(evaluate("details-1700000000000_900", "const title = document.querySelector('.detailsTitle'); return [title.querySelector('.detailsTitleBoss').textContent, title.querySelectorAll('b').length];"));
    // The tags appear in the text and no b element exists, so the name was not read as HTML.
    EXPECT_EQ(title, json({ "<b>Orc</b>", 0 }));

    // A fight that cannot be loaded opens all players of live combat instead.
    m_rig->core().fail("load_fight", "Read error: gone");
    // The same fight is asked for again, so it needs a seq above 7 to be applied at all.
    m_rig->send_event("details-1700000000000_900", "details-request", { { "kind", "fight" }, { "fightId", "1700000000000_900" }, { "seq", 8 } });
    ASSERT_TRUE(m_rig->wait_for("details-1700000000000_900", std::string(UI) + ".isOpen() && " + UI + ".view.state().historyRecord === null"));
    EXPECT_EQ(state("details-1700000000000_900")["players"], nullptr);
}

TEST_F(DetailsViewPage, a_saved_fight_record_draws_its_party_list_and_its_buff_and_stagger_sections)
{
    auto record = sample_fight_record().value();
    // The window's label, the request and the record all take the id from the same record, so they
    // cannot drift apart if the sample changes.
    m_rig->core().reply("take_pending_details_request", { { "kind", "fight" }, { "fightId", record["id"] }, { "seq", 1 } });
    m_rig->core().reply("load_fight", record);
    std::string const label = "details-" + record["id"].get<std::string>();
    ASSERT_TRUE(m_rig->open_tool(label));
    ASSERT_TRUE(m_rig->shell().show(label));
    // Waiting for the figures alone is not enough: the checks below read drawn elements, so the
    // view's first showing has to be over as well.
    ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + " && " + UI + ".isOpen() && " + UI + ".view.state().lastDetails !== null && !" + UI + ".view.isFirstShow()", 20000));

    auto shown = json::parse(evaluate(label, R"JS(
        const text = (selector) => [...document.querySelectorAll(selector)].map((element) => element.textContent);
        return {
            names: text('.detailsPartyBar .detailsPartyName'),
            damage: text('.detailsPartyBar .detailsPartyDamage'),
            buffs: document.querySelectorAll('.detailsTimeline .ftlBuffRow').length,
            stagger: document.querySelectorAll('.detailsTimeline .ftlStgWindow').length,
            title: document.querySelector('.detailsTitleBoss').textContent,
        };
    )JS"));
    EXPECT_EQ(shown["names"], json({ "All", "Kaelen", "Tessaly", "Sefi" }));
    // The first entry is the sum of the others: 6.00k + 2.00k + 2.00k = 10.00k.
    EXPECT_EQ(shown["damage"], json({ "10.00k", "6.00k", "2.00k", "2.00k" }));
    EXPECT_GT(shown["buffs"].get<int>(), 0);
    EXPECT_EQ(shown["stagger"], 1);
    EXPECT_EQ(shown["title"], "Test Boss");
    // The record answers every figure request of the page.
    EXPECT_EQ(count(label, "get_skill_details"), 0u);
}

TEST_F(DetailsViewPage, the_fight_window_draws_no_meter_part_one_close_button_and_its_whole_table)
{
    // Names as long as the game's, each with a heal beside its damage.
    json record = saved_fight();
    std::vector<std::string> const names { "Storm of Seven Blades", "Shattering Judgement", "Blessing of the Quiet Grove" };
    json skills = json::array();
    json heals = json::array();
    for (std::size_t n = 0; n < names.size(); ++n) {
        // Code and damage change with n, giving three separate rows: 11020000 with 300000,
        // 11030000 with 250000 and 11040000 with 200000.
        json skill = view_skill_entry(101, 11020000 + static_cast<int>(n) * 10000, 300000 - static_cast<int>(n) * 50000, "Gladiator");
        skill["name"] = names[n];
        skill["maxDmg"] = 98765;
        skill["minDmg"] = 1234;
        skills.push_back(skill);
        // push_back has stored a copy, so the new damage goes into the heal entry and leaves the
        // damage entry as it was.
        skill["dmg"] = 4000;
        heals.push_back(skill);
    }
    record["details"]["skills"] = skills;
    record["details"]["healSkills"] = heals;
    std::string const label = "details-1700000000000_900";
    m_rig->core().reply("take_pending_details_request", { { "kind", "fight" }, { "fightId", "1700000000000_900" }, { "seq", 1 } });
    m_rig->core().reply("load_fight", record);
    ASSERT_TRUE(m_rig->open_tool(label));
    ASSERT_TRUE(m_rig->shell().show(label));
    // The fight window's first size.
    ASSERT_TRUE(m_rig->shell().set_size(label, { 1180, 760 }));
    // A resize reaches the page some time after set_size returns, so the wait includes innerWidth;
    // measuring earlier would judge the columns at the old width.
    ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + " && " + UI + ".isOpen() && innerWidth === 1180 && document.querySelectorAll('.skillRow:not([hidden]) .skillName').length === 3"));
    // Asks for the table to be drawn again at the new width, and the pause after it leaves time
    // for that drawing before anything is measured.
    evaluate(label, std::string(UI) + ".view.requestDraw('skills'); return true;");
    m_rig->control().pump_for(300);

    EXPECT_EQ(json::parse(evaluate(label, DRAWN_METER_PARTS)), json::array());
    // Buttons without client rects are not rendered and are left out, so a second close button may
    // exist in the page as long as it is not shown.
    EXPECT_EQ(json::parse(evaluate(label, "return [...document.querySelectorAll('.detailsHeader button')].filter((b) => b.textContent === '\u00d7' && b.getClientRects().length > 0).map((b) => b.className);")),
        json({ "detailsWindowClose" }));

    // At the window's first size: every name whole, and the last column inside the table's view.
    auto const table = R"JS(
        const rows = document.querySelector('.skillRows');
        const view = rows.getBoundingClientRect();
        const cells = (key) => [...document.querySelectorAll('.skillRow:not([hidden]) .skillCell[data-key="' + key + '"]')];
        const names = [...document.querySelectorAll('.skillRow:not([hidden]) .skillName')];
        const last = [...document.querySelectorAll('.skillHeadCell')].filter((cell) => !cell.hidden).pop();
        const width = (key) => Math.max(...cells(key).map((cell) => cell.getBoundingClientRect().width));
        return {
            cut: names.filter((name) => name.scrollWidth > name.clientWidth).map((name) => name.textContent),
            last: last.dataset.key,
            lastInside: last.getBoundingClientRect().right <= view.right + 0.5 && cells(last.dataset.key).every((cell) => cell.getBoundingClientRect().right <= view.right + 0.5),
            sideways: rows.scrollWidth > rows.clientWidth,
            name: width('name'),
            widest: Math.max(...['hit', 'dmg', 'dmgpct'].map(width)),
        };
    )JS";
    // The script measures whatever the table shows at the time, so it is run again after the mode
    // switch. A name counts as cut when its content is wider than its box, and the half pixel of
    // slack absorbs fractional layout positions.
    auto shown = json::parse(evaluate(label, table));
    EXPECT_EQ(shown["cut"], json::array()) << shown;
    EXPECT_EQ(shown["last"], "maxdmg");
    EXPECT_EQ(shown["lastInside"], true) << shown;
    EXPECT_EQ(shown["sideways"], false) << shown;

    // Heal's few columns: the names take the room, no figure column stands wider beside them.
    evaluate(label, "document.querySelector('.detailsModeBtn[data-mode=heal]').click(); return true;");
    // The mode in the state is not proof that the columns have changed, so the wait also asks for
    // the maxdmg heading to be hidden.
    ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + ".view.state().detailsMode === 'heal' && document.querySelector('.skillHeadCell[data-key=maxdmg]').hidden"));
    m_rig->control().pump_for(200);
    shown = json::parse(evaluate(label, table));
    EXPECT_EQ(shown["cut"], json::array()) << shown;
    EXPECT_EQ(shown["last"], "dmgpct");
    EXPECT_EQ(shown["sideways"], false) << shown;
    EXPECT_GT(shown["name"].get<double>(), shown["widest"].get<double>()) << shown;
}

TEST_F(DetailsViewPage, the_meter_opens_the_panel_in_place_when_the_window_cannot_be_reached)
{
    // Has to be set before the click, since this failure is what sends the meter to its own panel.
    m_rig->core().fail("request_details_view", "could not make the window");
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && window._dpsApp.details.detailsUI && document.readyState === 'complete'"));
    evaluate("main", "window._dpsApp.hoverCard.onRowClick({ id: '101', name: 'Lumen', job: 'Gladiator', isIdentifying: false }); return true;");
    ASSERT_TRUE(m_rig->wait_for("main", std::string(UI) + ".isOpen() && document.querySelector('.detailsPanel').classList.contains('open')"));
    // The click passes the id as the string '101' and the state holds the number 101; the unquoted
    // "101" in the next check shows the same for the hover card.
    EXPECT_EQ(state("main")["pinned"], 101);
    EXPECT_EQ(evaluate("main", "return window._dpsApp.hoverCard.pinnedRowId;"), "101");
    // The meter's reset closes the panel and the pin.
    evaluate("main", "window._dpsApp.hoverCard.closeDetailsPanel(); return true;");
    // Read straight after the call without a wait, so closing has to take effect within
    // closeDetailsPanel itself.
    EXPECT_EQ(state("main")["open"], false);
    EXPECT_EQ(evaluate("main", "return window._dpsApp.hoverCard.pinnedRowId;"), "null");
}

TEST_F(DetailsViewPage, the_panel_fills_the_window_and_ends_inside_it)
{
    // The meter's own 380 px width and the page's content height must not reach a tool window:
    // the panel takes the window's width and ends inside it, with the timeline on screen.
    ASSERT_TRUE(m_rig->open_tool("details"));
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + " && " + UI + ".isOpen() && document.querySelector('.detailsModeBtn')"));
    auto const box = json::parse(evaluate("details", "const r = document.querySelector('.detailsPanel').getBoundingClientRect(); "
                                                     "const t = document.querySelector('.detailsTimeline').getBoundingClientRect(); "
                                                     "return { width: r.width, bottom: r.bottom, timelineTop: t.top, innerWidth, innerHeight, "
                                                     "page: document.scrollingElement.scrollHeight };"));
    // Guards the next check: in a window of 380 px or less, a panel stuck at the meter's width
    // could pass as filling it.
    EXPECT_GT(box["innerWidth"].get<double>(), 380.0);
    EXPECT_NEAR(box["width"].get<double>(), box["innerWidth"].get<double>(), 1.0) << box.dump();
    EXPECT_LE(box["bottom"].get<double>(), box["innerHeight"].get<double>() + 1.0) << box.dump();
    EXPECT_LT(box["timelineTop"].get<double>(), box["innerHeight"].get<double>()) << box.dump();
    // A page taller than the window would scroll, even with the panel itself in place.
    EXPECT_LE(box["page"].get<double>(), box["innerHeight"].get<double>() + 1.0) << box.dump();
}

TEST_F(DetailsViewPage, the_mode_switch_and_the_dividers_keys_are_kept)
{
    ASSERT_TRUE(m_rig->open_tool("details"));
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + " && " + UI + ".isOpen() && document.querySelector('.detailsModeBtn')"));
    evaluate("details", "document.querySelector('.detailsModeBtn[data-mode=heal]').click(); return true;");
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + ".view.state().detailsMode === 'heal'"));
    // The inner quotes are there because evaluate returns JSON text and the attribute is a string.
    EXPECT_EQ(evaluate("details", "return document.querySelector('.detailsModeBtn[data-mode=heal]').getAttribute('aria-pressed');"), "\"true\"");

    // The keys move the dividers and store at once, in the settings and in page storage.
    evaluate("details", "const key = (selector, name) => document.querySelector(selector).dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })); "
                        "key('.detailsSplitDivider', 'ArrowUp'); key('.detailsSidebarDivider', 'ArrowRight'); return true;");
    ASSERT_TRUE(m_rig->control().pump_until(
        [&] {
            std::size_t stored = 0;
            for (auto const& call : m_rig->core().calls()) {
                // The default "" keeps calls without a key from throwing. The count must be
                // exactly 2, one store per divider; a key press that stored twice would make the
                // wait run out.
                if (call.name == "update_settings" && (call.args.value("key", "") == "dpsMeter.detailsSplit" || call.args.value("key", "") == "dpsMeter.detailsSidebarWidth"))
                    ++stored;
            }
            return stored == 2;
        },
        10000));
    EXPECT_EQ(json::parse(evaluate("details", "return localStorage.getItem('dpsMeter.detailsSplit');")), "0.48");
    // A custom property can come back with leading white space, hence the trim.
    EXPECT_EQ(json::parse(evaluate("details", "return getComputedStyle(document.querySelector('.detailsBody')).getPropertyValue('--details-split').trim();")), "0.48");
    // Opening again returns to damage and applies what was stored.
    evaluate("details", std::string(UI) + ".open(null, { force: true, defaultTargetAll: true }); return true;");
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + ".view.state().detailsMode === 'dmg'"));
    // Reads the element's own style and not the computed one, so a default from a style sheet
    // could not satisfy the check.
    EXPECT_EQ(json::parse(evaluate("details", "return document.querySelector('.detailsBody').style.getPropertyValue('--details-split');")), "0.48");
}

TEST_F(DetailsViewPage, the_live_window_shows_where_it_was_placed_and_closes_for_good)
{
    // Closing is not among the start-up answers, so this test supplies the answer itself.
    m_rig->core().reply("close_details_window", nullptr);
    ASSERT_TRUE(m_rig->open_tool("details"));
    ASSERT_TRUE(m_rig->wait_for("details", std::string(UI) + " && " + UI + ".isOpen()"));
    // The placement event is sent only once the page has reported ready, so that it does not
    // arrive while the window is still loading.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("details", "details_window_ready") == 1; }, 10000));
    m_rig->send_event("details", "details-placed", { { "number", 2 }, { "isPrimary", true }, { "width", 1920 }, { "height", 1080 } });
    ASSERT_TRUE(m_rig->wait_for("details", "document.querySelector('.detailsMonitorBadge.isShown')"));
    EXPECT_EQ(json::parse(evaluate("details", "return [...document.querySelectorAll('.detailsMonitorBadge span')].map((part) => part.textContent);")),
        json({ "2", "Monitor 2 · 1920×1080 · primary" }));

    evaluate("details", "document.querySelector('.detailsWindowClose').click(); return true;");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return count("details", "close_details_window") == 1; }, 10000));
    // The search runs without further pumping, so the setting must have reached the core by the
    // time the close call was seen. The arguments are compared whole: an extra field would fail
    // too.
    bool stored = false;
    for (auto const& call : m_rig->core().calls()) {
        if (call.name == "update_settings" && call.args == json({ { "key", "dpsMeter.detailsMonitor" }, { "value", "off" } }))
            stored = true;
    }
    EXPECT_TRUE(stored);
}

// The CPU time in ms that the main threads of this process's web processes have used so far
// (the page's own thread is the web process's first thread).
double web_process_main_thread_ms()
{
    double ticks = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Process directories in /proc are named by number; everything else there is passed over.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A main thread has the same id as its process, so task/<pid> holds its figures without
        // those of the other threads. If the process ends before the file is opened, the text is
        // empty and the entry is skipped below.
        std::ifstream file(entry.path() / "task" / name / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name stands in parentheses and may itself contain spaces or parentheses, so the
        // fields are counted from the last closing one.
        auto close = stat.rfind(')');
        // Linux keeps 15 characters of a process name, which is why the last letter of
        // WebKitWebProcess is missing here.
        if (close == std::string::npos || stat.find("WebKitWebProces") == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::vector<std::string> values { std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>() };
        // After the name: state, ppid, ... utime and stime are the 12th and 13th.
        if (values.size() < 13 || std::stoll(values[1]) != ::getpid())
            continue;
        ticks += std::stod(values[11]) + std::stod(values[12]);
    }
    // Converts clock ticks to milliseconds: at 100 ticks per second, 250 ticks are 2500 ms. The
    // sum runs from the start of each process, so a caller takes the difference of two readings.
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A stated measurement, not a check: with KY_MEASURE set, the CPU time the details window's
// page thread spends per 2 s refresh of a one-hour 24-player fight ("live"), beside the same
// window over a three-player fight ("small") and a fight window showing nothing ("idle"). CPU
// time, not wall time, so other work on the machine does not count. "saved" shows the same hour
// as a saved fight, which never refreshes: what the window costs while it only stays on screen.
TEST_F(DetailsViewPage, measure_the_live_refresh_of_an_hour_long_fight)
{
    char const* asked = std::getenv("KY_MEASURE");
    if (asked == nullptr)
        GTEST_SKIP() << "a measurement: run with KY_MEASURE=live, saved, small or idle";
    std::string const mode = asked;
    // Replaces the small answers from SetUp before the window opens. The mode "small" has no
    // branch because it measures those very answers.
    if (mode == "live") {
        auto fight = hour_long_fight();
        m_rig->core().reply("get_details_context", fight["context"]);
        m_rig->core().reply("get_skill_details", fight["details"]);
    }
    if (mode == "saved") {
        auto fight = hour_long_fight();
        json record = { { "id", "measure" }, { "targetId", 900 }, { "bossName", "Orc" }, { "startTimeMs", 1700000000000 }, { "durationMs", 3600000 }, { "totalDamage", 24 * 7200 * 1000 },
            { "details", fight["details"] }, { "actors", fight["context"]["actors"] }, { "dungeonId", 0 }, { "mobCode", 0 } };
        m_rig->core().reply("take_pending_details_request", { { "kind", "fight" }, { "fightId", "measure" }, { "seq", 1 } });
        m_rig->core().reply("load_fight", record);
    }
    // A label with a suffix opens a fight window. For "idle" the parked request stays null, so
    // that window has no fight to show.
    std::string const label = mode == "idle" || mode == "saved" ? "details-measure" : "details";
    ASSERT_TRUE(m_rig->open_tool(label));
    if (mode == "saved")
        ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + " && " + UI + ".view.state().lastDetails !== null", 30000));
    else if (mode == "idle")
        ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + " !== undefined && document.readyState === 'complete'", 30000));
    else
        ASSERT_TRUE(m_rig->wait_for(label, std::string(UI) + " && " + UI + ".view.state().detailsContext !== null && " + UI + ".view.state().lastDetails !== null", 30000));
    // Two seconds to settle keep the cost of loading and first drawing out of the measured span.
    m_rig->control().pump_for(2000);
    auto requests_before = count(label, "get_skill_details");
    auto cpu_before = web_process_main_thread_ms();
    m_rig->control().pump_for(20000);
    auto cpu = web_process_main_thread_ms() - cpu_before;
    auto requests = count(label, "get_skill_details") - requests_before;
    // The 20 s span holds ten refreshes of 2 s, hence the division by 10: 1500 ms of CPU time
    // gives 150 ms per refresh.
    std::printf("%s: %.0f ms of page-thread CPU over 20 s (%zu figure requests): %.0f ms per 2 s refresh\n", mode.c_str(), cpu, requests, cpu / 10.0);
    // Times single drawing steps inside the page, rounded to whole milliseconds. These are wall
    // times from performance.now, so unlike the figure above they do rise when the machine is
    // busy.
    if (mode == "live")
        std::printf("one drawing of the fight, in ms: %s\n", evaluate(label, R"JS(
            const ui = window._dpsApp.details.detailsUI;
            const s = ui.view.state();
            const timeline = ui.view.timeline();
            const table = ui.view.skillTable();
            const time = (fn) => { const t0 = performance.now(); fn(); return Math.round(performance.now() - t0); };
            const text = JSON.stringify({ battleTime: 3600000, skills: s.lastDetails.skills.map((row) => ({ actorId: row.actorId, code: Number(row.code), dmg: row.dmg, time: row.time, job: row.job, hitTimestamps: row.hitTimestamps })) });
            return {
                figures: time(() => window.core.detailsFigures(text, {})),
                all: time(() => ui.render(s.lastDetails, s.lastRow)),
                chart: time(() => timeline.drawChart()),
                casts: time(() => timeline.drawCasts()),
                skills: time(() => table.draw(s.lastDetails, {})),
            };
        )JS")
                                                                 .c_str());
}

}
}
