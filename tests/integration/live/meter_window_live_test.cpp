// The program's meter window moved, widened, sized and locked by its page on
// an X server with a window manager, driven with xdotool and read with
// xwininfo, as a player's pointer would.
#include "support/meter_process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros break headers after it.
#include "support/own_x_window.h"

namespace ky {
namespace {

using nlohmann::json;

struct XGeometry {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool operator==(XGeometry const&) const = default;
};

std::ostream& operator<<(std::ostream& out, XGeometry const& g) { return out << g.width << "x" << g.height << " at " << g.x << "," << g.y; }

std::optional<XGeometry> x_geometry(std::string const& window)
{
    auto const info = test::run_command({ "xwininfo", "-id", window });
    if (info.exit_code != 0)
        return std::nullopt;
    XGeometry g;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);) {
        auto const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto const key = line.substr(0, colon);
        int const value = std::atoi(line.c_str() + colon + 1);
        if (key.ends_with("Absolute upper-left X"))
            g.x = value;
        else if (key.ends_with("Absolute upper-left Y"))
            g.y = value;
        else if (key.ends_with("Width"))
            g.width = value;
        else if (key.ends_with("Height"))
            g.height = value;
    }
    return g;
}

void xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto done = test::run_command(args);
    ASSERT_EQ(done.exit_code, 0) << done.output;
}

void pause_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

class MeterWindowLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.ready()) << m_display.error();
        auto meter = test::MeterProcess::start({ .home = m_home.path() });
        ASSERT_TRUE(meter);
        m_meter.emplace(std::move(*meter));
        ASSERT_TRUE(m_meter->wait_for_page("main")) << m_meter->output();
        ASSERT_TRUE(wait_page("!!window._dpsApp && window._dpsApp.behaviourStarted === true"));
        auto found = test::run_command({ "xdotool", "search", "--onlyvisible", "--name", "^Solvey$" });
        m_window = found.output.substr(0, found.output.find('\n'));
        ASSERT_FALSE(m_window.empty()) << found.output;
        // The page has fitted the window to the meter (380 px wide plus its margin).
        ASSERT_TRUE(settle([](XGeometry const& g) { return g.width == 396; })) << *x_geometry(m_window);
    }

    void TearDown() override
    {
        if (m_meter)
            EXPECT_EQ(m_meter->terminate(), 0) << m_meter->output();
    }

    json page(std::string const& script)
    {
        auto value = m_meter->evaluate("main", script);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? *value : json();
    }

    bool wait_page(std::string const& condition, int timeout_ms = 20000)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            auto value = m_meter->evaluate("main", "return !!(" + condition + ");");
            if (value && *value == json(true))
                return true;
            pause_ms(50);
        }
        return false;
    }

    template<typename Wanted>
    std::optional<XGeometry> settle(Wanted wanted, int timeout_ms = 5000)
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        std::optional<XGeometry> seen;
        while (std::chrono::steady_clock::now() < until) {
            seen = x_geometry(m_window);
            if (seen && wanted(*seen))
                return seen;
            pause_ms(50);
        }
        return std::nullopt;
    }

    // The centre of an element of the page, on the screen.
    std::pair<int, int> centre_of(std::string const& selector)
    {
        auto box = page("const box = document.querySelector('" + selector + "').getBoundingClientRect(); return [box.left + box.width / 2, box.top + box.height / 2];");
        auto const g = *x_geometry(m_window);
        return { g.x + static_cast<int>(box[0].get<double>()), g.y + static_cast<int>(box[1].get<double>()) };
    }

    // Presses at (x, y), moves by (dx, dy) in steps with the button held, and releases.
    void press_and_drag(int x, int y, int dx, int dy)
    {
        xdotool({ "mousemove", std::to_string(x), std::to_string(y) });
        pause_ms(100);
        xdotool({ "mousedown", "1" });
        pause_ms(150);
        for (int step = 1; step <= 5; ++step) {
            xdotool({ "mousemove", std::to_string(x + dx * step / 5), std::to_string(y + dy * step / 5) });
            pause_ms(60);
        }
        pause_ms(150);
        xdotool({ "mouseup", "1" });
        pause_ms(200);
    }

    test::VirtualDisplay m_display { "1920x1200x24" };
    test::TempDir m_home;
    std::optional<test::MeterProcess> m_meter;
    std::string m_window;
};

