// A plugin's screenshot on a real X server and web engine: the picture is the
// page itself, cut to the plugin's rectangle and to the window, whatever lies
// over the window on the screen; the file is a valid PNG that never replaces
// another, and the clipboard offers the picture as image/png.
#include "app/plugin_screenshot.h"
#include "platform/screenshot.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/child_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>

namespace ky::app {
namespace {

using shell::asset_url;
using shell::Point;
using shell::WindowSpec;

// The test page's background and its box (20,20 to 140,80, holding white text).
constexpr int RED[] = { 200, 30, 60 };
constexpr int GREEN[] = { 20, 160, 90 };

std::vector<std::uint8_t> file_bytes(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PluginScreenshotPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
        ASSERT_TRUE(m_shell->create_window(WindowSpec { .label = "plugin-shot", .url = asset_url("index.html"), .title = "plugin-shot", .position = Point { 10, 10 }, .size = { 300, 180 } }));
        // The page has drawn once its box is laid out and a picture shows it.
        ASSERT_TRUE(m_control->pump_until(
            [&] {
                auto png = m_control->snapshot_png("plugin-shot", 2000);
                auto summary = png ? shell::testing::summarize_png(*png) : Result<shell::testing::PngSummary>(Error("none"));
                return summary && summary->count_near(GREEN[0], GREEN[1], GREEN[2]) > 1000;
            },
            20000));
    }

    void TearDown() override
    {
        m_control.reset();
        m_shell.reset();
    }

    // Runs `work` on a thread of its own while the UI thread turns; its result.
    template<typename F>
    auto while_pumping(F work, int timeout_ms = 20000)
    {
        auto done = std::async(std::launch::async, std::move(work));
        m_control->pump_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout_ms);
        return done.get();
    }

    ScreenshotOutcome shoot(plugins::ShotArea area, std::filesystem::path const& file)
    {
        return while_pumping([&] { return take_page_screenshot(*m_shell, "plugin-shot", area, file); });
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
    test::TempDir m_folder;
};

// Another program's window lies over the plugin's: the screen shows it there,
// the screenshot does not.
TEST_F(PluginScreenshotPage, a_window_lying_over_the_plugin_is_absent_from_the_picture)
{
    auto other = test::ChildProcess::start(KY_FAKE_GAME_WINDOW, { "Another program" });
    ASSERT_TRUE(other);
    auto const origin = m_shell->inner_position("plugin-shot");
    ASSERT_TRUE(origin);
    // The window manager places a new window in free space: put it over ours.
    std::string window;
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            window = test::run_command({ "xdotool", "search", "--name", "^Another program$" }).output;
            return !window.empty();
        },
        10000));
    window = window.substr(0, window.find('\n'));
    (void)test::run_command({ "xdotool", "windowmove", window, std::to_string(origin->x), std::to_string(origin->y), "windowraise", window });
    // Its white window covers ours once the screen shows white where our page is.
    screenshot::ScreenRect const covered { .left = origin->x + 150, .top = origin->y + 20, .width = 100, .height = 100 };
    ASSERT_TRUE(m_control->pump_until(
        [&] {
            auto screen = screenshot::grab_screen(covered);
            return screen && screen->rgba.size() >= 4 && screen->rgba[0] == 255 && screen->rgba[1] == 255 && screen->rgba[2] == 255;
        },
        10000))
        << "the other window never covered the plugin's";

    auto const outcome = shoot({ .x = 150, .y = 20, .width = 100, .height = 100, .scale = 1 }, m_folder.path() / "shot" / "probe_1.png");
    ASSERT_TRUE(outcome.file);
    EXPECT_TRUE(outcome.clipboard);
    auto summary = shell::testing::summarize_png(file_bytes(*outcome.file));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->width, 100);
    EXPECT_EQ(summary->height, 100);
    EXPECT_EQ(summary->count_near(RED[0], RED[1], RED[2]), 100 * 100) << "only the page's own background";
    EXPECT_EQ(summary->count_near(255, 255, 255), 0);
}

// The file passes pngcheck; a second shot under the same name gets "_2"; the
// clipboard offers image/png to another program.
TEST_F(PluginScreenshotPage, the_file_is_a_valid_png_never_replaced_and_the_clipboard_offers_it)
{
    auto const wanted = m_folder.path() / "probe_20261217_040000.png";
    auto const first = shoot({ .x = 0, .y = 0, .width = 160, .height = 100, .scale = 1 }, wanted);
    ASSERT_EQ(first.file, wanted);
    auto const second = shoot({ .x = 10, .y = 10, .width = 30, .height = 20, .scale = 1 }, wanted);
    ASSERT_EQ(second.file, m_folder.path() / "probe_20261217_040000_2.png");
    auto const first_summary = shell::testing::summarize_png(file_bytes(wanted));
    ASSERT_TRUE(first_summary);
    EXPECT_EQ(first_summary->width, 160) << "the first file kept";
    EXPECT_GT(first_summary->count_near(GREEN[0], GREEN[1], GREEN[2]), 100 * 50);

    for (auto const& path : { *first.file, *second.file }) {
        auto const checked = test::run_command({ "pngcheck", "-q", path.string() }, { .with_errors = true });
        EXPECT_EQ(checked.exit_code, 0) << path << ": " << checked.output;
    }

    EXPECT_TRUE(second.clipboard);
    auto const targets = while_pumping([] { return test::run_command({ "xclip", "-selection", "clipboard", "-t", "TARGETS", "-o" }); });
    EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;
    auto const pasted = while_pumping([] { return test::run_command({ "xclip", "-selection", "clipboard", "-t", "image/png", "-o" }); });
    ASSERT_EQ(pasted.exit_code, 0);
    auto const pasted_summary = shell::testing::summarize_png(std::vector<std::uint8_t>(pasted.output.begin(), pasted.output.end()));
    ASSERT_TRUE(pasted_summary);
    EXPECT_EQ(pasted_summary->width, 30);
    EXPECT_EQ(pasted_summary->height, 20);
}

// The rectangle is cut to the window: what lies beyond the page is not taken,
// and a rectangle wholly beyond it gives no picture at all.
TEST_F(PluginScreenshotPage, the_rectangle_is_cut_to_the_calling_window)
{
    struct Case {
        char const* name;
        plugins::ShotArea area;
        int width; // 0: no picture
        int height;
    } const cases[] = {
        { "past the right and bottom edges", { .x = 250, .y = 150, .width = 400, .height = 400, .scale = 1 }, 50, 30 },
        { "left of and above the page", { .x = -40, .y = -30, .width = 60, .height = 50, .scale = 1 }, 20, 20 },
        { "wholly beyond the page", { .x = 2000, .y = 0, .width = 10, .height = 10, .scale = 1 }, 0, 0 },
    };
    int shot = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcome = shoot(c.area, m_folder.path() / ("cut_" + std::to_string(++shot) + ".png"));
        if (c.width == 0) {
            EXPECT_FALSE(outcome.file);
            EXPECT_FALSE(outcome.clipboard);
            continue;
        }
        ASSERT_TRUE(outcome.file);
        auto summary = shell::testing::summarize_png(file_bytes(*outcome.file));
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->width, c.width);
        EXPECT_EQ(summary->height, c.height);
    }
}

}
}
