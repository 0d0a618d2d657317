#include "app/plugin_host_seam.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

namespace ky::app {
namespace {

// The layout editor asks the seam which plugins may have widgets: the loaded
// ones holding "widgets" and not turned off.
TEST(PluginHostSeam, answers_which_loaded_plugins_hold_a_permission)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock", { { "permissions", { "widgets" } } });
    test::write_plugin(app.folder / "plugins" / "b", "notes", { { "permissions", { "widgets" } } });
    test::write_plugin(app.folder / "plugins" / "c", "timers", { { "permissions", { "window" } } });
    app.state->settings->set("dpsMeter.pluginsDisabled", R"(["notes"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    auto seam = plugin_host_seam(host);
    EXPECT_TRUE(seam->ids_with_permission("widgets").empty()) << "nothing before the first load";
    host->load_all();
    EXPECT_EQ(seam->ids_with_permission("widgets"), (std::vector<std::string> { "clock" }));
    EXPECT_TRUE(no_plugin_host_seam()->ids_with_permission("widgets").empty());
    capture::set_message_hook(nullptr);
}

}
}
