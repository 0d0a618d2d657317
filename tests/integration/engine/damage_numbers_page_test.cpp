// The floating numbers page in the real engine: it sizes its window from the options, draws a
// batch of hits as numbers (records it cannot read left out), follows a change of the options
// with a fit that keeps the numbers' start, and while the layout is edited draws its paths and
// sample hits and asks the core to drag it on a press.
#include "shell/types.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

constexpr char const* LABEL = "damage-numbers";

class DamageNumbersPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        if (HasFatalFailure())
            return;
        json settings = json::object();
        settings["dpsMeter.language"] = "en";
        answer_page_start_up(m_rig->core(), settings);
        for (char const* name : { "damage_numbers_fit", "damage_numbers_drag" })
            m_rig->core().reply(name, nullptr);
        m_rig->core().reply("damage_numbers_class", 14);
        shell::WindowSpec spec;
        spec.label = LABEL;
        spec.url = shell::asset_url("damage-numbers.html");
        spec.title = "Kyrdane Floating Numbers";
        spec.size = { 360, 400 };
        spec.decorations = shell::Decorations::Frameless;
        spec.transparent = true;
        ASSERT_TRUE(m_rig->open(spec));
        ASSERT_TRUE(m_rig->wait_for(LABEL, "window.damageNumbersCore && document.readyState === 'complete'"));
    }

    std::vector<json> calls_of(std::string const& name) const
    {
        std::vector<json> found;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == LABEL && call.name == name)
                found.push_back(call.args);
        }
        return found;
    }

    bool wait_for_calls(std::string const& name, std::size_t count)
    {
        return m_rig->control().pump_until([&] { return calls_of(name).size() >= count; }, 10000);
    }

    json evaluate(std::string const& body)
    {
        auto text = m_rig->evaluate(LABEL, body);
        EXPECT_TRUE(text) << (text ? "" : text.error().message());
        return text ? json::parse(*text) : json();
    }
};

json hit(long long skill, long long damage)
{
    return json { { "at", 1700000000000LL }, { "skill", skill }, { "damage", damage }, { "hits", 1 }, { "crit", false }, { "back", true },
        { "front", false }, { "perfect", false }, { "double", false }, { "dot", false }, { "target", 77 }, { "heal", false },
        { "incoming", false }, { "item", false } };
}

TEST_F(DamageNumbersPage, a_batch_is_drawn_as_numbers_and_the_window_is_fitted_to_the_options)
{
    ASSERT_TRUE(wait_for_calls("damage_numbers_fit", 1));
    EXPECT_EQ(calls_of("damage_numbers_fit").front(), json::parse(R"({"width":452,"height":448,"shiftX":0,"shiftY":0})"));

    json batch = json::array({ hit(12090243, 12345) });
    batch.push_back(json { { "skill", 12090243 } });
    batch.push_back(hit(13010000, 0));
    batch.push_back("not a hit");
    m_rig->send_event(LABEL, "damage-hits", batch);
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnNum').length === 1"));
    EXPECT_EQ(evaluate("const number = document.querySelector('.dnNum'); return [number.querySelector('.dnValue').textContent, "
                       "!!number.querySelector('img.dnIcon'), number.querySelector('.dnBadge').textContent];"),
        json::parse(R"(["12.3K", true, "Back"])"));
    // The shim reads the page's own files at once; a file the pages lack is no file, even though
    // the scheme answers it with the main page.
    EXPECT_EQ(evaluate("const read = window.hostBridge.readResource; return [typeof JSON.parse(read('/data/skill_icons.json')), "
                       "read('/i18n/skills/missing.json')];"),
        json::parse(R"(["object", null])"));
    // The number leaves once its life is over.
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnNum').length === 0", 5000));
}

TEST_F(DamageNumbersPage, new_options_fit_the_window_again_keeping_the_numbers_start)
{
    ASSERT_TRUE(wait_for_calls("damage_numbers_fit", 1));
    m_rig->send_event(LABEL, "setting-changed", { { "key", "dpsMeter.damageNumbersOptions" }, { "value", R"({"side":"left","dps":true})" } });
    ASSERT_TRUE(wait_for_calls("damage_numbers_fit", 2));
    // A left lane keeps its right edge still: the window moves left by its new width, and up by
    // the room the DPS line takes.
    EXPECT_EQ(calls_of("damage_numbers_fit").back(), json::parse(R"({"width":452,"height":466,"shiftX":-452,"shiftY":-18})"));
    // The same size again asks nothing of the window.
    m_rig->send_event(LABEL, "setting-changed", { { "key", "dpsMeter.damageNumbersOptions" }, { "value", R"({"side":"left","dps":true,"color":"#00ff00"})" } });
    ASSERT_TRUE(m_rig->wait_for(LABEL, "getComputedStyle(document.documentElement).getPropertyValue('--dn-color').trim() === '#00ff00'"));
    EXPECT_EQ(calls_of("damage_numbers_fit").size(), 2U);
}

TEST_F(DamageNumbersPage, layout_editing_draws_the_paths_and_samples_and_a_press_drags)
{
    ASSERT_TRUE(wait_for_calls("damage_numbers_fit", 1));
    EXPECT_TRUE(calls_of("damage_numbers_drag").empty());
    m_rig->send_event(LABEL, "layout-editing", true);
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnGuides polyline').length === 1"));
    EXPECT_EQ(evaluate("return document.querySelector('.dnEditLabel').textContent;"), json("🔒 Floating Numbers"));
    // Samples of the player's class (14) start without any hit from the core.
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnNum').length > 0", 5000));
    EXPECT_EQ(calls_of("damage_numbers_class").size(), 1U);

    evaluate("document.querySelector('.dnStage').dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true })); "
             "document.querySelector('.dnStage').dispatchEvent(new MouseEvent('mousedown', { button: 2, bubbles: true })); return true;");
    ASSERT_TRUE(wait_for_calls("damage_numbers_drag", 1));

    m_rig->send_event(LABEL, "layout-editing", false);
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnGuides *').length === 0"));
    ASSERT_TRUE(m_rig->wait_for(LABEL, "document.querySelectorAll('.dnNum').length === 0", 5000));
    EXPECT_EQ(calls_of("damage_numbers_drag").size(), 1U);
}

}
}
