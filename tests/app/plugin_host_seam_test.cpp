#include "app/plugin_host_seam.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/log_capture.h"
#include "support/log_recorder.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

#include <thread>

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

// The first load starts the thread "plugin-events"; a start that fails is
// reported and left to the next load. The thread ends once the shell's gate
// closes.
TEST(PluginHostSeam, starts_the_feed_thread_once_and_again_after_a_failed_start)
{
    test::LogCapture log;
    test::LoopApp app;
    app.register_state();
    auto host = new_plugin_host(app.handle(), *app.state);
    app.watch.threads.mode = test::FakeThreads::Mode::Failing;
    host->load_all();
    EXPECT_TRUE(log.contains(logging::Level::Error, "Plugins: the thread \"plugin-events\" did not start: failed to spawn thread"));
    EXPECT_FALSE(host->feed_started());

    app.watch.threads.mode = test::FakeThreads::Mode::Held;
    host->load_all();
    host->load_all();
    EXPECT_EQ(app.watch.threads.names, (std::vector<std::string> { "plugin-events", "plugin-events" }));
    EXPECT_TRUE(host->feed_started());
    ASSERT_EQ(app.watch.threads.held.size(), 1u);

    app.watch.gate.close();
    app.watch.threads.run_held(); // returns: the quitting program's feed ends
    EXPECT_TRUE(app.shell.events().empty());
    capture::set_message_hook(nullptr);
}

// The started thread runs the feed on the real clock: an open plugin window
// hears the time, and the thread ends once the shell's gate closes.
TEST(PluginHostSeam, the_feed_thread_tells_the_time_until_the_shell_goes)
{
    using namespace std::chrono_literals;
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder / "plugins" / "a", "clock");
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    host->load_all();
    ASSERT_EQ(app.watch.threads.held.size(), 1u);
    ASSERT_TRUE(app.shell.create_window(shell::WindowSpec { .label = "plugin-clock" }));

    std::thread feed([&] { app.watch.threads.run_held(); });
    auto told_the_time = [&] {
        for (auto const& sent : app.shell.events()) {
            if (sent.target == "plugin-clock" && sent.payload.value("event", "") == "second")
                return sent.payload.at("data").is_number_integer();
        }
        return false;
    };
    EXPECT_TRUE(test::eventually(told_the_time, 10s));
    app.watch.gate.close();
    feed.join();
    capture::set_message_hook(nullptr);
}

}
}
