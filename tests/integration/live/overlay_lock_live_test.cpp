// The meter's overlay lock on a real X server: a locked meter lets clicks reach
// the window below except over its lock rectangle.
#include "app/app_state.h"
#include "app/commands/overlay_lock_commands.h"
#include "platform/pointer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"
#include "support/virtual_display.h"
#include "windows/overlay_lock.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include <memory>
#include <string>
#include <vector>

namespace ky::app {
namespace {

using shell::asset_url;
using shell::Point;
using shell::WindowSpec;
using windows::apply_click_through;
using windows::OverlayLockState;
using windows::set_overlay_lock;
using windows::store_lock_button_rect;

// Runs xdotool with the given arguments and reports its output when it exits with anything but 0.
// The assertion leaves only this helper, so a caller carries on after a failed command.
void lock_xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    auto done = test::run_command(args);
    ASSERT_EQ(done.exit_code, 0) << done.output;
}

// One virtual display serves the whole suite, while the shell, its control, the state and the list
// of clicks are new for each test. The shell runs on the test's own thread, so its events are
// handled while a test pumps.
class OverlayLockLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        // The page's "clicked" command is the probe of this suite: the label of the calling window
        // is kept in m_clicks, in order of arrival. Other commands are left unhandled.
        m_shell->set_command_handler([this](shell::CommandCall& call) {
            if (call.name != "clicked")
                return shell::Handled::No;
            m_clicks.push_back(call.label);
            call.reply.resolve(nullptr);
            return shell::Handled::Yes;
        });
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
        m_state->overlay_lock = std::make_shared<OverlayLockState>();
        (void)m_shell->state().manage(m_state);
    }

    void TearDown() override
    {
        // The watcher asks the shell for the meter's place: it ends before the shell does.
        if (m_state->overlay_lock) {
            // SetUp can stop at an assertion before it makes the lock state, and TearDown still
            // runs then, hence the check above.
            set_overlay_lock(app(), false);
            m_control->pump_until([&] { return !m_state->overlay_lock->watcher_running(); }, 5000);
        }
        // The control was built on a reference to the shell, so it goes first.
        m_control.reset();
        m_shell.reset();
    }

    AppHandle app() { return { *m_shell, m_runtime, m_pool }; }

    void open(std::string const& label, WindowSpec spec)
    {
        spec.label = label;
        spec.title = label;
        spec.url = asset_url("index.html");
        ASSERT_TRUE(m_shell->create_window(std::move(spec)));
        bool loaded = m_control->pump_until(
            [&] {
                // The answer comes as JSON text, so a true value reads "true". One question may
                // take 2 s, and the whole wait 20 s.
                auto value = m_control->evaluate(label, "return !!window.__app;", 2000);
                return value && *value == "true";
            },
            20000);
        ASSERT_TRUE(loaded) << label;
    }

    // Clicks at a place on the screen and answers which window heard it.
    std::string click_at(int x, int y)
    {
        // Counted before the click, so that only a new entry ends the wait and an earlier click is
        // not taken for this one.
        auto before = m_clicks.size();
        lock_xdotool({ "mousemove", std::to_string(x), std::to_string(y), "click", "1" });
        if (!m_control->pump_until([&] { return m_clicks.size() > before; }, 10000))
            return "nobody";
        return m_clicks.back();
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    test::FakeRuntime m_runtime;
    test::InlinePool m_pool;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
    std::vector<std::string> m_clicks;
};

TEST_F(OverlayLockLiveTest, a_locked_meter_passes_clicks_below_except_over_its_lock_rectangle)
{
    // The meter is asked for at (200, 150) to (500, 350), inside this window's (50, 50) to (750,
    // 550). Both windows lie under each clicked point, and the label shows which of them got the
    // click.
    open("below", WindowSpec { .position = Point { 50, 50 }, .size = { 700, 500 } });
    open("main",
        WindowSpec { .position = Point { 200, 150 }, .size = { 300, 200 }, .decorations = shell::Decorations::Frameless, .transparent = true, .stacking = shell::Stacking::OnTop, .taskbar = shell::Taskbar::Skipped, .focus_on_show = shell::FocusOnShow::Leave, .resizing = shell::Resizing::Fixed });
    m_control->pump_for(300);
    // The points are counted from where the meter really stands, not from the place asked for,
    // which a window manager may change.
    auto origin = m_shell->inner_position("main");
    ASSERT_TRUE(origin);

    // The page's lock button: CSS (10, 10) sized 40 × 30 at scale 1.
    store_lock_button_rect(*m_state->overlay_lock, 10, 10, 40, 30, 1.0);
    set_overlay_lock(app(), true);
    m_control->pump_for(300);

    // The rectangle covers x 10 to 50 and y 10 to 40 of the meter. (200, 120) is outside it and
    // falls through, (25, 20) is inside it and stays.
    EXPECT_EQ(click_at(origin->x + 200, origin->y + 120), "below");
    EXPECT_EQ(click_at(origin->x + 25, origin->y + 20), "main");

    // An open card takes the clicks.
    m_state->overlay_lock->exchange_card_open(true);
    apply_click_through(app(), m_state->overlay_lock, false);
    m_control->pump_for(300);
    // The same point that fell through before, so the open card alone makes the difference.
    EXPECT_EQ(click_at(origin->x + 200, origin->y + 120), "main");
    m_state->overlay_lock->exchange_card_open(false);
    apply_click_through(app(), m_state->overlay_lock, false);
    m_control->pump_for(300);
    EXPECT_EQ(click_at(origin->x + 210, origin->y + 130), "below");

    // Unlocked, the meter takes every click again.
    set_overlay_lock(app(), false);
    m_control->pump_until([&] { return !m_state->overlay_lock->watcher_running(); }, 5000);
    m_control->pump_for(200);
    EXPECT_EQ(click_at(origin->x + 200, origin->y + 120), "main");
}

TEST_F(OverlayLockLiveTest, pointer_in_window_is_the_pointer_less_the_client_area)
{
    open("main", WindowSpec { .position = Point { 100, 50 }, .size = { 300, 200 }, .decorations = shell::Decorations::Frameless });
    m_control->pump_for(300);
    auto origin = m_shell->inner_position("main");
    ASSERT_TRUE(origin);
    lock_xdotool({ "mousemove", std::to_string(origin->x + 30), std::to_string(origin->y + 20) });
    // The pointer keeps an X connection per thread until the thread ends: the
    // questions are asked on a thread that ends while the test's X server runs.
    nlohmann::json position;
    bool supported = false;
    // Only the flag is atomic. The two plain results are written before it is set and read after
    // the join, which orders the accesses.
    std::atomic<bool> answered { false };
    std::thread asking([&] {
        position = commands::pointer_in_window_with(*m_shell, "main", platform::system_pointer());
        supported = commands::overlay_lock_supported_with(platform::system_pointer());
        answered = true;
    });
    // The window question runs on the UI thread, which is this one.
    m_control->pump_until([&] { return answered.load(); }, 10000);
    // Joined after the pump: a join straight after the start would block this thread, the window
    // question would get no answer and both threads would wait for each other.
    asking.join();
    // The pointer was put at the client area's origin plus (30, 20), so the difference is [30, 20]
    // wherever the window stands.
    EXPECT_EQ(position, nlohmann::json::array({ 30, 20 }));
    EXPECT_TRUE(supported);
}

}
}
