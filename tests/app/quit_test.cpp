/*
 * Checks how settings, window places and character sheets are saved when the program ends, whether
 * the quit comes from a direct call, an exit event or a signal. The usual chain is driven by hand:
 * flush_before_exit queues a job on a manual pool, run_all runs it, and the fake shell then holds
 * the exit code. A signal adds one step in front, work posted to the UI thread that run_posted
 * carries out. Since the test pumps both queues itself, it can also look at the state between the
 * request and the exit.
 */
#include "app/quit.h"

#include "app/quit_signals.h"
#include "combat/store/identity/identity_write.h"
#include "support/log_capture.h"
#include "support/log_recorder.h"
#include "support/loop_app.h"
#include "support/store_builders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace ky::app {
namespace {

using logging::Level;

class QuitTest : public ::testing::Test {
protected:
    void SetUp() override { m_app.register_state(); }

    nlohmann::json saved_settings() const { return nlohmann::json::parse(test::read_file(m_app.folder / "settings.json")); }

    // Later writes of the settings fail: a folder stands where the file goes.
    void block_settings_file()
    {
        // The old file has to go first: create_directory fails when something other than a folder
        // already has that name.
        std::filesystem::remove(m_app.folder / "settings.json");
        std::filesystem::create_directory(m_app.folder / "settings.json");
        // Changed after the folder is in place, so the settings hold a value that cannot have
        // reached the file.
        m_app.state->settings->set("dpsMeter.language", "en");
    }

