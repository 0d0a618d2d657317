#include "app/app_config.h"

#include <gtest/gtest.h>

namespace ky::app_config {
namespace {

TEST(AppConfig, main_window_is_the_frameless_transparent_meter_on_top)
{
    auto spec = main_window_spec();
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.url, "ky://localhost/index.html");
    EXPECT_EQ(spec.title, "Solvey");
    EXPECT_EQ(spec.size, (shell::Size { 400, 300 }));
    EXPECT_EQ(spec.position, std::nullopt);
    EXPECT_EQ(spec.min_size, std::nullopt);
    EXPECT_EQ(spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(spec.transparent);
    EXPECT_EQ(spec.background, std::nullopt);
    EXPECT_EQ(spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(spec.taskbar, shell::Taskbar::Shown);
    EXPECT_EQ(spec.focus_on_show, shell::FocusOnShow::Take);
    EXPECT_EQ(spec.visibility, shell::Visibility::Shown);
    EXPECT_EQ(spec.resizing, shell::Resizing::Resizable);
    // The start-up script is the shell's, for every window, not this window's own.
    EXPECT_TRUE(spec.startup_script.empty());
}

TEST(AppConfig, identity_and_start_up_script)
{
    EXPECT_STREQ(IDENTIFIER, "com.solvey.dpsmeter");
    EXPECT_STREQ(STARTUP_SCRIPT, "window.__KY_WINDOW_STARTUP__ = {loadsHidden:false,reusesSettings:false};");
}

}
}
