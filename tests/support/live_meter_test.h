#pragma once

#include "support/child_process.h"
#include "support/dummy_display.h"
#include "support/live_harness.h"
#include "support/synthetic_fight.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Header only: the stand-in window's program is built beside the live tests alone.
namespace ky::test {

// The fixture of a live suite. Once for the suite: a network namespace of its
// own with the veth pair, a desktop (Xvfb and openbox) and the game's stand-in
// window, so that the meter each test starts finds the game running. For each
// test: a fresh home folder and working folder. Needs root for the namespace:
// without it every test skips. A suite that wants other suite pieces defines
// its own SetUpTestSuite calling start_suite(); one that adds to SetUp calls
// this one first and stops on its fatal failure or skip.
class LiveMeterTest : public ::testing::Test {
protected:
    struct SuiteOptions {
        bool loopback { false }; // brings the namespace's loopback device up too
        bool two_monitors { false }; // Xorg's two monitors (DummyDisplay) instead of Xvfb's one
    };

    static void SetUpTestSuite() { start_suite({}); }
    static void TearDownTestSuite();
    static void start_suite(SuiteOptions options);

    void SetUp() override;

    // Closes the game's stand-in window, or opens it again, as the player
    // quits and starts the game. False when it did not start.
    static void close_game_window() { s_suite->game_window.reset(); }
    static bool open_game_window();

    std::filesystem::path app_folder() const { return m_home / "share" / "com.solvey.dpsmeter"; }
    // Where start-up looks for the game data: src/data under the working folder.
    std::filesystem::path data_folder() const { return m_work / "src" / "data"; }

    // Game data with the synthetic fight's damage-over-time skill and these NPC
    // names (the text of a JSON object by NPC code).
    void write_game_data(std::string const& npc_names) const;
    // The program's settings file, as it would have saved it.
    void write_settings(std::string const& settings) const;
    // The program runs as another user, who must reach its working folder: call
    // once the test has put everything there.
    void hand_over_work() const;

    TempDir m_home;
    TempDir m_work;

private:
    struct Suite {
        std::unique_ptr<OwnNetworkNamespace> network;
        std::optional<Desktop> desktop;
        std::unique_ptr<DummyDisplay> monitors;
        std::optional<ChildProcess> game_window;
        std::string error; // empty when every piece started
    };
    static inline std::unique_ptr<Suite> s_suite;
};

inline void LiveMeterTest::start_suite(SuiteOptions options)
{
    if (::geteuid() != 0)
        return;
    auto suite = std::make_unique<Suite>();
    auto fail = [&](std::string error) {
        suite->error = std::move(error);
        s_suite = std::move(suite);
    };
    for (auto tool : { "ip", "Xvfb", "openbox", "tcpreplay" }) {
        if (!program_exists(tool))
            return fail(fmt::format("{} is missing: run scripts/install-deps.sh", tool));
    }
    suite->network = std::make_unique<OwnNetworkNamespace>();
    if (!suite->network->entered())
        return fail("could not enter a network namespace of the suite's own");
    if (options.loopback && !ip("link set lo up"))
        return fail("could not bring the loopback device up");
    if (!create_veth_pair())
        return fail("could not create the veth pair");
    if (options.two_monitors) {
        suite->monitors = std::make_unique<DummyDisplay>();
        if (!suite->monitors->ready())
            return fail(suite->monitors->error());
    } else {
        suite->desktop = start_desktop();
        if (!suite->desktop)
            return fail("Xvfb did not start");
    }
    s_suite = std::move(suite);
    if (!open_game_window())
        s_suite->error = "the game's stand-in window did not start";
}

inline bool LiveMeterTest::open_game_window()
{
    s_suite->game_window = ChildProcess::start(KY_FAKE_GAME_WINDOW, { "AION2 - Test Server" }, std::string("C:\\Program Files\\AION2\\Bin64\\aion2.exe"));
    return s_suite->game_window.has_value();
}

inline void LiveMeterTest::TearDownTestSuite()
{
    // The programs end before the namespace is left, the desktop's clients first.
    if (s_suite) {
        s_suite->game_window.reset();
        s_suite->desktop.reset();
        s_suite->monitors.reset();
    }
    s_suite.reset();
}

inline void LiveMeterTest::SetUp()
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for its own network namespace";
    ASSERT_TRUE(s_suite);
    ASSERT_TRUE(s_suite->error.empty()) << s_suite->error;
}

inline void LiveMeterTest::write_game_data(std::string const& npc_names) const
{
    std::filesystem::create_directories(data_folder() / "i18n" / "npcs");
    write_file(data_folder() / "dot_skill_ids.json", fmt::format("[{}]", SyntheticFight::DOT_SKILL));
    write_file(data_folder() / "i18n" / "npcs" / "en.json", npc_names);
}

inline void LiveMeterTest::write_settings(std::string const& settings) const
{
    std::filesystem::create_directories(app_folder());
    write_file(app_folder() / "settings.json", settings);
}

inline void LiveMeterTest::hand_over_work() const { hand_over(m_work.path()); }

}