    // Declared before m_app, so it is built first and destroyed last and is listening for the
    // whole life of the app.
    test::LogCapture m_log;
    test::LoopApp m_app;
};

TEST_F(QuitTest, quitting_without_traffic_saves_the_settings_and_exits_with_0)
{
    m_app.state->settings->set("dpsMeter.language", "de");
    flush_before_exit(m_app.handle());
    m_app.pool.run_all();

    EXPECT_EQ(m_app.shell.exit_code(), 0);
    // Compares the whole document, so an extra key written by the quit would fail here too.
    EXPECT_EQ(saved_settings(), (nlohmann::json { { "dpsMeter.language", "de" } }));
    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
    EXPECT_TRUE(m_log.messages(Level::Info).empty());
}

TEST_F(QuitTest, the_windows_places_are_saved_at_the_quit_not_only_every_5_s)
{
    // The main window is created at 100,120 and then moved to 613,347, so the saved numbers tell
    // the place at the quit from the place at creation.
    ASSERT_TRUE(m_app.shell.create_window({ .label = "main", .position = shell::Point { 100, 120 }, .size = { 400, 300 } }));
    ASSERT_TRUE(m_app.shell.create_window({ .label = "settings", .position = shell::Point { 30, 40 }, .size = { 760, 800 } }));
    ASSERT_TRUE(m_app.shell.set_position("main", shell::Point { 613, 347 }));
    flush_before_exit(m_app.handle());
    m_app.pool.run_all();

    auto const saved = saved_settings();
    // Places are stored as text. A missing key yields the empty default and fails the comparison,
    // while a stored number would make value() throw. The main window uses the bare "window.x";
    // the other window has its label in the key.
    EXPECT_EQ(saved.value("window.x", ""), "613");
    EXPECT_EQ(saved.value("window.y", ""), "347");
    EXPECT_EQ(saved.value("window.settings.x", ""), "30");
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

TEST_F(QuitTest, a_store_with_hits_on_no_boss_takes_no_fight_and_still_exits_with_0)
{
    m_app.world.hit({ .attacker = 1001, .target = 700 });
    // Makes sure the hit reached the store; otherwise the missing history folder below would prove
    // nothing.
    ASSERT_GE(m_app.world.store->generation(), 1u);
    flush_before_exit(m_app.handle());
    m_app.pool.run_all();
    settings_persistence_event(m_app.handle(), shell::RunEvent::ExitRequested);
    settings_persistence_event(m_app.handle(), shell::RunEvent::Exit);

    EXPECT_TRUE(m_log.messages(Level::Warn).empty());
    EXPECT_EQ(m_log.count_containing("before combat data is cleared"), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_app.folder / "history"));
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

TEST_F(QuitTest, unwritable_settings_are_reported_at_every_flush_and_the_exit_goes_on)
{
    block_settings_file();
    flush_before_exit(m_app.handle());
    m_app.pool.run_all();
    settings_persistence_event(m_app.handle(), shell::RunEvent::ExitRequested);
    settings_persistence_event(m_app.handle(), shell::RunEvent::Exit);

    std::size_t reported = 0;
    for (auto const& warning : m_log.messages(Level::Warn))
        reported += warning.starts_with("Could not save final settings: ") ? 1 : 0;
    // One warning comes from the pool job and one from each of the two exit events: 1 + 1 + 1 = 3.
    // A failed save neither silences the later ones nor changes the exit code.
    EXPECT_EQ(reported, 3u);
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

TEST_F(QuitTest, exit_hook_saves_the_settings_on_both_exit_events_without_asking_to_exit)
{
    for (auto event : { shell::RunEvent::ExitRequested, shell::RunEvent::Exit }) {
        SCOPED_TRACE(static_cast<int>(event));
        // Each event gets its own value, so the second pass cannot succeed on the file the first
        // one left behind.
        auto value = event == shell::RunEvent::Exit ? "exit" : "requested";
        m_app.state->settings->set("window.note", value);
        settings_persistence_event(m_app.handle(), event);
        EXPECT_EQ(saved_settings(), (nlohmann::json { { "window.note", value } }));
    }
    // The hook saves at once, without the pool, and leaves the exit code unset; setting it is the
    // part of flush_before_exit.
    EXPECT_EQ(m_app.shell.exit_code(), std::nullopt);
}

TEST_F(QuitTest, the_saves_run_as_one_pool_job_off_the_callers_thread_and_a_second_quit_starts_none)
{
    m_app.state->settings->set("dpsMeter.language", "nl");
    flush_before_exit(m_app.handle());
    // Called again while the first job is still waiting, so a second job would show as 2 in
    // pending() below.
    flush_before_exit(m_app.handle());
    EXPECT_EQ(m_app.shell.exit_code(), std::nullopt) << "the exit waits for the saves";
    EXPECT_NE(saved_settings(), (nlohmann::json { { "dpsMeter.language", "nl" } })) << "nothing is saved before the job runs";
    EXPECT_EQ(m_app.pool.pending(), 1u);
    EXPECT_EQ(m_app.pool.next_gate(), std::nullopt);
    m_app.pool.run_all();

    EXPECT_EQ(m_app.shell.exit_code(), 0);
    EXPECT_EQ(saved_settings(), (nlohmann::json { { "dpsMeter.language", "nl" } }));
}

TEST_F(QuitTest, a_pool_that_has_shut_down_drops_the_saves_and_the_program_still_exits_with_0)
{
    {
        // run_all is never called on this pool, so its job can go away only with the pool at the
        // closing brace. The exit code is unset inside the block and 0 after it: dropping the job
        // must still lead to the exit.
        test::ManualPool closed;
        flush_before_exit(app::AppHandle { m_app.shell, m_app.runtime, closed, nullptr });
        EXPECT_EQ(m_app.shell.exit_code(), std::nullopt);
    }
    EXPECT_EQ(m_app.shell.exit_code(), 0);
}

// Uses plain TEST, not the fixture, so register_state is never called and the flush finds no state
// to save.
TEST(QuitWithoutState, still_exits_with_0)
{
    test::LogCapture log;
    test::LoopApp app;
    flush_before_exit(app.handle());
    app.pool.run_all();
    EXPECT_EQ(app.shell.exit_code(), 0);
    EXPECT_TRUE(log.messages(Level::Warn).empty());
}

TEST_F(QuitTest, first_quit_signal_starts_the_orderly_quit_on_the_ui_thread_and_later_ones_nothing)
{
    QuitOnSignal quit(m_app.handle());
    quit.on_signal("SIGTERM");
    EXPECT_EQ(m_app.shell.exit_code(), std::nullopt) << "the quit waits for the UI thread";
    quit.on_signal("SIGINT");
    quit.on_signal("SIGHUP");
    // Set after all three signals but before the posted work runs. It still reaches the file,
    // because the values are taken when the save runs and not when the signal arrives.
    m_app.state->settings->set("dpsMeter.language", "fr");
    // The order matters: the posted work queues the pool job, so running the pool first would find
    // nothing to do.
    m_app.shell.run_posted();
    m_app.pool.run_all();

    EXPECT_EQ(m_app.shell.exit_code(), 0);
    EXPECT_EQ(saved_settings(), (nlohmann::json { { "dpsMeter.language", "fr" } }));
    // Three signals came in, but only the first is logged, under its own name.
    EXPECT_EQ(m_log.count_containing("received: saving and quitting"), 1u);
    EXPECT_TRUE(m_log.contains(Level::Info, "SIGTERM received: saving and quitting"));
}

TEST_F(QuitTest, a_sigterm_after_a_change_of_the_character_leaves_its_sheet_saved)
{
    // The program keeps one sheet store: a character of this test's own.
    test::StoreSetup(*m_app.world.store).local(1001).local_name("Quinn").own_server(2014);
    // From here on the test asks for no save itself; what the file holds must come from the quit.
    // The 45 passed here is the level looked for below.
    m_app.world.store->identity().update_self_record("Quinn", 5, true, 45);
    QuitOnSignal quit(m_app.handle());
    quit.on_signal("SIGTERM");
    m_app.shell.run_posted();
    m_app.pool.run_all();

    EXPECT_EQ(m_app.shell.exit_code(), 0);
    auto const saved = test::read_file(m_app.folder / "character_sheets.json");
    // The sheet's key joins server and name, "2014:Quinn". The text ends at the comma after the
    // level, so later fields of the sheet may change without failing this test.
    EXPECT_NE(saved.find(R"("2014:Quinn":{"name":"Quinn","serverId":2014,"class":"Cleric","level":45,)"), std::string::npos) << saved;
}

TEST_F(QuitTest, a_real_sigterm_ends_the_program_in_order)
{
    // Must be in place before the kill below, since the default action of SIGTERM would end the
    // test process.
    auto watcher = watch_quit_signals(m_app.handle());
    ASSERT_TRUE(watcher) << watcher.error().message();
    m_app.state->settings->set("dpsMeter.language", "it");
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // The signal is handled at a time the test does not control, so both queues are pumped again
    // and again until an exit code appears, for at most 10 s.
    EXPECT_TRUE(test::eventually(
        [&] {
            m_app.shell.run_posted(); // the test's thread stands in for the UI thread
            m_app.pool.run_all();
            return m_app.shell.exit_code().has_value();
        },
        std::chrono::seconds(10)));
    watcher.value().reset();
    EXPECT_EQ(m_app.shell.exit_code(), 0);
    EXPECT_EQ(saved_settings(), (nlohmann::json { { "dpsMeter.language", "it" } }));
}

}
}