TEST_F(MeterWindowLive, the_page_sees_the_screen_as_xwininfo_does)
{
    auto const g = *x_geometry(m_window);
    xdotool({ "mousemove", std::to_string(g.x + 40), std::to_string(g.y + 12) });
    // The engine may hand over the first move's event only after the listener is in, so the
    // event kept is the one at the second place in the window.
    page("window.__seen = null; window.addEventListener('pointermove', (e) => { if (e.clientX === 50 && e.clientY === 15) window.__seen = [e.screenX, e.screenY, e.clientX, e.clientY]; }); return true;");
    xdotool({ "mousemove", std::to_string(g.x + 50), std::to_string(g.y + 15) });
    ASSERT_TRUE(wait_page("window.__seen !== null", 5000));
    auto facts = page("return { screenX: window.screenX, screenY: window.screenY, availLeft: screen.availLeft, availTop: screen.availTop,"
                      "  availWidth: screen.availWidth, availHeight: screen.availHeight, ratio: devicePixelRatio, innerWidth, innerHeight, event: window.__seen };");
    EXPECT_EQ(facts["screenX"], g.x) << facts.dump();
    EXPECT_EQ(facts["screenY"], g.y) << facts.dump();
    EXPECT_EQ(facts["availLeft"], 0);
    EXPECT_EQ(facts["availTop"], 0);
    EXPECT_EQ(facts["availWidth"], 1920);
    EXPECT_EQ(facts["availHeight"], 1200);
    EXPECT_EQ(facts["ratio"], 1);
    EXPECT_EQ(facts["innerWidth"], g.width);
    EXPECT_EQ(facts["innerHeight"], g.height);
    EXPECT_EQ(facts["event"], json::array({ g.x + 50, g.y + 15, 50, 15 })) << facts.dump();
}

TEST_F(MeterWindowLive, a_press_on_free_meter_space_moves_the_window_and_one_on_a_row_does_not)
{
    // A row drawn by the page's own update step: a snapshot of one player's fight handed to the
    // rows as the bridge hands one on. The program's own snapshots hold no fight, and one that
    // comes late from a slow start would clear the row, so the rows take no other from then on.
    page("const snapshot = { map: { '101': { nickname: 'Lumen', job: '', dps: 500000, amount: 15000000 } },"
         "  targetMode: 'allTargets', targetId: 0, battleTime: 30000, partyGeneration: 1, zoneGeneration: 1, instanceGeneration: 1 };"
         "const rows = window._dpsApp.rows; rows.takeUpdate(snapshot); rows.takeUpdate = () => {}; return true;");
    ASSERT_TRUE(wait_page("!!document.querySelector('.list .item:not([hidden])')", 5000));
    ASSERT_TRUE(settle([](XGeometry const& g) { return g.height > 60; }));
    auto const before = *x_geometry(m_window);

    auto [row_x, row_y] = centre_of(".item");
    xdotool({ "mousemove", std::to_string(row_x), std::to_string(row_y) });
    pause_ms(100);
    xdotool({ "mousedown", "1" });
    ASSERT_TRUE(wait_page("window._dpsApp.dragInProgress === true", 3000));
    xdotool({ "mousemove", std::to_string(row_x + 30), std::to_string(row_y + 20) });
    EXPECT_TRUE(wait_page("document.documentElement.classList.contains('pressFrozen')", 3000)) << "moved past 3 px: the page freezes";
    xdotool({ "mouseup", "1" });
    EXPECT_TRUE(wait_page("window._dpsApp.dragInProgress === false && !document.documentElement.classList.contains('pressFrozen')", 3000));
    pause_ms(300);
    // The window may grow for the row's hover card; it does not move.
    auto const after = *x_geometry(m_window);
    EXPECT_TRUE(after.x == before.x && after.y == before.y) << "a press on a row leaves the window: " << after << " from " << before;

    auto [title_x, title_y] = centre_of(".title");
    press_and_drag(title_x, title_y, 120, 80);
    auto const moved = settle([&](XGeometry const& g) { return g.x == before.x + 120 && g.y == before.y + 80; });
    EXPECT_TRUE(moved) << *x_geometry(m_window) << " from " << before;
}

TEST_F(MeterWindowLive, the_handle_widens_the_meter_stores_the_width_and_the_window_follows)
{
    auto const before = *x_geometry(m_window);
    auto [x, y] = centre_of(".resizeHandle");
    xdotool({ "mousemove", std::to_string(x), std::to_string(y) });
    pause_ms(100);
    xdotool({ "mousedown", "1" });
    // The window makes room first: the screen right of and below it, at most 2000 x 1200.
    auto const grown = settle([&](XGeometry const& g) { return g.width == std::min(2000, 1920 - before.x) && g.height == std::min(1200, 1200 - before.y); });
    EXPECT_TRUE(grown) << *x_geometry(m_window);
    for (int step = 1; step <= 5; ++step) {
        xdotool({ "mousemove", std::to_string(x + 24 * step), std::to_string(y + 10) });
        pause_ms(60);
    }
    xdotool({ "mouseup", "1" });
    ASSERT_TRUE(wait_page("window.hostBridge.getSetting('dpsMeter.meterWidth') === '500'", 5000))
        << page("return [window.hostBridge.getSetting('dpsMeter.meterWidth'), document.querySelector('.meter').getBoundingClientRect().width];").dump();
    auto const fitted = settle([&](XGeometry const& g) { return g.width == 516 && g.height == before.height; });
    EXPECT_TRUE(fitted) << *x_geometry(m_window);
    EXPECT_EQ(x_geometry(m_window)->x, before.x);
}

