// The details view's skill table in the real engine, drawn in the details window with a
// stand-in view: folded over-time rows and their expansion, names as text,
// header sorting, reused row elements, heal mode's columns and the column switches.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

// The table on a stand-in view, and a reader of what it shows. Figures come in as the
// controller hands them over; the view records what the table asks of it.
char const* const INSTALL_TABLE = R"JS(
    // A container of the test's own, so that the view's controller, when the page has one,
    // keeps its own table.
    const root = document.createElement('div');
    root.style.cssText = 'position: fixed; left: 0; top: 0; width: 720px; height: 400px; z-index: 1000; font-size: 16px;';
    document.body.append(root);
    const rig = { root, mode: 'dmg', settings: {}, written: [], draws: [], windows: null };
    const view = {
        state: () => ({ detailsMode: rig.mode, selectedAttackerIds: null }),
        text: (key, fallback, vars) => String(fallback).replace(/\{(\w+)\}/g, (all, name) => (vars && name in vars ? String(vars[name]) : all)),
        skillName: () => '',
        actorClass: () => '',
        classColour: (name) => (name === 'Gladiator' ? '#4FD1C5' : ''),
        setting: (key) => (key in rig.settings ? rig.settings[key] : null),
        writeSetting: (key, value) => rig.written.push([key, value]),
        requestDraw: (section) => rig.draws.push(section),
        staggerWindows: () => rig.windows,
    };
    rig.table = window.ky.details.createDetailsUI.skills.createSkillTable(root, view);
    rig.read = () => {
        const visible = (element) => !element.hidden && element.offsetParent !== null;
        const rows = [...root.querySelectorAll('.skillRow')];
        return {
            elements: rows.length,
            head: [...root.querySelectorAll('.skillHeadCell')].filter(visible).map((cell) => cell.textContent),
            // Every shown cell of a row sits on its one grid line.
            laidOut: rows.filter(visible).every((row) => new Set([...row.querySelectorAll('.skillCell')].filter(visible).map((cell) => Math.round(cell.offsetTop + cell.offsetHeight / 2))).size === 1),
            rows: rows.filter(visible).map((row) => {
                const cells = {};
                for (const cell of row.querySelectorAll('.skillCell')) if (visible(cell) && cell.dataset.key !== 'name') cells[cell.dataset.key] = cell.textContent;
                const name = row.querySelector('.skillName');
                return { name: name.textContent, colour: name.style.color, dot: row.classList.contains('isDotPart'), open: row.classList.contains('isOpen'), foldable: row.classList.contains('isFoldable'), cells };
            }),
            more: root.querySelector('.skillMore').hidden ? '' : root.querySelector('.skillMore').textContent,
            stray: root.querySelectorAll('.skillName *').length,
        };
    };
    window.tableRig = rig;
    return true;
)JS";

// A row with every field present and the counters at zero, so a test names just the figures it is
// about. The over-time flag follows from the code: "12240007-dot" gives isDot true, "12240007"
// gives false. `hits` lands in `time`, the field behind the Casts column.
json skill_row(std::string const& code, std::string const& name, int hits, int damage, json extra = json::object())
{
    json row = { { "code", code }, { "name", name }, { "time", hits }, { "dmg", damage }, { "crit", 0 }, { "parry", 0 }, { "back", 0 }, { "frontal", 0 }, { "perfect", 0 }, { "double", 0 }, { "shieldBlock", 0 }, { "perfectBlock", 0 },
        { "ironWall", 0 }, { "regeneration", 0 }, { "miss", 0 }, { "resist", 0 }, { "regen", 0 }, { "multiHitCount", 0 }, { "multiHitDamage", 0 }, { "multiHitHits", 0 }, { "minDmg", 0 }, { "maxDmg", 0 }, { "job", "" },
        { "actorId", 7 }, { "isDot", code.ends_with("-dot") }, { "hitTimestamps", json::array() }, { "specs", nullptr } };
    // Merged last, so a key in `extra` replaces the default of the same name, as crit 2 replaces
    // crit 0.
    row.update(extra);
    return row;
}

