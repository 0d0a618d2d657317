/*
 * Checks how a plugin's message reaches the log: it is cleaned into a single line, LogRate limits
 * how many lines a plugin gets in a window, and what is admitted is written at INFO under
 * plugin_log with the plugin's id in front. The time is an argument in milliseconds, so windows of
 * a minute are tested without waiting. A LogRate carries its counts from call to call, so the
 * order of the calls decides the results.
 */
#include "plugins/host/plugin_log.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

std::string const ELLIPSIS = "\u2026";

// The messages written under plugin_log, after checking each is one INFO line.
std::vector<std::string> plugin_lines(test::LogCapture const& log)
{
    std::vector<std::string> lines;
    for (auto const& record : log.records()) {
        // Records of other targets are not the plugin's and would upset the line counts.
        if (record.target != "plugin_log")
            continue;
        EXPECT_EQ(record.level, logging::Level::Info) << record.message;
        EXPECT_EQ(record.message.find_first_of("\r\n"), std::string::npos) << record.message;
        lines.push_back(record.message);
    }
    return lines;
}

TEST(PluginLog, a_flood_gives_30_lines_a_minute_and_the_next_window_reports_the_rest)
{
    LogRate rate;
    test::LogCapture log;
    std::uint64_t const start = 5'000'000;
    // The 35 lines are 100 ms apart and span 3.4 s, all in one window: 0 to 29 are written, the
    // last five are only counted.
    for (int index = 0; index < 35; ++index)
        plugin_log_line(rate, "flood", "line " + std::to_string(index), start + static_cast<std::uint64_t>(index) * 100);
    auto lines = plugin_lines(log);
    ASSERT_EQ(lines.size(), 30U);
    EXPECT_EQ(lines.front(), "flood: line 0");
    EXPECT_EQ(lines.back(), "flood: line 29");

    // The flood's window is full at this time, yet "other" is written, since lines are counted for
    // each plugin.
    plugin_log_line(rate, "other", "its own allowance", start + 3500);
    plugin_log_line(rate, "flood", "back", start + LOG_WINDOW_MS);
    lines = plugin_lines(log);
    ASSERT_EQ(lines.size(), 32U);
    EXPECT_EQ(lines[30], "other: its own allowance");
    EXPECT_EQ(lines[31], "flood: back (5 lines before it not logged: more than 30 a minute)");
}

// The window is fixed and starts at the first line written after the one
// before ran out; the count of dropped lines is reported once, by the next
// line written, and starts again from 0.
TEST(PluginLog, the_dropped_lines_report_follows_the_fixed_window_on_the_given_clock)
{
    // The rows share one LogRate and build on each other. The 2 and 1 lines dropped before 60 s
    // are the 3 reported there. That window then has 2 lines, so 28 of the next 30 fit; the 2 left
    // over and 4 more make the 6 reported at 500 s.
    struct Step {
        char const* name;
        std::uint64_t at; // ms on the test clock
        int lines;
        int written; // of those lines
        std::optional<std::uint32_t> reported; // by the first line written, when any
    } const steps[] = {
        { "a first window filled", 0, 30, 30, 0 },
        { "59.9 s later still the same window", 59'900, 2, 0, std::nullopt },
        { "59.999 s", 59'999, 1, 0, std::nullopt },
        { "60 s starts a window and reports", 60'000, 1, 1, 3 },
        { "reported once", 60'001, 1, 1, 0 },
        { "that window filled", 100'000, 30, 28, 0 },
        { "119.999 s: still that window", 119'999, 4, 0, std::nullopt },
        { "a quiet spell later", 500'000, 1, 1, 6 },
        { "a clock that steps back starts a window", 400'000, 1, 1, 0 },
    };
    LogRate rate;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        int written = 0;
        std::optional<std::uint32_t> first;
        for (int line = 0; line < step.lines; ++line) {
            // admit() gives the count of dropped lines when the line may be written and nothing
            // when it may not, so an admitted 0 still counts as written.
            auto admitted = rate.admit("clock-2", step.at);
            if (admitted && !first)
                first = admitted;
            written += admitted ? 1 : 0;
        }
        EXPECT_EQ(written, step.written);
        EXPECT_EQ(first, step.reported);
    }
}

TEST(PluginLog, a_message_becomes_one_line_of_at_most_300_characters)
{
    std::string const korean = "\xED\x95\x9C"; // one character of three bytes
    // The string constructor repeats a single byte only, so a character of three bytes needs a
    // loop.
    auto repeated = [](std::string const& text, int times) {
        std::string all;
        for (int index = 0; index < times; ++index)
            all += text;
        return all;
    };
    // Each control character becomes its own blank, so a final CR LF leaves two. The bytes FF and
    // C3 each become one U+FFFD, and U+00A0, just above the range, is kept. The length 16 is given
    // because the NUL would otherwise end the text.
    struct Case {
        char const* name;
        std::string message;
        std::string cleaned;
    } const cases[] = {
        { "plain", "ready", "ready" },
        { "exactly 300", std::string(300, 'a'), std::string(300, 'a') },
        { "301 is cut", std::string(301, 'a'), std::string(300, 'a') + ELLIPSIS },
        { "cut after 300 characters, not bytes", repeated(korean, 400), repeated(korean, 300) + ELLIPSIS },
        { "a forged line", "ok\n2026-12-17 00:00:00 [ERROR] app: disk on fire\r\n", "ok 2026-12-17 00:00:00 [ERROR] app: disk on fire  " },
        { "tab, NUL, DEL and U+0085", std::string("a\tb\0c\x7F"
                                                  "d\xC2\x85"
                                                  "e\xC2\x9F"
                                                  "f\xC2\xA0g",
                                          16),
            "a b c d e f\xC2\xA0g" },
        { "malformed bytes", "a\xFF\xC3", "a\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_log_message(c.message), c.cleaned);
    }
}

TEST(PluginLog, a_forged_level_stays_inside_the_plugins_one_line)
{
    LogRate rate;
    test::LogCapture log;
    // The line feed and the tab both turn into blanks, so the bracketed word stays ordinary text
    // and no record of level Error appears.
    plugin_log_line(rate, "forger", "fine\n[ERROR] core: crashed\tagain", 0);
    EXPECT_EQ(plugin_lines(log), std::vector<std::string> { "forger: fine [ERROR] core: crashed again" });
    EXPECT_TRUE(log.messages(logging::Level::Error).empty());
}

}
}
