/*
 * Checks which tab the dock opens with, and when a pending request to open one is out of date. The
 * tab comes from the remembered ids, filtered by the turned-off and own-window lists, with the
 * first docked plugin as the fallback. A request carries a number from a shared counter, its start
 * time and the window then in front; it is compared later with a snapshot of the present, and one
 * mismatch ends it.
 */
#include "plugins/places/dock_reopen.h"

#include "config/settings.h"
#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using Ids = std::vector<std::string>;

TEST(DockReopenTest, the_first_remembered_tab_that_may_open_wins_else_the_first_docked)
{
    // One of the ids that must be passed over as malformed, here for its length of 41 characters.
    std::string const long_id(41, 'a');
    struct Case {
        char const* name;
        Ids closed_with;
        Ids docked;
        std::optional<std::string> tab;
    } const cases[] = {
        { "passes over a capital, a long id, a turned-off one and one with its own window", { "Meter", long_id, "off", "solo", "clock", "dps" },
            { "dps", "clock" }, "clock" },
        { "a well-formed id is answered even when no plugin is loaded with it", { "gone", "dps" }, { "dps" }, "gone" },
        { "none passes: the first docked plugin", { "off", "" }, { "dps", "clock" }, "dps" },
        { "nothing remembered: the first docked plugin", {}, { "clock" }, "clock" },
        { "nothing remembered, nothing docked", {}, {}, std::nullopt },
    };
    Ids const turned_off = { "off" };
    Ids const own_window = { "solo" };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tab_to_reopen(turned_off, own_window, c.closed_with, c.docked), c.tab);
    }
}

TEST(DockReopenTest, the_settings_name_the_remembered_tabs_and_the_dock_s_members)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    // The row order decides the fallback: "solo" has its own window, so "dps" is the first docked
    // plugin.
    std::vector<PluginRow> const rows = { { .id = "solo" }, { .id = "dps" }, { .id = "clock" } };
    settings->set("dpsMeter.pluginsOwnWindow", R"(["solo"])");
    EXPECT_EQ(tab_to_reopen(rows, *settings), "dps");
    settings->set("dpsMeter.pluginDockClosedWith", R"(["solo","clock"])");
    EXPECT_EQ(tab_to_reopen(rows, *settings), "clock");
    // Now "clock" is refused as turned off, and with "dps" off as well no docked plugin is left to
    // fall back to.
    settings->set("dpsMeter.pluginsDisabled", R"(["clock","dps"])");
    EXPECT_EQ(tab_to_reopen(rows, *settings), std::nullopt);
    // Text that is not JSON and an array without strings both count as empty lists, so the
    // fallback "dps" returns.
    settings->set("dpsMeter.pluginDockClosedWith", "not json");
    settings->set("dpsMeter.pluginsDisabled", "[1]");
    EXPECT_EQ(tab_to_reopen(rows, *settings), "dps");
}

TEST(DockReopenTest, the_newest_opening_wins)
{
    DockRequestCounter counter;
    std::uint64_t const front = 0x3a00007;
    auto first = counter.start("a", 1000, front);
    auto second = counter.start("b", 1010, front);
    // The counter's value is the number of the newest request, so starting the second one outdates
    // the first, although only 100 ms have passed for it.
    EXPECT_EQ(second.number, first.number + 1);
    DockNow const now { .tab_shown = true, .counter = counter.value(), .now_ms = 1100, .foreground = front };
    EXPECT_FALSE(request_still_current(first, now));
    EXPECT_TRUE(request_still_current(second, now));
    counter.bump(); // the dock was hidden meanwhile
    EXPECT_FALSE(request_still_current(second, { .tab_shown = true, .counter = counter.value(), .now_ms = 1100, .foreground = front }));
}

TEST(DockReopenTest, a_request_gives_up_when_its_tab_is_not_shown_time_ran_out_or_the_focus_moved)
{
    // The limit is exclusive: 51'999 - 50'000 = 1999 ms still counts, 2000 ms does not. Two absent
    // foreground windows do not match each other, so a request started with no window in front is
    // never current.
    DockRequest const request { .number = 7, .started_ms = 50'000, .id = "a", .foreground = 11 };
    struct Case {
        char const* name;
        DockRequest request;
        DockNow now;
        bool current;
    } const cases[] = {
        { "all holds", request, { true, 7, 51'999, 11 }, true },
        { "the tab is not shown", request, { false, 7, 50'100, 11 }, false },
        { "two seconds passed", request, { true, 7, 52'000, 11 }, false },
        { "another window came to the front", request, { true, 7, 50'100, 12 }, false },
        { "no window in front now", request, { true, 7, 50'100, std::nullopt }, false },
        { "no window was in front at the start", { .number = 7, .started_ms = 50'000, .id = "a", .foreground = std::nullopt },
            { true, 7, 50'100, std::nullopt }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_still_current(c.request, c.now), c.current);
    }
}

}
}
