// The Battle History view in the real engine, against the fixture core: the history window lists
// the saved fights, filters them and opens a picked one in its own fight window; its sections,
// personal-best badge, row actions and bests tab; and the list inside the meter when the history
// and fight windows cannot be asked for.
#include "support/fight_record_json.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

constexpr char const* KILL_ID = "auto_900_1700000000000";
constexpr char const* OPEN_WORLD_ID = "auto_901_1700000600000";

void answer_history_start_up(FixtureCore& core)
{
    answer_page_start_up(core);
    core.reply("log_from_ui", nullptr);
    core.reply("tool_window_ready", true);
    core.reply("update_settings", nullptr);
}

json summary(std::string const& id, std::string const& boss, std::int64_t start, int dungeon_id, std::string const& outcome)
{
    return { { "id", id }, { "bossName", boss }, { "targetId", 900 }, { "startTimeMs", start }, { "durationMs", 60000 }, { "totalDamage", 6000000 }, { "worldBossObservedDamage", 0 },
        { "jobs", { "검성", "치유성" } }, { "jobIds", { 1, 2 } }, { "isTrain", false }, { "isLive", false }, { "appVersion", "1.0.0" }, { "mobCode", 0 }, { "dungeonId", dungeon_id },
        { "memberJobs", { "검성", "치유성" } }, { "myName", "Lumen" }, { "myJob", "검성" }, { "myServer", 1 }, { "myDamage", 1500000 }, { "myCertain", true }, { "outcome", outcome },
        { "finalBoss", dungeon_id != 0 }, { "raid", false }, { "dungeonTier", 0 } };
}

// A dungeon kill whose boss name is markup, and an older open-world fight of a ranger alone.
json two_fights()
{
    auto open_world = summary(OPEN_WORLD_ID, "Wanderer", 1699990000000, 0, "unconfirmed");
    open_world["jobs"] = { "궁성" };
    open_world["memberJobs"] = { "궁성" };
    return json::array({ summary(KILL_ID, "<b>Flame</b> Lord", 1700000000000, 1002, "kill"), open_world });
}

json bests()
{
    json slot = { { "value", 60000 }, { "fightId", "pruned_fight" }, { "atMs", 1690000000000 }, { "job", "검성" }, { "confirmed", true } };
    json dps = { { "value", 25000 }, { "fightId", KILL_ID }, { "atMs", 1700000000000 }, { "job", "검성" }, { "confirmed", true } };
    return json::array({ { { "character", "Lumen" }, { "server", 1 }, { "dungeonId", 1002 }, { "mobCode", 0 }, { "bossName", "<b>Flame</b> Lord" }, { "finalBoss", true }, { "raid", false }, { "dungeonTier", 0 },
        { "fastest", slot }, { "myDps", dps }, { "partyDps", dps }, { "archived", { { "kills", 2 }, { "wipes", 1 }, { "unconfirmed", 0 } } } } });
}

json saved_record()
{
    return json::parse(FightRecordJson(KILL_ID, "<b>Flame</b> Lord", 900).start(1700000000000).duration(60000).total_damage(6000000).dungeon(1002).text());
}

class HistoryPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        answer_history_start_up(m_rig->core());
        m_rig->core().reply("get_fight_history", two_fights());
        m_rig->core().reply("get_personal_bests", bests());
    }

    std::string evaluate(std::string const& label, std::string const& body)
    {
        auto value = m_rig->evaluate(label, body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    void click(std::string const& label, std::string const& selector) { evaluate(label, "document.querySelector(" + json(selector).dump() + ").click(); return true;"); }

    // The titles of the rows drawn, in their order.
    json row_titles(std::string const& label)
    {
        return json::parse(evaluate(label, "return Array.from(document.querySelectorAll('.historyList .historyRow')).filter((row) => row.offsetParent !== null).map((row) => row.querySelector('.historyRowTitle').textContent);"));
    }

    std::vector<FixtureCore::Call> calls(std::string const& name) const
    {
        std::vector<FixtureCore::Call> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.name == name)
                found.push_back(call);
        }
        return found;
    }

    void open_history_window()
    {
        ASSERT_TRUE(m_rig->open_tool("history"));
        ASSERT_TRUE(m_rig->wait_for("history", "window._dpsApp && window._dpsApp.historyUI && window._dpsApp.historyUI.isOpen()"));
    }
};