// The direct and over-time damage adds up to totalDmg (400 + 300 + 200 + 100 = 1000), so a row's
// share can be read off its damage: 700 is 70.0%. Changing one figure means changing the total and
// the expected cells with it.
json figures()
{
    json skills = json::array();
    skills.push_back(skill_row("12240007", "Venom Strike", 4, 400, { { "crit", 2 }, { "job", "Gladiator" }, { "minDmg", 80 }, { "maxDmg", 120 } }));
    // Shares the code before "-dot" with the row above. Its minimum of 40 is lower than the direct
    // row's 80, which shows whether the folded row really takes its extremes from both.
    skills.push_back(skill_row("12240007-dot", "Venom Strike - DOT", 6, 300, { { "minDmg", 40 }, { "maxDmg", 60 } }));
    // Were this name set as markup, the image would fail to load and its handler would set
    // window.__ran.
    skills.push_back(skill_row("11020000", "<img src=x onerror=\"window.__ran=1\">", 2, 200, { { "crit", 2 } }));
    skills.push_back(skill_row("30012120", "Theo: Fury", 1, 100));
    json heals = json::array();
    // Healing comes to 90, far from totalDmg, so a heal share worked out against the wrong total
    // would show.
    heals.push_back(skill_row("17010000", "Mend", 3, 90));
    return { { "totalDmg", 1000 }, { "skills", skills }, { "healSkills", heals } };
}

class SkillTablePage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        // A failed ASSERT in the base SetUp leaves that function only. Without this check the code
        // below would go on to use a rig that may not have been set up.
        if (HasFatalFailure())
            return;
        auto& core = m_rig->core();
        // The answers are in place before the window opens, because the page may ask for them
        // while it loads.
        core.reply("build_features", { { "online", false }, { "updater", true }, { "parse", true }, { "meterAnchor", true }, { "meterAnchorDefault", "top" } });
        core.reply("get_settings", json::object());
        core.reply("log_from_ui", nullptr);
        core.reply("read_cached_icon", nullptr);
        ASSERT_TRUE(m_rig->open_tool("details-sections"));
        // The installed script calls createDetailsUI straight away, so the page's own scripts must
        // have run first.
        ASSERT_TRUE(m_rig->wait_for("details-sections", "window.ky && window.ky.details && window.ky.details.createDetailsUI && window.skillIcons && document.readyState === 'complete'"));
        ASSERT_EQ(evaluate(INSTALL_TABLE), "true");
    }

    // Runs `body` in the details window as a function body, so it has to `return` what the test
    // wants, and hands the result back as JSON text: a returned true arrives as "true". A failed
    // evaluation is reported and gives an empty string.
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("details-sections", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "";
    }

    // Each draw passes the same figures, written into the script as JSON literals. What differs
    // between two draws therefore comes from the options, the mode or the state the table has
    // kept. Drawing and reading happen in one evaluation.
    json draw(json const& options = json::object())
    {
        return json::parse(evaluate("window.tableRig.table.draw(" + figures().dump() + ", " + options.dump() + "); return window.tableRig.read();"));
    }

    json read() { return json::parse(evaluate("return window.tableRig.read();")); }
};

