// The meter sized by its page on a real X server: the page's device pixel
// ratio gives the window's size in device pixels, and the bottom anchor keeps
// the bottom edge where it was.
#include "app/app_state.h"
#include "app/commands/window_commands.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/fake_runtime.h"
#include "support/inline_pool.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace ky::app {
namespace {

using nlohmann::json;

// The X window's place and size as the server has them (xwininfo).
struct XGeometry {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
    bool operator==(XGeometry const&) const = default;
};

std::ostream& operator<<(std::ostream& out, XGeometry const& g) { return out << g.width << "x" << g.height << " at " << g.x << "," << g.y; }

// Runs xwininfo on the window and reads four lines of its text. A failing run gives nullopt, for
// instance while the window does not exist; a line that is missing leaves its field at 0.
std::optional<XGeometry> x_geometry(std::uint64_t window)
{
    auto const info = test::run_command({ "xwininfo", "-id", std::to_string(window) });
    if (info.exit_code != 0)
        return std::nullopt;
    XGeometry g;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);) {
        auto const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto const key = line.substr(0, colon);
        // atoi skips the blanks after the colon, so "  Width: 451" gives 451. A value that is no
        // number gives 0, which does no harm because its key is not one of the four read below.
        int const value = std::atoi(line.c_str() + colon + 1);
        // xwininfo indents its keys, hence the match on their ends. The word "Absolute" keeps out
        // the "Relative upper-left" lines, and the capital W keeps out "Border width".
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

class MeterResizeLiveTest : public ::testing::Test {
protected:
    // One X server serves the whole suite, while each test gets a shell of its own in SetUp.
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
        m_state->settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
        (void)m_shell->state().manage(m_state);
    }

    void TearDown() override
    {
        // The control was built on a reference to the shell, so it has to go first.
        m_control.reset();
        m_shell.reset();
    }

    // Sends resize_window from the meter's page and waits for its reply.
    void resize(json args)
    {
        // The reply may come after the command has returned, so the loop is pumped for up to 5 s
        // until the callback sets this flag. A timeout fails the test but leaves just this helper:
        // the test body goes on.
        bool answered = false;
        commands::Call call {
            .app = { *m_shell, m_runtime, m_pool },
            .label = "main",
            .name = "resize_window",
            .args = std::move(args),
            .reply = shell::Reply("resize_window", [&](bool ok, std::string text) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(text, "null");
                answered = true;
            }),
        };
        commands::resize_window(call);
        ASSERT_TRUE(m_control->pump_until([&] { return answered; }, 5000));
    }

    // Waits until the server has the window at this place and size.
    std::optional<XGeometry> settle_at(XGeometry wanted)
    {
        // Holds the last reading, which is returned even on a timeout, so that a failed comparison
        // prints where the window really was. An empty reading never equals the wanted one and
        // simply leads to another try.
        std::optional<XGeometry> seen;
        m_control->pump_until(
            [&] {
                seen = x_geometry(*m_shell->native_window("main"));
                return seen == wanted;
            },
            5000);
        return seen;
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    test::FakeRuntime m_runtime;
    test::InlinePool m_pool;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
};

TEST_F(MeterResizeLiveTest, the_page_scale_gives_device_pixels_and_the_bottom_anchor_keeps_the_bottom)
{
    ASSERT_TRUE(m_shell->create_window({ .label = "main",
        .url = shell::asset_url("index.html"),
        .position = shell::Point { 200, 300 },
        .size = { 300, 400 },
        .decorations = shell::Decorations::Frameless,
        .stacking = shell::Stacking::OnTop,
        .focus_on_show = shell::FocusOnShow::Leave }));
    ASSERT_EQ(settle_at({ 200, 300, 300, 400 }), (XGeometry { 200, 300, 300, 400 }));

    // Xvfb's GDK scale is 1, so device pixels are the X window's pixels.
    resize({ { "width", 300.2 }, { "height", 100 }, { "scale", 1.5 } });
    // 300.2 x 1.5 is 450.3, and the window gets 451: a part of a pixel is rounded up. The height
    // is 100 x 1.5 = 150, and without an anchor the top left corner stays at 200,300.
    EXPECT_EQ(settle_at({ 200, 300, 451, 150 }), (XGeometry { 200, 300, 451, 150 }));

    m_state->settings->set("dpsMeter.meterAnchor", "bottom");
    // The height the bottom anchor reckons from. The next resize makes it 60 x 1.5 = 90, so the
    // top edge goes down by 150 - 90 = 60, from 300 to 360, and the bottom edge stays at 450.
    m_state->main_window_height = 150;
    resize({ { "width", 300.2 }, { "height", 60 }, { "scale", 1.5 }, { "preserveAnchor", true } });
    EXPECT_EQ(settle_at({ 200, 360, 451, 90 }), (XGeometry { 200, 360, 451, 90 })) << "60 pixels lost, 60 pixels down";
    // The command stores the new height in device pixels, ready for the next anchored resize.
    EXPECT_EQ(m_state->main_window_height.load(), 90);

    // Numbers past what X can hold still give a window.
    resize({ { "width", -5 }, { "height", 1e300 } });
    // The height that results is not fixed by the test, so there is no geometry to wait for, just
    // a set time.
    m_control->pump_for(300);
    auto const now = x_geometry(*m_shell->native_window("main"));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->width, 1);
    EXPECT_GE(now->height, 1);
}

}
}