TEST_F(HistoryPage, the_history_window_lists_the_saved_fights_filters_them_and_opens_one_in_its_fight_window)
{
    m_rig->core().reply("load_fight", saved_record());
    m_rig->core().reply("request_details_view", nullptr);
    // The list opens before the saved fights and the bests have come: empty, all characters shown.
    m_rig->core().hold("get_fight_history");
    m_rig->core().hold("get_personal_bests");
    open_history_window();
    click("history", ".historyViewBtn[data-view='list']");
    ASSERT_TRUE(m_rig->wait_for("history", "!document.querySelector('.historyEmpty').hidden"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyEmpty').textContent;"), "\"No boss fights recorded yet.\"");
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyCharacter').value;"), "\"\"");
    m_rig->core().reply("get_fight_history", two_fights());
    while (m_rig->core().held("get_fight_history") > 0)
        m_rig->core().release("get_fight_history", two_fights());
    m_rig->core().reply("get_personal_bests", bests());
    while (m_rig->core().held("get_personal_bests") > 0)
        m_rig->core().release("get_personal_bests", bests());

    // Both fights, newest first, once the saved fights have come, and the player's latest
    // character chosen; the boss's markup stays text.
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 2"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyCharacter').value;"), "\"Lumen|1\"");
    EXPECT_EQ(row_titles("history"), json({ "<b>Flame</b> Lord", "Wanderer" }));
    EXPECT_EQ(evaluate("history", "return document.querySelectorAll('.historyList b').length;"), "0");
    // The dungeon kill reads Party and holds a personal best; the open-world fight reads All players.
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelector('.historyRow[data-id=\"" + std::string(KILL_ID) + "\"] .historyBadge-pb') !== null"));
    EXPECT_EQ(evaluate("history", std::string("return Array.from(document.querySelectorAll('.historyRow[data-id=\"") + KILL_ID + "\"] .historyFigure')).map((f) => f.textContent).slice(1);"),
        json({ "01:00", "Party 100.0k", "You 25.0k 25%" }).dump());
    EXPECT_EQ(evaluate("history", std::string("return document.querySelector('.historyRow[data-id=\"") + OPEN_WORLD_ID + "\"] .historyFigure:nth-child(3)').textContent;"), "\"All players 100.0k\"");

    // Kills only leaves the dungeon kill; the search finds the open-world fight by its title.
    evaluate("history", "const box = document.querySelector('.historyKillsOnly'); box.checked = true; box.dispatchEvent(new Event('change')); return true;");
    EXPECT_EQ(row_titles("history"), json({ "<b>Flame</b> Lord" }));
    evaluate("history", "const box = document.querySelector('.historyKillsOnly'); box.checked = false; box.dispatchEvent(new Event('change')); return true;");
    evaluate("history", "const field = document.querySelector('.historySearch'); field.value = 'OPEN WORLD'; field.dispatchEvent(new Event('input')); return true;");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 1"));
    EXPECT_EQ(row_titles("history"), json({ "Wanderer" }));
    evaluate("history", "const field = document.querySelector('.historySearch'); field.value = ''; field.dispatchEvent(new Event('input')); return true;");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 2"));

    // The class drop-down lists the classes by their names, shows the chosen one and closes.
    click("history", ".historyClassButton");
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyClassDropdown').classList.contains('isOpen');"), "true");
    EXPECT_EQ(evaluate("history", "return Array.from(document.querySelectorAll('.historyClassEntry')).map((e) => e.textContent);"), json({ "Player class...", "Cleric", "Gladiator", "Ranger" }).dump());
    click("history", ".historyClassEntry[data-job='궁성']");
    EXPECT_EQ(row_titles("history"), json({ "Wanderer" }));
    EXPECT_EQ(evaluate("history", "return [document.querySelector('.historyClassDropdown').classList.contains('isOpen'), document.querySelector('.historyClassButton').textContent];"), json({ false, "Ranger" }).dump());
    click("history", ".historyClassButton");
    click("history", ".historyTitle");
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyClassDropdown').classList.contains('isOpen');"), "false");
    click("history", ".historyClassButton");
    click("history", ".historyClassEntry[data-job='']");
    EXPECT_EQ(row_titles("history").size(), 2u);

    // A picked fight is loaded and asked for in a fight window of its own; the list stays.
    click("history", std::string(".historyRow[data-id='") + KILL_ID + "']");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls("request_details_view").empty(); }, 10000));
    ASSERT_FALSE(calls("load_fight").empty());
    EXPECT_EQ(calls("load_fight").back().args, json({ { "id", KILL_ID } }));
    EXPECT_EQ(calls("request_details_view").back().args, json({ { "payload", { { "kind", "fight" }, { "fightId", KILL_ID } } } }));
    EXPECT_EQ(calls("request_details_view").back().label, "history");
    EXPECT_EQ(evaluate("history", "return window._dpsApp.historyUI.isOpen();"), "true");
}

