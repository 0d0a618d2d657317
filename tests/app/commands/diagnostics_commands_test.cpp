/*
 * Sends the language, debug-logging, packet-logging and debug-status commands through dispatch and
 * checks their replies together with the settings, log lines, files and plugin broadcasts they
 * leave behind. Each test builds its own AppWorld, but the two logging switches belong to the
 * process, so their fixtures switch them off again after each test. A recurring rule is that a
 * well-formed choice is stored even when acting on it fails, while a malformed argument stores
 * nothing. The status tests also call diagnostics directly with a fake desktop, which lets them
 * fix values that would otherwise come from the machine.
 */
#include "app/commands/diagnostics_commands.h"

#include "app/commands/command_table.h"
#include "logging/logger.h"
#include "logging/packet_log.h"
#include "support/app_world.h"
#include "support/log_capture.h"
#include "support/recording_plugin_seam.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

// Plays the call through the command entry, as a page sends it.
std::shared_ptr<test::CommandOutcome> invoke(test::AppWorld& app, std::string const& name, json args = json::object())
{
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = app.harness.shell_call(name, std::move(args), outcome);
    // The command must be claimed by the table. No queued work is run afterwards, so the callers
    // see only what was answered by the time dispatch returned.
    EXPECT_EQ(dispatch(app.harness.app(), call), shell::Handled::Yes);
    return outcome;
}

std::vector<std::string> events_named(shell::FakeShell& shell, std::string const& name)
{
    // Payloads are kept as JSON text in the order the shell saw the events. An empty result means
    // that no event had this name.
    std::vector<std::string> seen;
    for (auto const& event : shell.events()) {
        if (event.event == name)
            seen.push_back(event.payload.dump());
    }
    return seen;
}

void put(std::filesystem::path const& path, std::string_view text)
{
    // The language files sit two folders deep, as in i18n/skills/de.json, and writing a file needs
    // its folder to be there first.
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, text);
}

std::size_t debug_lines(test::LogCapture const& log, std::string const& message)
{
    std::size_t count = 0;
    for (auto const& record : log.records())
        count += record.level == Level::Debug && record.target == "app" && record.message == message ? 1 : 0;
    return count;
}

