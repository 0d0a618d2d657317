/*
 * Pins the text rules of logging: cutting long messages, deriving a short target from a module or
 * file path, the layout of a debug line, local RFC 3339 timestamps, level names, console filters
 * and the colour switch. The functions are called directly with fixed instants and strings, so no
 * logger runs. Only the local time zone comes from outside; one test sets it and another checks no
 * more than the shape of the time.
 */
#include "logging/log_format.h"

#include "support/time_zone.h"

#include <gtest/gtest.h>

namespace ky::logging {
namespace {

TEST(LogFormat, cuts_long_messages_on_a_character_boundary)
{
    // The limit is 240 bytes including the three dots, which leaves 237 for text. With 236 letters
    // before it, the euro sign takes bytes 236 to 238 and is dropped whole, giving 239 bytes. With
    // 234 letters it ends exactly at 237 and stays.
    std::string const euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        char const* name;
        std::string message;
        std::string expected;
    } const cases[] = {
        { "short message unchanged", "hello", "hello" },
        { "exactly 240 bytes unchanged", std::string(240, 'x'), std::string(240, 'x') },
        { "241 bytes cut to 237 plus dots", std::string(241, 'x'), std::string(237, 'x') + "..." },
        { "300 ascii bytes", std::string(300, 'y'), std::string(237, 'y') + "..." },
        // Byte 237 falls inside the euro sign: the cut lands before it.
        { "multibyte straddling the cut", std::string(236, 'z') + euro + std::string(10, 'z'), std::string(236, 'z') + "..." },
        { "multibyte ending at the cut", std::string(234, 'z') + euro + std::string(10, 'z'), std::string(234, 'z') + euro + "..." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto cut = cut_message(c.message);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(cut.size(), MAX_MESSAGE_BYTES);
    }
}

TEST(LogFormat, target_is_the_last_part_of_the_module_path)
{
    // target_tail keeps what follows the last "::", or the whole text when there is none.
    // module_name starts from a source path instead, dropping folders and extension here.
    EXPECT_EQ(target_tail("kyrdane_dps_meter_lib::capture::stream_processor"), "stream_processor");
    EXPECT_EQ(target_tail("kyrdane_dps_meter_lib::config::settings"), "settings");
    EXPECT_EQ(target_tail("windows"), "windows");
    EXPECT_EQ(module_name("/home/x/src/config/settings.cpp"), "settings");
    EXPECT_EQ(module_name("src/capture/stream_processor.cpp"), "stream_processor");
}

TEST(LogFormat, debug_line_layout)
{
    auto line = format_debug_line(1'700'000'000'482, Level::Warn, "kyrdane_dps_meter_lib::config::settings", "Could not persist settings: disk full");
    // The time is local: check its shape, then the fixed rest.
    ASSERT_GE(line.size(), 13u);
    // The length check above has to end the test on failure, since the reads below index into the
    // line. The prefix is 8 characters of time plus ".482 ", 13 in all; the milliseconds come
    // straight from the instant's last three digits.
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line[5], ':');
    EXPECT_EQ(line.substr(8, 5), ".482 ");
    EXPECT_EQ(line.substr(13), "WARN settings - Could not persist settings: disk full\n");
}

TEST(LogFormat, rfc3339_local_time_carries_the_zone_offset_and_milliseconds_only_when_set)
{
    std::uint64_t const instant = 1'767'647'223'000; // 2026-01-05 21:07:03 UTC
    // Seoul's +09:00 carries the instant into the next day, and St. John's has a half-hour offset,
    // so the minutes change as well. Milliseconds are padded to three digits (7 gives .007), and
    // UTC is written as +00:00 rather than Z.
    struct Case {
        char const* zone;
        std::uint64_t unix_ms;
        char const* expected;
    } const cases[] = {
        { "UTC", instant, "2026-01-05T21:07:03+00:00" },
        { "UTC", instant + 482, "2026-01-05T21:07:03.482+00:00" },
        { "UTC", instant + 7, "2026-01-05T21:07:03.007+00:00" },
        { "Asia/Seoul", instant, "2026-01-06T06:07:03+09:00" },
        { "America/St_Johns", instant + 120, "2026-01-05T17:37:03.120-03:30" },
        { "UTC", 0, "1970-01-01T00:00:00+00:00" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.expected);
        // The formatter takes no zone argument, so the zone must be set before the call; this
        // object lives until the end of the iteration.
        test::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(format_rfc3339_local(c.unix_ms), c.expected);
    }
}

TEST(LogFormat, level_names_are_unpadded)
{
    EXPECT_EQ(level_name(Level::Trace), "TRACE");
    EXPECT_EQ(level_name(Level::Debug), "DEBUG");
    EXPECT_EQ(level_name(Level::Info), "INFO");
    EXPECT_EQ(level_name(Level::Warn), "WARN");
    EXPECT_EQ(level_name(Level::Error), "ERROR");
}

TEST(LogFormat, console_filter_directives)
{
    // A line passes when its level is at least as severe as the limit for its target. A directive
    // naming the target beats the default, and without either the line is stopped. So the
    // full-path directive does not let through a line whose target is the short "settings". "off"
    // stops even errors.
    struct Case {
        char const* name;
        char const* filter;
        bool parses;
        Level level;
        char const* target;
        bool allowed;
    } const cases[] = {
        { "info lets info through", "info", true, Level::Info, "settings", true },
        { "info stops debug", "info", true, Level::Debug, "settings", false },
        { "upper case level", "DEBUG", true, Level::Debug, "run", true },
        { "target directive wins over default", "warn,settings=debug", true, Level::Debug, "settings", true },
        { "other targets keep the default", "warn,settings=debug", true, Level::Info, "run", false },
        { "full module path names the target", "kyrdane_dps_meter_lib::config::settings=trace", true, Level::Trace, "settings", false },
        { "off silences", "off", true, Level::Error, "run", false },
        { "target off", "info,noisy=off", true, Level::Error, "noisy", false },
        { "unknown level is invalid", "loud", false, Level::Info, "", false },
        { "empty is invalid", "", false, Level::Info, "", false },
        { "empty target is invalid", "=debug", false, Level::Info, "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = Filter::parse(c.filter);
        // Rows that must not parse have no filter to ask, so their level, target and allowed
        // values go unused.
        ASSERT_EQ(filter.has_value(), c.parses);
        if (filter) {
            EXPECT_EQ(filter->allows(c.level, c.target), c.allowed);
        }
    }
}

TEST(LogFormat, no_color_rule)
{
    // The value is not read as yes or no: "false" turns colour off just as "1" does, while null
    // and empty text leave it on.
    EXPECT_TRUE(colour_enabled(nullptr));
    EXPECT_TRUE(colour_enabled(""));
    EXPECT_TRUE(colour_enabled("\xFF\xFE")); // not Unicode
    EXPECT_FALSE(colour_enabled("1"));
    EXPECT_FALSE(colour_enabled("false")); // any non-empty value turns colour off
}

}
}
