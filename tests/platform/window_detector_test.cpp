/*
 * Checks how the game's window is picked out of a desktop and what follows from that choice: its
 * title, its process id, whether it is in front, and whether it runs with more rights than the
 * meter. A fake desktop returns prepared window facts, so the rules run without a window system.
 * The last test leaves windows aside and reads elevation from the text of a Linux process status.
 */
#include "platform/elevation.h"
#include "platform/window_detector.h"

#include <gtest/gtest.h>

namespace ky::window_detector {
namespace {

// A desktop made of facts, with the questions it was asked.
class FakeDesktop final : public Desktop {
public:
    std::vector<WindowFacts> windows;
    std::optional<WindowFacts> foreground;
    bool elevated { false };
    // No value means that the rights of the game's process could not be read, which is a different
    // answer from false.
    std::optional<bool> game_elevated { false };

    std::vector<WindowFacts> top_level_windows() override { return windows; }
    std::optional<WindowFacts> foreground_window() override { return foreground; }
    bool meter_elevated() override { return elevated; }
    // The process id is ignored, so the answer is the same whichever window was chosen; the choice
    // of process has its own test below.
    std::optional<bool> process_elevated(std::uint32_t) override { return game_elevated; }
};

// The facts are given in the order title, program path, visible, process id.
WindowFacts const GAME { "AION2", "C:\\Program Files\\AION2\\Bin64\\aion2.exe", true, 4242 };
// A path without a value stands for a program that could not be read, not for one with an empty
// name.
WindowFacts const GAME_UNREADABLE { "AION2 - Daevanion", std::nullopt, true, 4242 };
// The reverse of the guide below: the program is the game's, but the title is not.
WindowFacts const LAUNCHER { "Launcher", "/games/aion2/aion2.exe", true, 77 };
WindowFacts const HIDDEN_LAUNCHER { "Launcher", "/games/aion2/aion2.exe", false, 77 };
// The title begins with AION2 while the program is a browser, so a test of the title alone would
// take it for the game.
WindowFacts const GUIDE { "AION2 Guide - Chromium", "/usr/lib/chromium/chrome.exe", true, 10 };
WindowFacts const WIKI { "aion wiki", "/usr/lib/chromium/chrome.exe", true, 10 };
WindowFacts const TERMINAL { "bash", "/usr/bin/xterm", true, 11 };

TEST(WindowDetector, program_test)
{
    // Just the last part of the path counts, with either kind of slash and in any case. It must
    // match entirely: neither a prefix, a further extension nor a trailing blank is forgiven.
    struct Case {
        char const* path;
        bool matches;
    } const cases[] = {
        { "aion2.exe", true },
        { "C:\\Games\\AION2\\Aion2.EXE", true },
        { "/home/u/.wine/drive_c/AION2.EXE", true },
        { "aion2.exe.bak", false },
        { "xaion2.exe", false },
        { "C:\\aion2.exe ", false },
        { "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_game_exe(c.path), c.matches);
    }
}

TEST(WindowDetector, title_test_is_exact_and_case_sensitive)
{
    // The name has to stand at the very start of the title and in capitals; text after it, such as
    // a server name, is allowed.
    EXPECT_TRUE(is_game_title("AION2"));
    EXPECT_TRUE(is_game_title("AION2 - Server 1"));
    EXPECT_FALSE(is_game_title("Aion2"));
    EXPECT_FALSE(is_game_title("AION"));
    EXPECT_FALSE(is_game_title(" AION2"));
}

TEST(WindowDetector, two_passes_choose_the_window)
{
    // The first pass wants a game title and a program that is the game's or can't be read, and it
    // does not ask for visibility. The second accepts any other non-empty title if the window is
    // visible and the program is the game's. The first pass runs over the whole list before the
    // second begins, so { LAUNCHER, GAME } gives AION2 although the launcher is listed earlier.
    struct Case {
        char const* name;
        std::vector<WindowFacts> windows;
        std::optional<std::string> title;
    } const cases[] = {
        { "game by title and program", { TERMINAL, GAME }, "AION2" },
        { "unreadable program counts on the first pass", { GAME_UNREADABLE }, "AION2 - Daevanion" },
        { "browser guide is never the game", { GUIDE }, std::nullopt },
        { "visible launcher only on the second pass", { LAUNCHER }, "Launcher" },
        { "hidden launcher is not found", { HIDDEN_LAUNCHER }, std::nullopt },
        { "first pass wins over an earlier launcher", { LAUNCHER, GAME }, "AION2" },
        { "empty title never counts on the second pass", { { "", "aion2.exe", true, 5 } }, std::nullopt },
        { "hidden titled game still counts on the first pass", { { "AION2", "aion2.exe", false, 5 } }, "AION2" },
        { "nothing", {}, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.windows = c.windows;
        EXPECT_EQ(find_game_window_title(desktop), c.title);
    }
}

TEST(WindowDetector, process_id_of_the_chosen_window)
{
    FakeDesktop desktop;
    // The guide comes first with process id 10, so 4242 shows that the id belongs to the chosen
    // window and not to the first one listed.
    desktop.windows = { GUIDE, GAME };
    EXPECT_EQ(game_process_id(desktop), 4242u);
    // The window qualifies as the game, but process id 0 is treated as unknown.
    desktop.windows = { { "AION2", "aion2.exe", true, 0 } };
    EXPECT_EQ(game_process_id(desktop), std::nullopt);
}

TEST(WindowDetector, foreground_rules)
{
    // For the window in front the game's program is enough whatever the title says, and a game
    // title is enough when the program is unreadable. A readable program that is not the game's
    // overrules the title.
    struct Case {
        char const* name;
        std::optional<WindowFacts> foreground;
        bool in_front;
    } const cases[] = {
        { "no window", std::nullopt, false },
        { "the game", GAME, true },
        { "titled game with unreadable program", GAME_UNREADABLE, true },
        { "program of the game with another title", LAUNCHER, true },
        { "browser titled AION2", GUIDE, false },
        { "other program", TERMINAL, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.foreground = c.foreground;
        EXPECT_EQ(is_game_in_front(desktop), c.in_front);
    }
}

TEST(WindowDetector, elevation_answer)
{
    // A meter with raised rights is Fine even with no game window. Rights that can't be read count
    // as higher than the meter's, so the doubtful case leads to the warning answer.
    struct Case {
        char const* name;
        bool meter_elevated;
        std::vector<WindowFacts> windows;
        std::optional<bool> game_elevated;
        GameElevation answer;
    } const cases[] = {
        { "meter elevated", true, {}, false, GameElevation::Fine },
        { "no game", false, { TERMINAL }, false, GameElevation::NoGame },
        { "game not elevated", false, { GAME }, false, GameElevation::Fine },
        { "game elevated", false, { GAME }, true, GameElevation::GameAboveMeter },
        { "game rights unreadable", false, { GAME_UNREADABLE }, std::nullopt, GameElevation::GameAboveMeter },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        desktop.elevated = c.meter_elevated;
        desktop.windows = c.windows;
        desktop.game_elevated = c.game_elevated;
        EXPECT_EQ(game_elevation(desktop), c.answer);
    }
}

TEST(WindowDetector, candidate_lines)
{
    // The terminal mentions aion in neither title nor program name and is left out. The wiki
    // qualifies by its lower-case title, the third by its program name AionTool. With the ten
    // copies added below, 13 windows qualify, and the list stops at 8.
    std::vector<WindowFacts> windows = { TERMINAL, WIKI, GAME, { "say \"hi\"\t\\", "/opt/x/AionTool", false, 1 } };
    for (int i = 0; i < 10; ++i)
        windows.push_back(GAME);
    auto lines = describe_candidates(windows);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "title=\"aion wiki\" exe=\"chrome.exe\" visible=true");
    EXPECT_EQ(lines[1], "title=\"AION2\" exe=\"aion2.exe\" visible=true");
    // Quotes, tabs and backslashes in a title are escaped, so a title can't break the quoting of
    // its line.
    EXPECT_EQ(lines[2], "title=\"say \\\"hi\\\"\\t\\\\\" exe=\"AionTool\" visible=false");
    EXPECT_EQ(describe_candidates(std::vector<WindowFacts> { { "AION", std::nullopt, true, 1 } })[0], "title=\"AION\" exe=\"\" visible=true");
}

TEST(Elevation, reads_root_and_the_capture_capability_from_the_status)
{
    // The second number of the Uid line is the effective user, and 0 there is enough even without
    // a CapEff line. In CapEff, hexadecimal 2000 is bit 13, cap_net_raw. An unreadable Uid line
    // leaves no answer, while unreadable capabilities after a good Uid line count as none.
    struct Case {
        char const* name;
        char const* status;
        std::optional<bool> elevated;
    } const cases[] = {
        { "root", "Name:\tx\nUid:\t0\t0\t0\t0\nCapEff:\t0000000000000000\n", true },
        { "user", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000000000\n", false },
        { "user with cap_net_raw", "Uid:\t1000\t1000\t1000\t1000\nCapEff:\t0000000000002000\n", true },
        { "effective root only", "Uid:\t1000\t0\t0\t0\n", true },
        { "unreadable", "garbage", std::nullopt },
        { "user ids that are not numbers", "Uid:\tx\ty\n", std::nullopt },
        { "capabilities that are not hexadecimal", "Uid:\t1000\t1000\nCapEff:\tzz\n", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elevation::elevated_from_status(c.status), c.elevated);
    }
}

}
}