TEST(SetLanguage, reloads_the_game_texts_from_the_data_folder_and_keeps_the_choice)
{
    struct Case {
        char const* name;
        // When false, data_dir is left as AppWorld made it and the files written below are out of
        // the command's reach.
        bool data_folder;
        char const* language;
        char const* skill_name;
        char const* npc_name;
        std::vector<std::string> warnings;
    };
    Case const cases[] = {
        { "no data folder: the tables stay", false, "de", "Strike", "Mob", { "No i18n data dir available for language reload" } },
        { "the language's own file", true, "de", "Schlag", "Gegner", {} },
        { "an unknown language reads English", true, "tlh", "Strike from the data folder", "Foe", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        // The starting texts differ from those in the English files, so "Strike" means that the
        // tables were left alone and "Strike from the data folder" means that English was really
        // read as the fallback.
        app.world.load_tables(R"({"1001": "Strike"})", R"({"5": "Mob"})");
        test::TempDir data;
        put(data / "i18n/skills/de.json", R"({"1001": "Schlag"})");
        put(data / "i18n/skills/en.json", R"({"1001": "Strike from the data folder"})");
        put(data / "i18n/npcs/de.json", R"({"5": "Gegner"})");
        put(data / "i18n/npcs/en.json", R"({"5": "Foe"})");
        if (c.data_folder)
            app.state->data_dir = data.path();
        // Capturing begins after the tables are loaded, so the warnings compared below come from
        // the command alone.
        test::LogCapture log;
        test::ScopedPluginSeam plugins;

        EXPECT_EQ(invoke(app, "set_language", { { "language", c.language } })->value(), nullptr);
        EXPECT_EQ(app.world.skill_names->get(1001), c.skill_name);
        EXPECT_EQ(app.world.npc_table->name_of(5), c.npc_name);
        // The whole list is compared, so an unexpected warning fails the cases that read their
        // files as well.
        EXPECT_EQ(log.messages(Level::Warn), c.warnings);
        EXPECT_TRUE(log.contains(Level::Info, std::string("Language change requested: ") + c.language));
        // The language is kept as sent, even one the game texts do not exist in.
        EXPECT_EQ(app.state->settings->get("dpsMeter.language"), c.language);
        auto const sent = plugins->broadcasts();
        // Exactly one broadcast, and a guard for the indexing that follows.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].event, "language");
        EXPECT_EQ(sent[0].data, c.language);
        EXPECT_TRUE(events_named(app.harness.shell, "setting-changed").empty()) << "the page wrote the key itself just before";
    }
}

TEST(SetLanguage, a_faulty_language_changes_nothing)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    Case const cases[] = {
        { "missing", json::object(), "invalid args `language` for command `set_language`: command set_language missing required key language" },
        { "a number", { { "language", 1 } }, "invalid args `language` for command `set_language`: invalid type: integer `1`, expected a string" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        test::LogCapture log;
        EXPECT_EQ(invoke(app, "set_language", c.args)->error(), c.error);
        EXPECT_EQ(app.state->settings->get("dpsMeter.language"), std::nullopt);
        // Not even the "Language change requested" line may appear: the argument is refused before
        // the command starts its work.
        EXPECT_TRUE(log.records().empty());
    }
}

// Debug logging is one switch for the whole process: every test leaves it off.
class DebugLogging : public ::testing::Test {
protected:
    // Google Test runs this even after a fatal assertion in the test body, so a switch left on
    // cannot reach the next test.
    void TearDown() override { (void)logging::set_debug_logging(false, app.folder.path()); }

    test::AppWorld app;
};

TEST_F(DebugLogging, every_switch_on_snapshots_the_windows_and_the_choice_is_kept)
{
    struct Step {
        bool enabled;
        char const* setting;
        // A running total, because one capture spans all the steps: switching on twice gives 1 and
        // then 2, and switching off adds nothing.
        std::size_t snapshots;
    };
    Step const steps[] = {
        { true, "true", 1 },
        { true, "true", 2 }, // already on: the snapshot is written again
        { false, "false", 2 },
        { false, "false", 2 },
    };
    test::LogCapture log;
    for (auto const& step : steps) {
        EXPECT_EQ(invoke(app, "set_debug_logging", { { "enabled", step.enabled } })->value(), nullptr);
        EXPECT_EQ(logging::debug_logging_enabled(), step.enabled);
        // Settings hold text, so the flag is compared with "true" or "false" and not with a
        // boolean.
        EXPECT_EQ(app.state->settings->get("dpsMeter.debugLoggingEnabled"), step.setting);
        EXPECT_EQ(log.count_containing("DEBUG windows - == window snapshot (debug logging turned on)"), step.snapshots);
    }
    EXPECT_TRUE(std::filesystem::exists(app.folder / "debug.log"));
    // The sender of the command gets no change event for the key, just as with the language.
    EXPECT_TRUE(events_named(app.harness.shell, "setting-changed").empty());
}

TEST_F(DebugLogging, a_log_file_that_cannot_be_opened_refuses_but_keeps_the_choice)
{
    // The application-data folder is a plain file, so debug.log cannot exist in it.
    test::write_file(app.folder / "not-a-folder", "");
    // Must be set before the call, since the command takes the folder for debug.log from the
    // state.
    app.state->app_data_dir = app.folder / "not-a-folder";
    test::LogCapture log;
    auto const error = invoke(app, "set_debug_logging", { { "enabled", true } })->error();
    // Only the start is fixed. The full reply is then used to check that the log carries the same
    // error text.
    EXPECT_TRUE(error.starts_with("Could not open " + (app.folder / "not-a-folder" / "debug.log").string())) << error;
    EXPECT_TRUE(log.contains(Level::Warn, "Debug file logging could not start: " + error));
    // A failed start does not undo the choice: the setting reads "true" although no log file could
    // be opened.
    EXPECT_EQ(app.state->settings->get("dpsMeter.debugLoggingEnabled"), "true") << "the next start tries again";
}

TEST_F(DebugLogging, without_an_application_data_folder_debug_logging_is_refused)
{
    // An empty path counts as having no folder, and the command refuses before switching anything
    // on.
    app.state->app_data_dir.clear();
    EXPECT_EQ(invoke(app, "set_debug_logging", { { "enabled", true } })->error(), "set_debug_logging: the application state has no application-data folder");
    EXPECT_FALSE(logging::debug_logging_enabled());
}

TEST_F(DebugLogging, a_faulty_flag_switches_nothing)
{
    // The text "true" is not converted to a flag. The setting stays absent, which differs from a
    // stored "false".
    EXPECT_EQ(invoke(app, "set_debug_logging", { { "enabled", "true" } })->error(),
        "invalid args `enabled` for command `set_debug_logging`: invalid type: string \"true\", expected a boolean");
    EXPECT_FALSE(logging::debug_logging_enabled());
    EXPECT_EQ(app.state->settings->get("dpsMeter.debugLoggingEnabled"), std::nullopt);
}

// Packet logging is one switch for the whole process: every test leaves it off.
class PacketLogging : public ::testing::Test {
protected:
    void TearDown() override { (void)logging::set_packet_logging(false, app.folder.path()); }

    // Finds packet logs by the start and end of their names, because the part between is chosen
    // when the file is made. It looks only at direct entries of the folder, and the order of a
    // directory iterator is unspecified, so comparing two results is dependable for one file at
    // most.
    std::vector<std::filesystem::path> packet_files() const
    {
        std::vector<std::filesystem::path> found;
        for (auto const& entry : std::filesystem::directory_iterator(app.folder.path())) {
            auto const name = entry.path().filename().string();
            if (name.starts_with("packets_") && name.ends_with(".txt"))
                found.push_back(entry.path());
        }
        return found;
    }

    test::AppWorld app;
};

TEST_F(PacketLogging, on_starts_a_packet_file_off_closes_it_and_the_choice_is_kept)
{
    test::LogCapture log;
    EXPECT_EQ(invoke(app, "set_packet_logging", { { "enabled", true } })->value(), nullptr);
    // Taken while logging is on, so the name can be matched against both the start and the stop
    // message.
    auto const files = packet_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(log.contains(Level::Info, "Raw packet logging started: " + files.front().string()));
    EXPECT_EQ(app.state->settings->get("dpsMeter.saveRawPackets"), "true");
    EXPECT_TRUE(logging::PacketLog::the().enabled());

    EXPECT_EQ(invoke(app, "set_packet_logging", { { "enabled", false } })->value(), nullptr);
    EXPECT_TRUE(log.contains(Level::Info, "Raw packet logging stopped: " + files.front().string()));
    EXPECT_EQ(app.state->settings->get("dpsMeter.saveRawPackets"), "false");
    EXPECT_FALSE(logging::PacketLog::the().enabled());
    // Compares the full list with the one taken before, so switching off may neither delete the
    // file nor begin another.
    EXPECT_EQ(packet_files(), files) << "switching off keeps the file";
    EXPECT_TRUE(events_named(app.harness.shell, "setting-changed").empty());
}

TEST_F(PacketLogging, a_packet_file_that_cannot_be_made_refuses_but_keeps_the_choice)
{
    // The application-data folder is a plain file, so no packet log can exist in it.
    test::write_file(app.folder / "not-a-folder", "");
    // Replaces the folder only for the command. TearDown still uses the real temporary folder.
    app.state->app_data_dir = app.folder / "not-a-folder";
    test::LogCapture log;
    auto const error = invoke(app, "set_packet_logging", { { "enabled", true } })->error();
    // The check is split around the variable part of the file name: the text before it here, the
    // suffix and the system's reason in the next check.
    EXPECT_TRUE(error.starts_with("Could not create " + (app.folder / "not-a-folder" / "packets_").string())) << error;
    EXPECT_TRUE(error.ends_with(".txt: Not a directory")) << error;
    EXPECT_TRUE(log.contains(Level::Warn, "Raw packet logging could not start: " + error));
    EXPECT_EQ(app.state->settings->get("dpsMeter.saveRawPackets"), "true") << "the next start tries again";
}

TEST(PacketLoggingArguments, a_faulty_flag_switches_nothing_and_keeps_no_setting)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    };
    Case const cases[] = {
        { "missing", json::object(), "invalid args `enabled` for command `set_packet_logging`: command set_packet_logging missing required key enabled" },
        { "a number", { { "enabled", 1 } }, "invalid args `enabled` for command `set_packet_logging`: invalid type: integer `1`, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        EXPECT_EQ(invoke(app, "set_packet_logging", c.args)->error(), c.error);
        EXPECT_EQ(app.state->settings->get("dpsMeter.saveRawPackets"), std::nullopt);
        // Looks at the whole store and not just this key, so a value written under another name
        // would be noticed too.
        EXPECT_TRUE(app.state->settings->all().empty());
        EXPECT_FALSE(logging::PacketLog::the().enabled());
    }
}