TEST_F(SkillTablePage, over_time_rows_fold_and_open_with_a_click)
{
    auto shown = draw();
    // Four damage rows went in; the over-time one is folded into its direct row.
    ASSERT_EQ(shown["rows"].size(), 3u);
    EXPECT_TRUE(shown["laidOut"]);
    auto venom = shown["rows"][0];
    EXPECT_EQ(venom["name"], "Venom Strike");
    EXPECT_TRUE(venom["foldable"]);
    EXPECT_FALSE(venom["open"]);
    // Damage, D% and the extremes take the over-time row in; hits and rates stay the direct ones.
    EXPECT_EQ(venom["cells"]["dmg"], "700");
    // 400 direct plus 300 over time is 700 of 1000.
    EXPECT_EQ(venom["cells"]["dmgpct"], "70.0%");
    EXPECT_EQ(venom["cells"]["hit"], "4");
    // 2 crits in the 4 direct hits. With the 6 over-time hits counted in, it would be 20%.
    EXPECT_EQ(venom["cells"]["crit"], "50%");
    EXPECT_EQ(venom["cells"]["mindmg"], "40");
    // The average covers both kinds of hit: 700 damage over 4 + 6 hits.
    EXPECT_EQ(venom["cells"]["avgdmg"], "70");
    // Stagger is unknown without windows.
    EXPECT_EQ(venom["cells"]["stagger"], "-");
    EXPECT_EQ(venom["colour"], "rgb(79, 209, 197)");

    evaluate("window.tableRig.root.querySelector('.skillRow.isFoldable').click(); return true;");
    shown = read();
    ASSERT_EQ(shown["rows"].size(), 4u);
    EXPECT_TRUE(shown["laidOut"]);
    EXPECT_TRUE(shown["rows"][0]["open"]);
    // Once open, the direct row gives back the over-time part, so that the 300 isn't shown twice.
    EXPECT_EQ(shown["rows"][0]["cells"]["dmg"], "400");
    EXPECT_EQ(shown["rows"][1]["name"], "\u2022 Venom Strike - DOT");
    EXPECT_TRUE(shown["rows"][1]["dot"]);
    EXPECT_EQ(shown["rows"][1]["cells"]["hit"], "6");
    // 300 damage over 6 hits.
    EXPECT_EQ(shown["rows"][1]["cells"]["avgdmg"], "50");
    // An over-time row leaves stagger blank, unlike the "-" for an unknown value on the direct
    // row.
    EXPECT_EQ(shown["rows"][1]["cells"]["stagger"], "");

    // The opening is kept across draws, and a second click closes it.
    EXPECT_EQ(draw()["rows"].size(), 4u);
    evaluate("window.tableRig.root.querySelector('.skillRow.isFoldable').click(); return true;");
    EXPECT_EQ(read()["rows"].size(), 3u);
}

TEST_F(SkillTablePage, names_are_text_and_theostones_take_their_colour)
{
    auto shown = draw();
    EXPECT_EQ(shown["rows"][1]["name"], "<img src=x onerror=\"window.__ran=1\">");
    // Counts elements inside the name cells. Parsed markup would be caught here even before the
    // image had failed to load.
    EXPECT_EQ(shown["stray"], 0);
    EXPECT_EQ(evaluate("return window.__ran === undefined;"), "true");
    EXPECT_EQ(shown["rows"][2]["name"], "Theo: Fury");
    EXPECT_EQ(shown["rows"][2]["colour"], "rgb(233, 164, 58)");
}

TEST_F(SkillTablePage, headers_sort_and_rows_are_reused)
{
    auto shown = draw();
    // Counts hidden row elements too, which is what makes it fit for comparing reuse between
    // draws.
    int const elements = shown["elements"];
    // Crit: 100 % for the markup row, 50 % for Venom Strike, 0 % for the Theostone.
    evaluate("window.tableRig.root.querySelector('.skillHeadCell[data-key=\"crit\"]').click(); return true;");
    shown = read();
    // The first click sorts downwards, and 2 crits in 2 hits put the markup row on top. The rig's
    // requestDraw merely records the request, so the new order is the table's own work.
    EXPECT_EQ(shown["rows"][0]["cells"]["crit"], "100%");
    EXPECT_EQ(shown["rows"][2]["name"], "Theo: Fury");
    EXPECT_EQ(json::parse(evaluate("return window.tableRig.draws;")), json::parse(R"(["casts"])"));
    // Just one header is marked: sorting by crit took the mark from the damage column.
    EXPECT_EQ(json::parse(evaluate("return [...window.tableRig.root.querySelectorAll('.skillHeadCell.isSorted')].map((cell) => [cell.dataset.key, cell.dataset.dir]);")), json::parse(R"([["crit","desc"]])"));
    evaluate("window.tableRig.root.querySelector('.skillHeadCell[data-key=\"crit\"]').click(); return true;");
    // The second click on the same header turns the order round, so the row with 0% leads.
    EXPECT_EQ(read()["rows"][0]["name"], "Theo: Fury");

    // A replay's limit hides rows without removing them, and says how many more there are.
    shown = draw({ { "limit", 1 } });
    EXPECT_EQ(shown["rows"].size(), 1u);
    // Three rows could be shown and one is, which leaves two. The folded over-time row isn't
    // counted.
    EXPECT_EQ(shown["more"], "+2 more, shown when paused");
    EXPECT_EQ(shown["elements"], elements);
    EXPECT_EQ(draw()["elements"], elements);
}