TEST_F(HistoryPage, sections_row_actions_and_the_bests_tab)
{
    m_rig->core().reply("delete_fight", nullptr);
    m_rig->core().fail("load_fight", "Read error: No such file or directory");
    open_history_window();
    click("history", ".historyViewBtn[data-view='dungeon']");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historySectionHeader').length === 2 && document.querySelector('.historyBadge-pb') === null"));

    // Sections start closed; "Expand all" opens both, the open world without a best time.
    EXPECT_EQ(row_titles("history"), json::array());
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyExpandAll').textContent;"), "\"Expand all\"");
    click("history", ".historyExpandAll");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 2"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyExpandAll').textContent;"), "\"Collapse all\"");
    auto summaries = json::parse(evaluate("history", "return Array.from(document.querySelectorAll('.historySectionHeader .historySectionSummary')).map((s) => s.textContent);"));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_NE(summaries[0].get<std::string>().find("Best 01:00"), std::string::npos) << summaries;
    EXPECT_EQ(summaries[1].get<std::string>().find("Best"), std::string::npos) << summaries;

    // The preview's refusal shows as an error note, and the button works again.
    click("history", std::string(".historyRow[data-id='") + KILL_ID + "'] .historyPreviewBtn");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelector('.historyNote.isError') && !document.querySelector('.historyPreviewBtn').disabled"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyNote').textContent;"), "\"preview_share is not built yet\"");

    // A written preview shows its figures and has its folder opened by the core, which alone knows where it is.
    m_rig->core().reply("preview_share",
        { { "outDir", "/data/share-preview" }, { "slicePath", "/data/share-preview/" + std::string(KILL_ID) + ".kyes" },
            { "envelopePath", "/data/share-preview/" + std::string(KILL_ID) + ".upload.json" }, { "sliceBytes", 20480 }, { "sliceCompressedBytes", 5120 },
            { "envelopeBytes", 900 }, { "packetsSeen", 40 }, { "packetsKept", 12 }, { "bytesSeen", 4000 }, { "bytesKept", 1200 }, { "namesBlinded", 3 },
            { "participants", 2 }, { "sources", { "/data/packets_20251009_100000.txt" } } });
    m_rig->core().reply("open_share_preview", nullptr);
    click("history", std::string(".historyRow[data-id='") + KILL_ID + "'] .historyPreviewBtn");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls("open_share_preview").empty(); }, 10000));
    EXPECT_EQ(calls("open_share_preview").front().args, json::object());
    EXPECT_EQ(calls("preview_share").back().args, json({ { "fightId", KILL_ID } }));
    ASSERT_TRUE(m_rig->wait_for("history", "!document.querySelector('.historyNote.isError')"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyNote').textContent;"),
        json("Wrote 20 KB (5 KB compressed \u2014 what an upload would send). Kept 12 of 40 packets, blinded 3 names. Nothing was uploaded. Saved to /data/share-preview").dump());
    EXPECT_TRUE(calls("open_url").empty());

    // Delete buttons show only in delete mode; a delete takes the row away at once.
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyDeleteBtn').offsetParent === null;"), "true");
    click("history", ".historyDeleteToggle");
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyDeleteBtn').offsetParent !== null;"), "true");
    click("history", std::string(".historyRow[data-id='") + OPEN_WORLD_ID + "'] .historyDeleteBtn");
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls("delete_fight").empty(); }, 10000));
    EXPECT_EQ(calls("delete_fight").front().args, json({ { "id", OPEN_WORLD_ID } }));
    EXPECT_TRUE(calls("load_fight").empty());
    EXPECT_EQ(evaluate("history", "return document.querySelectorAll('.historySectionHeader').length;"), "1");

    // The bests tab: one dungeon, its fastest kill's fight pruned: a click says so.
    click("history", ".historyTab[data-tab='bests']");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyBestSection').length === 1"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyFiltersMore').offsetParent === null;"), "true");
    click("history", ".historyBestSection .historySectionHeader");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyBestRow').length === 1"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyBestCounts').textContent;"), "\"3 kills · 1 wipe\"");
    click("history", ".historyBestRow .historyBestCell");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelector('.historyNote').textContent === 'That fight is no longer saved; its best is kept.'"));
    EXPECT_EQ(calls("load_fight").back().args, json({ { "id", "pruned_fight" } }));
}