// Stands in for the real desktop so that the window list and the meter's own rights are chosen by
// the test. It reports no foreground window and no other process as elevated.
class FakeDesktop final : public window_detector::Desktop {
public:
    std::vector<window_detector::WindowFacts> windows;
    bool elevated { false };

    std::vector<window_detector::WindowFacts> top_level_windows() override { return windows; }
    std::optional<window_detector::WindowFacts> foreground_window() override { return std::nullopt; }
    bool meter_elevated() override { return elevated; }
    std::optional<bool> process_elevated(std::uint32_t) override { return false; }
};

TEST(DebugStatus, tells_the_lock_the_ping_the_damage_the_game_window_and_the_capture_right)
{
    // The detector's clock reads this variable by reference, so it is declared first and outlives
    // the detector.
    std::uint64_t now = 1'000'000;
    capture::CombatPortDetector detector([&now] { return now; });
    combat::PingTracker ping([] { return combat::PingTracker::ClockReading { 0, 0 }; });
    test::MeterWorld world;
    FakeDesktop desktop;

    // With nothing observed, the unknown values are null and not left out, while the damage
    // generation is 0 and the capture right is false.
    EXPECT_EQ(diagnostics(detector, ping, *world.store, desktop), json({
                                                                      { "aion2Window", nullptr },
                                                                      { "damageGeneration", 0 },
                                                                      { "device", nullptr },
                                                                      { "isAdmin", false },
                                                                      { "ping", nullptr },
                                                                      { "port", nullptr },
                                                                  }))
        << "before any game traffic";

    // The port is first proposed as a candidate and then seen in traffic with 50123 on the same
    // device. Port 7777 and this device are what the report shows afterwards.
    detector.record_candidate(7777, "lo (loopback)");
    detector.observe(7777, 50123, "lo (loopback)");
    std::vector<std::uint8_t> const request { 0x05, 0x23, 0x0C, 0x0F };
    std::vector<std::uint8_t> const answer { 0x03, 0x36, 0x00, 0x00, 0xF4, 0x01, 0, 0, 0, 0, 0, 0 }; // echoes stamp 500
    // Request and answer travel between the same two ports in opposite directions. The answer is
    // seen at 1'042 and the request at 1'000, which gives the expected ping of 42.
    ping.observe({ request, 50123, 7777, 1'000 }, 7777);
    ping.observe({ answer, 7777, 50123, 1'042 }, 7777);
    world.hit({ .attacker = 1001, .target = 7001 });
    world.hit({ .attacker = 1001, .target = 7001, .at = 1'500 });
    // The report gives this window's title, not its path or process number.
    desktop.windows = { { "AION2 - Daevanion", "Z:\\games\\AION2\\Bin64\\aion2.exe", true, 4242 } };
    desktop.elevated = true;

    EXPECT_EQ(diagnostics(detector, ping, *world.store, desktop), json({
                                                                      { "aion2Window", "AION2 - Daevanion" },
                                                                      { "damageGeneration", world.store->generation() },
                                                                      { "device", "lo (loopback)" },
                                                                      { "isAdmin", true },
                                                                      { "ping", 42 },
                                                                      { "port", 7777 },
                                                                  }));
    // The report was compared with the store's own number, which would also hold if it never
    // moved. Two hits were recorded, so it must have reached at least 2.
    EXPECT_GE(world.store->generation(), 2u) << "raised by every recorded hit";
}

TEST(DebugStatus, the_command_answers_every_member_before_any_traffic)
{
    test::AppWorld app;
    // debug_status refuses to answer without a port detector, so one is supplied although it has
    // seen nothing.
    app.state->port_detector = std::make_shared<capture::CombatPortDetector>();
    auto const reply = invoke(app, "debug_status")->value();
    ASSERT_TRUE(reply.is_object()) << reply;
    EXPECT_EQ(reply["port"], nullptr);
    EXPECT_EQ(reply["device"], nullptr);
    EXPECT_EQ(reply["ping"], nullptr);
    // Indexing with operator[] would add a missing key as null to this reply, which is why the
    // size check at the end matters.
    EXPECT_EQ(reply["damageGeneration"], 0);
    // The desktop and the capture right are this machine's.
    EXPECT_TRUE(reply["aion2Window"].is_null() || reply["aion2Window"].is_string());
    // Only the type is checked here and for the window above, since the values depend on where the
    // test runs.
    EXPECT_TRUE(reply["isAdmin"].is_boolean());
    EXPECT_EQ(reply["captureDrops"], json::array()) << "no capture, no device";
    // The six members that diagnostics returns plus captureDrops. A key that was missing and got
    // added by the indexing above would count too, but a renamed one would push the total past
    // seven.
    EXPECT_EQ(reply.size(), 7u);
}

TEST(DebugStatus, lists_what_each_capture_device_dropped)
{
    test::AppWorld app;
    app.state->port_detector = std::make_shared<capture::CombatPortDetector>();
    app.state->capture_drops = std::make_shared<capture::CaptureDrops>();
    // Asking for the same device twice reaches the same counters, so the two additions end up in
    // one entry with library 3 and channel 2.
    app.state->capture_drops->device("veth1")->library.add(3);
    app.state->capture_drops->device("veth1")->channel.add(2);
    // Counters past 2^53 still come out whole.
    app.state->capture_drops->device("lo (loopback)")->library.add(std::numeric_limits<std::uint64_t>::max());
    // Two devices were counted, veth1 first, yet the loopback device leads the expected array.
    // JSON arrays compare in order, so the list must not follow the order of first use.
    auto const reply = invoke(app, "debug_status")->value();
    EXPECT_EQ(reply["captureDrops"], json::parse(R"json([
        {"device": "lo (loopback)", "library": 18446744073709551615, "channel": 0},
        {"device": "veth1", "library": 3, "channel": 2}
    ])json"));
}

TEST(DiagnosticsCommands, a_partly_built_state_refuses_instead_of_crashing)
{
    struct Case {
        char const* command;
        json args;
        // Each message names the command and the first part of the state it found absent.
        std::string error;
    };
    Case const cases[] = {
        { "debug_status", json::object(), "debug_status: the application state has no port detector" },
        { "set_language", { { "language", "en" } }, "set_language: the application state has no settings" },
        { "set_debug_logging", { { "enabled", true } }, "set_debug_logging: the application state has no settings" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        // The state is registered but its parts are not filled in, unlike in AppWorld. That
        // separates a missing part from a missing state, which has its own refusal.
        test::CommandHarness harness;
        (void)harness.manage_state();
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(c.command, c.args, outcome);
        EXPECT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
        EXPECT_EQ(outcome->error(), c.error);
    }
    // The refused set_debug_logging call must not have turned on the process-wide switch before it
    // noticed that the settings were absent.
    EXPECT_FALSE(logging::debug_logging_enabled());
}

}
}
