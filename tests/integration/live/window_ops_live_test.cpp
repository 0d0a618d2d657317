// The window helpers on real GTK windows: the state text reads what the shell
// set up (keep-above, no focus, an alpha channel, an input shape).
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/virtual_display.h"
#include "windows/window_ops.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ky::windows {
namespace {

using shell::Point;
using shell::WindowSpec;

// Opens a plain window and a frameless, transparent, on-top one on a virtual display, then
// compares the whole state text of each with an expected line. The second window is changed step
// by step, so its expectations build on the calls before them: focus refused and a clickable area
// set, then the area cleared and the window hidden. The texts are polled while the loop is pumped,
// because the window manager's part of the state arrives later than the call.
TEST(WindowOpsLive, state_text_follows_what_the_shell_set)
{
    test::VirtualDisplay display;
    ASSERT_TRUE(display.ready()) << display.error();
    auto shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
    shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
    ASSERT_FALSE(shell->begin({}).has_value());
    auto control = std::make_unique<shell::testing::TestControl>(*shell);

    ASSERT_TRUE(shell->create_window(WindowSpec { .label = "settings", .url = shell::asset_url("index.html"), .position = Point { 20, 20 }, .size = { 300, 200 } }));
    ASSERT_TRUE(shell->create_window(WindowSpec { .label = "main", .url = shell::asset_url("index.html"), .position = Point { 400, 100 }, .size = { 300, 200 }, .decorations = shell::Decorations::Frameless, .transparent = true, .stacking = shell::Stacking::OnTop, .focus_on_show = shell::FocusOnShow::Leave }));
    std::string const plain = "shown true, click-through false, topmost false, layered false, never activates false";
    EXPECT_TRUE(control->pump_until([&] { return state_text(*shell, "settings") == plain; }, 10000)) << state_text(*shell, "settings");

    ASSERT_TRUE(shell->set_accepts_focus("main", false));
    // One 40 by 30 area in a 300 by 200 window is enough for the text to read click-through true.
    ASSERT_TRUE(shell->set_clickable_areas("main", std::vector<shell::Rect> { { 0, 0, 40, 30 } }));
    std::string const locked_meter = "shown true, click-through true, topmost true, layered true, never activates true";
    EXPECT_TRUE(control->pump_until([&] { return state_text(*shell, "main") == locked_meter; }, 10000)) << state_text(*shell, "main");

    ASSERT_TRUE(shell->set_clickable_areas("main", std::nullopt));
    hide(*shell, "main");
    // The window manager drops the state of a window it no longer shows.
    std::string const hidden_meter = "shown false, click-through false, topmost false, layered true, never activates true";
    EXPECT_TRUE(control->pump_until([&] { return state_text(*shell, "main") == hidden_meter; }, 10000)) << state_text(*shell, "main");

    // No window was created under this label, so a fixed answer comes back instead of a state
    // line.
    EXPECT_EQ(state_text(*shell, "history"), "no window handle");
    // The control was built on the shell, so it goes first; the display is declared before both
    // and outlives them.
    control.reset();
    shell.reset();
}

}
}