TEST_F(HistoryPage, a_live_badge_goes_sixty_seconds_after_the_fights_last_activity_while_the_list_stays)
{
    open_history_window();
    click("history", ".historyViewBtn[data-view='list']");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 2"));

    // A fight saved while it ran, last active 55 s ago by the page's clock.
    auto const page_now = json::parse(evaluate("history", "return Date.now();")).get<std::int64_t>();
    auto live = summary("auto_902_live", "Runner", page_now - 115000, 1002, "unconfirmed");
    live["isLive"] = true;
    m_rig->core().reply("get_fight_history", json::array({ live }));
    evaluate("history", "await window.hostBridge.refreshFightHistory(); window._dpsApp.historyUI.open(); return true;");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 1"));
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyBadge-live') !== null && document.querySelector('.historyPreviewBtn') === null;"), "true");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelector('.historyBadge-live') === null", 15000));
    EXPECT_EQ(row_titles("history"), json({ "Runner" }));
}

TEST_F(HistoryPage, the_window_draws_no_meter_part_and_its_class_list_follows_the_other_filters)
{
    m_rig->core().reply("close_tool_window", nullptr);
    open_history_window();
    click("history", ".historyViewBtn[data-view='list']");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 2"));
    // None of the meter's header, rows or footer: their buttons would do nothing here.
    EXPECT_EQ(json::parse(evaluate("history", DRAWN_METER_PARTS)), json::array());
    // The class drop-down's label stays whole, on one line.
    EXPECT_EQ(json::parse(evaluate("history", "const button = document.querySelector('.historyClassButton'); const name = button.querySelector('.historyClassName');"
                                              "return [name.textContent, name.getClientRects().length, button.scrollWidth <= button.clientWidth, name.scrollWidth <= name.clientWidth];")),
        json({ "Player class...", 1, true, true }));

    // Kills only leaves the dungeon kill: the ranger of the open-world fight is no longer offered.
    evaluate("history", "const box = document.querySelector('.historyKillsOnly'); box.checked = true; box.dispatchEvent(new Event('change')); return true;");
    ASSERT_TRUE(m_rig->wait_for("history", "document.querySelectorAll('.historyList .historyRow').length === 1"));
    click("history", ".historyClassButton");
    EXPECT_EQ(evaluate("history", "return Array.from(document.querySelectorAll('.historyClassEntry')).map((e) => e.textContent);"), json({ "Player class...", "Cleric", "Gladiator" }).dump());

    // Escape closes the open list and leaves the window; the next Escape closes the window.
    auto escape = [&] { evaluate("history", "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); return true;"); };
    escape();
    EXPECT_EQ(evaluate("history", "return document.querySelector('.historyClassDropdown').classList.contains('isOpen');"), "false");
    m_rig->control().pump_for(200);
    EXPECT_TRUE(calls("close_tool_window").empty());
    escape();
    EXPECT_TRUE(m_rig->control().pump_until([&] { return !calls("close_tool_window").empty(); }, 5000));
}

