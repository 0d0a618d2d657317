// The flight-power pin's page in the real engine, in the window the program
// builds for it: "FP" and a dashed outline while the layout is edited, the
// time otherwise, and the core told what it shows once per change.
#include "fp_pin/pin_rules.h"
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace ky::test {
namespace {

using nlohmann::json;

// Each test drives the pin's page from outside: it sends an event as the program would, waits
// until the page's elements show the result, then compares the calls the fixture core recorded.
// SetUp leaves the window open and loaded.
class FpPinPage : public PageRigTest {
protected:
    void SetUp() override
    {
        PageRigTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before m_rig is used.
        if (HasFatalFailure())
            return;
        // The replies are set before the window opens because the page already reports on its
        // first redraw.
        m_rig->core().reply("fp_pin_shown", nullptr);
        m_rig->core().reply("fp_pin_drag", nullptr);
        ASSERT_TRUE(m_rig->open(fp_pin::pin_window_spec(fp_pin::COMPACT_SIZE)));
        ASSERT_TRUE(m_rig->wait_for("fp-pin", "window.fpPin && document.readyState === 'complete'"));
    }

    // Gives the shown flags in call order since the window opened, so each expected list repeats
    // the earlier entries. A call without the flag counts as false.
    std::vector<bool> reports() const
    {
        std::vector<bool> shown;
        for (auto const& call : m_rig->core().calls()) {
            if (call.label == "fp-pin" && call.name == "fp_pin_shown")
                shown.push_back(call.args.value("shown", false));
        }
        return shown;
    }

    // The result is JSON text, so callers compare it with raw strings such as [true,"dashed"]. A
    // failed script marks the test failed but lets it go on with "null".
    std::string evaluate(std::string const& body)
    {
        auto value = m_rig->evaluate("fp-pin", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : "null";
    }

    // A refilling reading taken now, or `ahead` later so that its gauge stands
    // still while the test looks.
    static json reading(long long current, std::chrono::milliseconds ahead = {})
    {
        // Wall-clock milliseconds since the Unix epoch.
        auto const at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch() + ahead).count();
        // The gauge fills at 1,000 a second: from 50,000 the missing 50,000 take 50 s, and an
        // empty one takes 100 s.
        return { { "current", current }, { "max", 100000 }, { "ratePerS", 1000 }, { "flying", false }, { "drainPerS", 0 }, { "atMs", at }, { "name", "Aria" } };
    }
};

TEST_F(FpPinPage, while_the_layout_is_edited_the_pin_shows_fp_and_reports_shown_once_per_change)
{
    // No reading has arrived and editing is off, so there is nothing to show.
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "document.querySelector('.fpPinCompact').classList.contains('hidden')"));
    EXPECT_EQ(reports(), std::vector<bool> { false }) << "the first redraw reports";

    m_rig->send_event("fp-pin", "layout-editing", true);
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "document.querySelector('.fpPinTime').textContent === 'FP'"));
    EXPECT_EQ(evaluate("const pin = document.querySelector('.fpPinCompact');"
                       "return [getComputedStyle(pin).display !== 'none', getComputedStyle(document.querySelector('.fpPin')).outlineStyle];"),
        R"([true,"dashed"])");

    // A time while editing, then editing ends: still shown, nothing new to tell.
    m_rig->send_event("fp-pin", "flight-power", reading(50000));
    // 50 s are left when the reading is taken; 0:49 is accepted because time passes before the
    // page is looked at.
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "/^0:(49|50)$/.test(document.querySelector('.fpPinTime').textContent)"));
    m_rig->send_event("fp-pin", "layout-editing", false);
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "getComputedStyle(document.querySelector('.fpPin')).outlineStyle === 'none'"));
    // A repeated report would come with a redraw, so the list is compared only after some have
    // run.
    m_rig->control().pump_for(300); // three redraws
    EXPECT_EQ(reports(), (std::vector<bool> { false, true }));

    // A full gauge shows nothing: told once, however many redraws follow.
    m_rig->send_event("fp-pin", "flight-power", reading(100000));
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "document.querySelector('.fpPinCompact').classList.contains('hidden')"));
    m_rig->control().pump_for(300);
    EXPECT_EQ(reports(), (std::vector<bool> { false, true, false }));
}

TEST_F(FpPinPage, the_detailed_switch_shows_the_way_the_full_gauge_and_the_other_ways)
{
    m_rig->send_event("fp-pin", "flight-power", reading(50000, std::chrono::minutes(1)));
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "/^0:(49|50)$/.test(document.querySelector('.fpPinTime').textContent)"));
    m_rig->send_event("fp-pin", "setting-changed", { { "key", "dpsMeter.fpDetailed" }, { "value", "true" } });
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "!document.querySelector('.fpPinDetail').classList.contains('hidden')"));
    // "of 1:40" is the full 100,000 at 1,000 a second, and the 50% width is 50,000 of 100,000.
    EXPECT_EQ(evaluate("const text = (name) => document.querySelector(name).textContent;"
                       "return [document.querySelector('.fpPinCompact').classList.contains('hidden'), text('.fpPinBigAfter'), text('.fpPinWay'),"
                       " text('.fpPinOf'), text('.fpPinOthers'), document.querySelector('.fpPinGaugeFill').style.width];"),
        R"([true," s","Refilling","of 1:40","Forward 5 s  Glide 7 s  Sprint 4 s","50%"])");
    // The setting arrives as text and only the exact lower-case "true" keeps the detail on; "TRUE"
    // brings the compact form back.
    m_rig->send_event("fp-pin", "setting-changed", { { "key", "dpsMeter.fpDetailed" }, { "value", "TRUE" } });
    ASSERT_TRUE(m_rig->wait_for("fp-pin", "document.querySelector('.fpPinDetail').classList.contains('hidden')"));
    EXPECT_EQ(reports(), (std::vector<bool> { false, true })) << "still showing: nothing new to tell";
}

TEST_F(FpPinPage, a_left_press_anywhere_asks_for_a_drag)
{
    // The right press goes first and must ask for nothing. The left one starts at the body and
    // bubbles up.
    evaluate("window.dispatchEvent(new MouseEvent('mousedown', { button: 2 }));"
             "document.body.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true })); return true;");
    // The empty check comes first because back() on an empty list is undefined.
    ASSERT_TRUE(m_rig->control().pump_until([&] { return !m_rig->core().names("fp-pin").empty() && m_rig->core().names("fp-pin").back() == "fp_pin_drag"; }, 5000));
    auto names = m_rig->core().names("fp-pin");
    // Two presses were sent, so a count of one shows that the right one was ignored.
    EXPECT_EQ(std::count(names.begin(), names.end(), "fp_pin_drag"), 1);
}

}
}
