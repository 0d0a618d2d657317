#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace {

// WebKit takes a threshold only while the conservative one stays below the strict
// one, and otherwise keeps its default with no more than a console warning: the
// budget the web processes get must be the one the shell asks for.
TEST(WebProcessMemoryPressure, keeps_every_threshold_it_sets)
{
    WebKitMemoryPressureSettings* pressure = ky::shell::gtk::web_process_memory_pressure();
    ASSERT_NE(pressure, nullptr);
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(pressure), 200u);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(pressure), 0.5);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(pressure), 0.6);
    // Never killed for its size.
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(pressure), 0.0);
    webkit_memory_pressure_settings_free(pressure);
}

// Each measurement reads the whole map of the process; WebKit's 30 s made it the
// largest cost of an idle meter page.
TEST(WebProcessMemoryPressure, measures_its_size_every_five_minutes)
{
    WebKitMemoryPressureSettings* pressure = ky::shell::gtk::web_process_memory_pressure();
    ASSERT_NE(pressure, nullptr);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(pressure), 300.0);
    webkit_memory_pressure_settings_free(pressure);
}

}