TEST_F(HistoryPage, the_window_builds_no_meter_section_and_draws_no_meter_header)
{
    open_history_window();
    // The page application holds the Details view's parts and the Settings sections, and none of
    // the meter's: no row list, header, menus, readings, hover card or lock.
    EXPECT_EQ(json::parse(evaluate("history", "const app = window._dpsApp; return ['rows', 'header', 'menus', 'readings', 'hoverCard', 'lock'].filter((name) => app[name] !== null);")), json::array());
    EXPECT_EQ(json::parse(evaluate("history", "const app = window._dpsApp; return ['details', 'rowActions', 'settings', 'connection'].filter((name) => !app[name] || app[name].app !== app);")), json::array());
    // Nothing of the header is drawn, a named operation of the header does nothing here, and no
    // update step repeats.
    EXPECT_EQ(json::parse(evaluate("history", DRAWN_METER_PARTS)), json::array());
    EXPECT_EQ(evaluate("history", "return document.querySelectorAll('.header, .bossName, .battleTime').length;"), "0");
    EXPECT_EQ(evaluate("history", "return window._dpsApp.refreshBossLabel() === undefined && !window._dpsApp.updateTimer;"), "true");
}

TEST_F(HistoryPage, the_meter_shows_the_list_and_a_picked_fight_in_place_when_the_windows_cannot_be_asked)
{
    m_rig->core().reply("load_fight", saved_record());
    m_rig->core().fail("request_details_view", "the window cannot be made");
    ASSERT_TRUE(m_rig->open_main());
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp && window._dpsApp.historyUI && document.querySelector('.historyBtn')"));
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !calls("get_fight_history").empty(); }, 10000));

    click("main", ".historyBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.historyUI.isOpen()"));
    click("main", ".historyViewBtn[data-view='list']");
    ASSERT_TRUE(m_rig->wait_for("main", "document.querySelectorAll('.historyList .historyRow').length === 2"));

    click("main", std::string(".historyRow[data-id='") + KILL_ID + "']");
    ASSERT_TRUE(m_rig->wait_for("main", std::string("document.querySelector('.detailsPanel').classList.contains('open') && window._dpsApp.details.detailsUI.view.state().historyRecord && window._dpsApp.details.detailsUI.view.state().historyRecord.id === '") + KILL_ID + "'"));
    EXPECT_EQ(calls("request_details_view").back().args, json({ { "payload", { { "kind", "fight" }, { "fightId", KILL_ID } } } }));
    EXPECT_EQ(evaluate("main", "return window._dpsApp.historyUI.isOpen();"), "false");

    // Its close mark closes the list inside the meter.
    click("main", ".historyBtn");
    ASSERT_TRUE(m_rig->wait_for("main", "window._dpsApp.historyUI.isOpen()"));
    click("main", ".historyClose");
    EXPECT_EQ(evaluate("main", "return window._dpsApp.historyUI.isOpen();"), "false");
}

}
}
