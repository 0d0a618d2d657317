/*
 * Checks how a message from a page becomes one line in the log. The cleaning of the text is tested
 * alone first, then the whole command through `dispatch`, where the cleaned text gets the prefix
 * `UI: ` and is logged as a warning, while a bad argument is refused and leaves no warning.
 */
#include "app/commands/log_commands.h"

#include "app/commands/command_table.h"
#include "support/app_world.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::app::commands {
namespace {

using logging::Level;
using nlohmann::json;

std::string repeated(std::string const& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(UiLogText, keeps_three_hundred_characters_and_makes_control_characters_spaces)
{
    struct Case {
        char const* name;
        std::string message;
        std::string logged;
    };
    // Each control character becomes one space and runs are not merged, so `\r\n` gives two.
    // U+0085 takes two bytes in UTF-8 but also gives one space, while U+00A0, just past that
    // range, stays. The limit counts characters: 300 of the three-byte ones keep 900 bytes. The
    // literal with `\xFF` is split because a following `b` would be read as another hex digit.
    Case const cases[] = {
        { "plain", "Details load failed: timeout", "Details load failed: timeout" },
        { "line breaks and tabs", "a\nb\tc\r\n", "a b c  " },
        { "DEL and C1 controls", "x\x7Fy\xC2\x85z\xC2\x9F", "x y z " },
        { "a character after the controls stays", "\xC2\xA0", "\xC2\xA0" },
        { "1,000 characters: the first 300", repeated("ab", 500), repeated("ab", 150) },
        { "300 characters counted, not bytes", repeated("\xEA\xB0\x80", 301), repeated("\xEA\xB0\x80", 300) },
        { "malformed bytes as replacement characters", "a\xFF"
                                                       "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "empty", "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui_log_text(c.message), c.logged);
    }
}

struct LogFromUi : testing::Test {
    std::shared_ptr<test::CommandOutcome> invoke(json args)
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = world.harness.shell_call("log_from_ui", std::move(args), outcome, "details");
        EXPECT_EQ(dispatch(world.harness.app(), call), shell::Handled::Yes);
        return outcome;
    }

    test::AppWorld world;
};

TEST_F(LogFromUi, logs_one_warning_line_and_answers_null)
{
    // Created after the fixture's world, so warnings from building that world can't upset the
    // comparison with the whole list below.
    test::LogCapture log;
    auto outcome = invoke({ { "message", "Skill icon: not found (404); using fallback:\nhttp://127.0.0.1/x.png" } });
    ASSERT_TRUE(outcome->succeeded()) << outcome->text;
    EXPECT_EQ(outcome->text, "null");
    EXPECT_EQ(log.messages(Level::Warn), std::vector<std::string> { "UI: Skill icon: not found (404); using fallback: http://127.0.0.1/x.png" });
}

TEST_F(LogFromUi, a_missing_or_wrong_message_is_refused_and_logs_nothing)
{
    test::LogCapture log;
    auto missing = invoke(json::object());
    EXPECT_EQ(missing->text, "invalid args `message` for command `log_from_ui`: command log_from_ui missing required key message");
    auto number = invoke({ { "message", 5 } });
    EXPECT_FALSE(number->succeeded());
    EXPECT_TRUE(log.messages(Level::Warn).empty());
}

}
}