TEST_F(MeterWindowLive, the_window_grows_for_an_open_panel_and_shrinks_after)
{
    auto const before = *x_geometry(m_window);
    // A menu of the header section where it exists, else a panel opened inside the page.
    page("document.querySelector('.settingsPanel').classList.add('isOpen'); return true;");
    auto const open = settle([](XGeometry const& g) { return g.width == 1540 && g.height == 820; });
    EXPECT_TRUE(open) << *x_geometry(m_window);
    page("document.querySelector('.settingsPanel').classList.remove('isOpen'); return true;");
    auto const closed = settle([&](XGeometry const& g) { return g.width == before.width && g.height == before.height; });
    EXPECT_TRUE(closed) << *x_geometry(m_window) << " wanted " << before;
}

TEST_F(MeterWindowLive, locked_with_kept_buttons_a_click_beside_them_lands_on_the_window_below)
{
    auto const g = *x_geometry(m_window);
    test::ClickRecorder below(g.x - 100, g.y - 100, static_cast<unsigned>(g.width + 200), static_cast<unsigned>(g.height + 200));
    pause_ms(500);
    // The meter stays on top of it.
    xdotool({ "windowraise", m_window });
    pause_ms(300);
    page("window.hostBridge.setSetting('dpsMeter.lockKeepButtons', 'true'); window.hostBridge.setSetting('dpsMeter.showLockBtn', 'true');"
         "window._dpsApp.lock.applyButtonSwitches(); window.__resets = 0; document.querySelector('.resetBtn').addEventListener('click', () => { window.__resets += 1; }); return true;");
    ASSERT_TRUE(wait_page("!document.querySelector('.lockBtn').hidden", 5000));
    auto [lock_x, lock_y] = centre_of(".lockBtn");
    xdotool({ "mousemove", std::to_string(lock_x), std::to_string(lock_y), "click", "1" });
    ASSERT_TRUE(wait_page("window._dpsApp.lock.overlayLocked === true", 5000));
    pause_ms(500);

    // The window below hears a click beside the meter.
    xdotool({ "mousemove", std::to_string(g.x - 50), std::to_string(g.y - 50) });
    pause_ms(300);
    xdotool({ "click", "1" });
    pause_ms(500);
    ASSERT_EQ(below.presses(), 1);

    // Beside the buttons: the meter's empty middle lets the click through.
    auto [title_x, title_y] = centre_of(".title");
    int const clicks = below.presses();
    xdotool({ "mousemove", std::to_string(title_x), std::to_string(title_y) });
    pause_ms(300);
    xdotool({ "click", "1" });
    pause_ms(500);
    EXPECT_EQ(below.presses(), clicks + 1);

    // A kept button still takes its click.
    auto [reset_x, reset_y] = centre_of(".resetBtn");
    xdotool({ "mousemove", std::to_string(reset_x), std::to_string(reset_y), "click", "1" });
    EXPECT_TRUE(wait_page("window.__resets === 1", 3000));
    EXPECT_EQ(below.presses(), clicks + 1);
}

TEST_F(MeterWindowLive, while_the_layout_is_edited_a_press_moves_only_past_4_px_and_a_double_click_toggles_the_lock)
{
    page("window._dpsApp.lock.setLayoutEditing(true); return true;");
    auto const before = *x_geometry(m_window);
    auto [x, y] = centre_of(".title");

    // Two clicks within 400 ms: the meter's lock turns over and the window stays.
    xdotool({ "mousemove", std::to_string(x), std::to_string(y) });
    pause_ms(200);
    xdotool({ "click", "--repeat", "2", "--delay", "120", "1" });
    EXPECT_TRUE(wait_page("window._dpsApp.lock.overlayLocked === true", 3000));
    EXPECT_EQ(*x_geometry(m_window), before);
    page("window._dpsApp.lock._setOverlayLocked(false); return true;");
    ASSERT_TRUE(wait_page("window._dpsApp.lock.overlayLocked === false", 3000));
    pause_ms(500);

    // A press that moves on drags the window from the moment it passed 4 px.
    press_and_drag(x, y, 100, 0);
    auto const moved = settle([&](XGeometry const& g) { return g.x >= before.x + 60 && g.x <= before.x + 100 && g.y == before.y; });
    EXPECT_TRUE(moved) << *x_geometry(m_window) << " from " << before;
    EXPECT_EQ(page("return window._dpsApp.lock.overlayLocked;"), json(false));
}

}
}