TEST_F(SkillTablePage, heal_mode_and_the_column_switches)
{
    // rig.settings is empty, so the view answers null for each setting and the table falls back to
    // its first-run columns.
    auto shown = draw();
    // A first run hides the rarely wanted columns.
    EXPECT_EQ(shown["head"], json::parse(R"(["Skill","Casts","Dmg \u25bc","D%","MH%","MHD","Crit","Par","Per","Dbl","Back","Front","Stg","Min","Avg","Max"])"));

    evaluate("window.tableRig.table.columnSwitches().find((s) => s.key === 'miss').set(true); window.tableRig.table.columnSwitches().find((s) => s.key === 'crit').set(false); return true;");
    shown = read();
    EXPECT_EQ(shown["head"], json::parse(R"(["Skill","Casts","Dmg \u25bc","D%","MH%","MHD","Par","Per","Dbl","Back","Front","Miss","Stg","Min","Avg","Max"])"));
    EXPECT_TRUE(shown["laidOut"]);
    // The last two writes belong to the crit switch, the second one set: first the hidden columns,
    // then the columns the player has switched.
    auto written = json::parse(evaluate("return window.tableRig.written.slice(-2);"));
    EXPECT_EQ(written[0][0], "dpsMeter.detailsHiddenColumns");
    // The setting's value is itself JSON text, hence the second parse. "miss" has left the list
    // and "crit" was added at its end.
    EXPECT_EQ(json::parse(written[0][1].get<std::string>()), json::parse(R"(["regen","block","perfectblock","ironwall","regeneration","resist","crit"])"));
    EXPECT_EQ(written[1][0], "dpsMeter.detailsSeenColumns");
    EXPECT_EQ(json::parse(written[1][1].get<std::string>()), json::parse(R"(["miss","crit"])"));
    // Hidden columns keep their switches, or they could not be brought back. The Skill and Front
    // headings have none of their own.
    EXPECT_EQ(json::parse(evaluate("return window.tableRig.table.columnSwitches().map((s) => s.label);")),
        json::parse(R"(["Casts","Multi-hit %","Multi-hit Damage","Dmg","Damage %","Crit","Parry %","Perfect %","Double %","Back","Shield Block %","Perfect Block %","Endurance %","Regeneration %","Misses","Resists","Regen","Stagger","Min","Avg","Max"])"));

    // The table learns the mode through view.state(), so the change shows with the next draw.
    evaluate("window.tableRig.mode = 'heal'; return true;");
    shown = draw();
    // Switching Miss on above does not bring it into heal mode, which has its own short set of
    // columns.
    EXPECT_EQ(shown["head"], json::parse(R"(["Skill","Casts","Heal \u25bc","H%"])"));
    EXPECT_TRUE(shown["laidOut"]);
    ASSERT_EQ(shown["rows"].size(), 1u);
    EXPECT_EQ(shown["rows"][0]["name"], "Mend");
    // The share is taken of the healing, 90 of 90. Against totalDmg it would read 9.0%. The
    // healing sits under the same `dmg` key as damage does.
    EXPECT_EQ(shown["rows"][0]["cells"], json::parse(R"({"hit":"3","dmg":"90","dmgpct":"100.0%"})"));
}

}
}
