/*
 * Checks the work done around program start: a table of steps, two periodic passes that write
 * files, two delayed timers and the loading of plugins on a thread. The timer tests move a fake
 * clock by hand, while the thread tests run real threads and poll with a time limit. Showing the
 * meter and opening plugin windows take a second hop: the work is posted, and nothing is visible
 * until run_posted plays the part of the UI thread.
 */
#include "app/startup_threads.h"

#include "app/plugin_host_seam.h"
#include "combat/store/identity/identity_write.h"

#include "combat/store/ledger/ledger_write.h"
#include "support/host_seam.h"
#include "support/ledger_messages.h"
#include "support/log_capture.h"
#include "support/log_recorder.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <pthread.h>

namespace ky::app {
namespace {

using namespace std::chrono_literals;
using logging::Level;

TEST(StartupSteps, run_the_six_steps_in_order_and_succeed_here)
{
    std::vector<std::string_view> names;
    for (auto const& step : startup_step_table())
        names.push_back(step.name);
    EXPECT_EQ(names, (std::vector<std::string_view> { "above", "no-focus", "icons", "plugin windows", "pieces", "quiet" }));

    test::LogCapture log;
    test::LoopApp app;
    startup_steps(app.handle(), startup_step_table());
    // A failing step leaves a warning, as the next test shows, so an empty log means that all six
    // succeeded.
    EXPECT_TRUE(log.records().empty());
}

TEST(StartupSteps, a_failing_step_is_logged_and_the_next_one_runs)
{
    // Static so that the lambdas below can reach it without a capture. A static keeps its contents
    // when the test is repeated in one process, hence the clear.
    static std::vector<std::string> ran;
    ran.clear();
    StartupStep const steps[] = {
        { "above", [](AppHandle) -> Result<void> { ran.emplace_back("above"); return Error("no window manager"); } },
        { "quiet", [](AppHandle) -> Result<void> { ran.emplace_back("quiet"); return {}; } },
    };
    test::LogCapture log;
    test::LoopApp app;
    startup_steps(app.handle(), steps);
    EXPECT_EQ(ran, (std::vector<std::string> { "above", "quiet" }));
    // The warning describes the step in words of its own and then adds the error's message; the
    // bare name "above" is not what gets logged.
    EXPECT_EQ(log.messages(Level::Warn), (std::vector<std::string> { "Could not add the KWin above rule: no window manager" }));
}

TEST(StartupLoops, the_character_sheets_pass_writes_a_changed_sheet_and_keeps_the_loop_going)
{
    test::TempDir folder;
    auto const file = folder / "character_sheets.json";
    combat::DataStorage store;
    // Having nothing to write is no reason to stop: the pass returns Continue here just as it does
    // after a write.
    EXPECT_EQ(character_sheets_pass(store, file), blocking::PeriodicThread::Next::Continue);
    EXPECT_FALSE(std::filesystem::exists(file)); // no local player, no sheet

    // The program keeps one sheet store: a character of this test's own.
    test::StoreSetup(store).local(1001).local_name("Loopa").own_server(2014);
    // Supplies the level 45 that the written sheet is expected to show.
    store.identity().update_self_record("Loopa", 5, true, 45);
    EXPECT_EQ(character_sheets_pass(store, file), blocking::PeriodicThread::Next::Continue);
    // The key joins the server and the name as 2014:Loopa. The match ends after the level, so
    // fields written later in the sheet do not affect it.
    EXPECT_NE(test::read_file(file).find(R"("2014:Loopa":{"name":"Loopa","serverId":2014,"class":"Cleric","level":45,)"), std::string::npos)
        << test::read_file(file);
}

TEST(StartupLoops, the_entry_ledger_pass_writes_the_file_and_keeps_the_loop_going)
{
    test::TempDir folder;
    auto const file = folder / "entry_ledger.json";
    combat::DataStorage store;
    EXPECT_EQ(entry_ledger_pass(store, file), blocking::PeriodicThread::Next::Continue);
    EXPECT_FALSE(std::filesystem::exists(file)); // no dungeon entry, no file

    (void)store.identity().bind_from_login(4'242);
    // The body is two little-endian 32-bit numbers, 0 and then 650'001, so 8 bytes in all.
    auto const map_load = test::message(0x3621, test::join({ test::u32_le(0), test::u32_le(650'001) }));
    // Feeding this message to the ledger is what gives the second pass an entry to write.
    store.ledger().with_ledger([&](combat::EntryLedger& ledger) { test::observe_ledger(ledger, 1'000, map_load); });
    EXPECT_EQ(entry_ledger_pass(store, file), blocking::PeriodicThread::Next::Continue);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(PeriodicThread, runs_passes_on_a_named_thread_until_one_says_stop)
{
    // Atomic because the passes change these on their own thread while the test polls them from
    // this one.
    std::atomic<int> passes { 0 };
    std::atomic<bool> named { false };
    auto thread = blocking::PeriodicThread::start("character-sheets", 1ms, [&] {
        // On Linux a thread name takes at most 16 bytes with its closing zero. character-sheets
        // has 16 characters, so its final s is lost.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named = std::string(name) == "character-sheet"; // cut to the 15 bytes a name holds
        // The name check is stored before the count goes up, so it is settled once passes reads 3.
        // The third pass returns Stop; a fourth would make the count 4 and fail the check after
        // the join.
        return ++passes == 3 ? blocking::PeriodicThread::Next::Stop : blocking::PeriodicThread::Next::Continue;
    });
    ASSERT_TRUE(thread);
    EXPECT_TRUE(test::eventually([&] { return passes == 3; }, 5s));
    thread.value().reset(); // joins the ended thread
    EXPECT_EQ(passes, 3);
    EXPECT_TRUE(named);
}

TEST(PeriodicThread, destroying_it_during_the_wait_ends_it_at_once)
{
    std::atomic<int> passes { 0 };
    // With a period of an hour, a pass counted in this test could only have run straight after the
    // start.
    auto thread = blocking::PeriodicThread::start("entry-ledger", 1h, [&] {
        ++passes;
        return blocking::PeriodicThread::Next::Continue;
    });
    ASSERT_TRUE(thread);
    thread.value().reset(); // would wait an hour if the wait did not wake
    EXPECT_EQ(passes, 0) << "the first pass comes one full period after the start";
}

TEST(StartupTimers, details_reopen_comes_once_after_600_ms)
{
    test::LogCapture log;
    test::LoopApp app;
    reopen_details_later(app.handle(), 3);
    // One millisecond short of the delay nothing is ready; the next step makes it exactly 600 ms.
    app.runtime.advance(599ms);
    EXPECT_EQ(app.runtime.run_ready(), 0u);
    app.runtime.advance(1ms);
    EXPECT_EQ(app.runtime.run_ready(), 1u);
    EXPECT_EQ(log.messages(Level::Warn), (std::vector<std::string> { "details window reopen failed: monitor 3 is not connected" }));
    // The failure is final: no timer is left that would try again.
    EXPECT_EQ(app.runtime.pending(), 0u);
    EXPECT_FALSE(app.shell.window_exists("details"));
}

TEST(StartupTimers, details_reopen_builds_the_window_on_its_monitor)
{
    test::LoopApp app;
    app.register_state();
    reopen_details_later(app.handle(), 0);
    app.runtime.advance(600ms);
    EXPECT_EQ(app.runtime.run_ready(), 1u);
    auto details = app.shell.window("details");
    ASSERT_TRUE(details);
    EXPECT_EQ(details->size, (shell::Size { 1920, 1080 }));
}

TEST(StartupTimers, meter_shown_on_the_ui_thread_after_8_s)
{
    test::LoopApp app;
    app.register_state();
    // The stored wish starts as false and the window starts hidden, so both have to change for the
    // test to pass.
    app.state->settings->set("dpsMeter.showMeter", "false");
    ASSERT_TRUE(app.shell.create_window({ .label = "main", .visibility = shell::Visibility::Hidden }));
    show_meter_later(app.handle());
    app.runtime.advance(7999ms);
    EXPECT_EQ(app.runtime.run_ready(), 0u);
    app.runtime.advance(1ms);
    EXPECT_EQ(app.runtime.run_ready(), 1u);
    EXPECT_FALSE(app.shell.window("main")->visible) << "the window work waits for the UI thread";
    app.shell.run_posted();
    EXPECT_TRUE(app.shell.window("main")->visible);
    EXPECT_EQ(app.state->settings->get("dpsMeter.showMeter"), "true");
}

TEST(StartupThreads, after_the_load_the_ui_thread_opens_the_plugins_own_windows)
{
    test::LoopApp app;
    app.register_state();
    // Both plugins are on disk, but only clock is listed for a window of its own. The single label
    // at the end therefore shows that tabbed was loaded without getting one.
    test::write_plugin(app.folder / "plugins" / "clock", "clock");
    test::write_plugin(app.folder / "plugins" / "tabbed", "tabbed");
    app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["clock"])");
    auto host = new_plugin_host(app.handle(), *app.state);
    app.shell.state().manage(host);
    test::ScopedHostSeam const seam(app.handle(), host);
    // Runs the thread's body right here, so the load is over when the call returns and only the
    // posted window work is left.
    load_plugins_thread(app.handle(), *host);
    EXPECT_TRUE(app.shell.window_labels().empty()) << "the windows wait for the UI thread";
    app.shell.run_posted();
    EXPECT_EQ(app.shell.window_labels(), std::vector<std::string> { "plugin-clock" });
}

TEST(StartupThreads, named_one_shot_threads_run_their_body)
{
    test::LogCapture log;
    test::LoopApp app;
    app.register_state();
    ASSERT_TRUE(start_load_plugins_thread(app.handle(), new_plugin_host(app.handle(), *app.state)));
    EXPECT_TRUE(test::eventually([&] { return log.contains(Level::Info, "Plugins: checked and loaded in "); }, 5s));
    // Read without a second wait, so this record has to be logged before the timing record awaited
    // above.
    EXPECT_TRUE(log.contains(Level::Info, "Plugins: 0 loaded (developer mode off)"));
    ASSERT_TRUE(start_startup_steps_thread(app.handle()));
}

TEST(StartupThreads, the_dock_is_brought_in_step_once_the_plugins_are_loaded)
{
    test::LoopApp app;
    app.register_state();
    test::write_plugin(app.folder.path() / "plugins" / "clock", "clock");
    auto host = new_plugin_host(app.handle(), *app.state);
    app.shell.state().manage(host);
    test::ScopedHostSeam const seam(app.handle(), host);
    ASSERT_TRUE(start_load_plugins_thread(app.handle(), host));
    // The sync runs on the UI thread and builds the dock on the runtime.
    EXPECT_TRUE(test::eventually(
        [&] {
            // Both queues are drained on every poll, because the load ends at an unknown moment
            // and the posted sync then leaves more work on the runtime.
            app.shell.run_posted();
            app.runtime.run_ready();
            return app.shell.window_exists("plugins-dock");
        },
        5s));
}

}
}
