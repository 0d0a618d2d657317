/*
 * Checks how two settings stored as text become numbers: the update rate in milliseconds and the
 * seconds for hiding out of combat. Both tests write one text per case into emptied settings and
 * compare what the reader makes of it. The rate must be one of four values, while the seconds may
 * be any unsigned 32-bit number.
 */
#include "app/update_rate.h"

#include "support/manual_executor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ky::app {
namespace {

TEST(UpdateRate, reads_only_the_four_rates_and_falls_back_to_200)
{
    struct Case {
        char const* name;
        // Without a value the key is not set at all, which is a different case from an empty text.
        std::optional<std::string> value;
        std::uint32_t expected;
    };
    // The number is compared and not its spelling, so "0100" gives 100. 4294967396 is 2^32 + 100:
    // a parser that wrapped at 32 bits would return the valid rate 100 instead of 200. The "\xff"
    // stands in a literal of its own because the digits after it would otherwise join the escape.
    Case const cases[] = {
        { "missing", std::nullopt, 200 },
        { "100", "100", 100 },
        { "200", "200", 200 },
        { "250", "250", 250 },
        { "500", "500", 500 },
        { "blanks around", " \t500\n", 500 },
        { "leading plus", "+250", 250 },
        { "two plus signs", "++250", 200 },
        { "minus", "-100", 200 },
        { "other number", "300", 200 },
        { "zero", "0", 200 },
        { "leading zero", "0100", 100 },
        { "fraction", "100.0", 200 },
        { "blank inside", "1 00", 200 },
        { "letters", "fast", 200 },
        { "empty", "", 200 },
        { "lone plus", "+", 200 },
        { "past 32 bits", "4294967396", 200 },
        { "not UTF-8", "\xff"
                       "100",
            200 },
    };
    test::TempDir dir;
    test::ManualExecutor executor;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = config::Settings::load(dir.path(), executor, std::nullopt);
        // The cases share one folder, so anything left from an earlier one is cleared; otherwise
        // "missing" might find a value.
        settings->clear();
        if (c.value)
            settings->set("dpsMeter.updateRateMs", *c.value);
        EXPECT_EQ(update_rate_ms(*settings), c.expected);
    }
}
TEST(HideOutOfCombat, reads_unsigned_seconds_and_falls_back_to_off)
{
    struct Case {
        char const* name;
        std::optional<std::string> value;
        std::uint32_t expected;
    };
    // Here 0 means off, so a text that cannot be read leaves the hiding off. 45 passes because the
    // number is not held to a fixed list.
    Case const cases[] = {
        { "missing", std::nullopt, 0 },
        { "offered value", "30", 30 },
        { "blanks around", " 120 ", 120 },
        { "leading plus", "+60", 60 },
        { "any unsigned number", "45", 45 },
        { "minus", "-10", 0 },
        { "letters", "10s", 0 },
        { "empty", "", 0 },
        { "past 32 bits", "4294967296", 0 },
    };
    test::TempDir dir;
    test::ManualExecutor executor;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = config::Settings::load(dir.path(), executor, std::nullopt);
        settings->clear();
        if (c.value)
            settings->set("dpsMeter.hideOutOfCombat", *c.value);
        EXPECT_EQ(hide_out_of_combat_secs(*settings), c.expected);
    }
}

}
}
