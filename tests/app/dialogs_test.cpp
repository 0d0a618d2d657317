/*
 * Checks who owns a message box and what its answer turns into. Most tests hand a fake shell
 * straight to the functions ending in _with, set up its windows and compare the boxes it recorded.
 * The last test uses the functions without a shell argument, which go through the process-wide
 * handle, and therefore runs in a child process so that the installed handle cannot reach other
 * tests.
 */
#include "app/dialogs.h"

#include "app/app_handle.h"
#include "support/fake_runtime.h"
#include "support/fake_shell.h"
#include "support/inline_pool.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace ky::app {
namespace {

using shell::MessageAnswer;
using shell::MessageBoxKind;
using shell::MessageBoxSpec;

// How a window stands when a box is shown.
enum class Shown : std::uint8_t {
    Missing,
    Visible,
    Hidden,
    Minimized,
};

// A failed assertion in here leaves just this helper, not the test that called it; the test is
// still marked as failed.
void add_window(shell::FakeShell& shell, std::string const& label, Shown shown)
{
    if (shown == Shown::Missing)
        return;
    // A window to be minimised is created shown first, so the minimised state alone is what rules
    // it out as owner.
    ASSERT_TRUE(shell.create_window({ .label = label, .visibility = shown == Shown::Hidden ? shell::Visibility::Hidden : shell::Visibility::Shown }));
    if (shown == Shown::Minimized)
        ASSERT_TRUE(shell.minimize(label));
}

TEST(Dialogs, the_owner_is_the_settings_window_then_the_meter_when_shown_and_not_minimised)
{
    struct Case {
        char const* name;
        Shown settings;
        Shown meter;
        std::optional<std::string> owner;
    };
    // The settings window wins whenever it is on screen; otherwise the meter, labelled main, is
    // tried by the same rule. A hidden or minimised window is passed over, and with none left the
    // box has no owner.
    Case const cases[] = {
        { "settings visible", Shown::Visible, Shown::Visible, "settings" },
        { "settings visible, no meter", Shown::Visible, Shown::Missing, "settings" },
        { "settings minimised, meter visible", Shown::Minimized, Shown::Visible, "main" },
        { "settings hidden, meter visible", Shown::Hidden, Shown::Visible, "main" },
        { "no settings window, meter visible", Shown::Missing, Shown::Visible, "main" },
        { "both hidden", Shown::Hidden, Shown::Hidden, std::nullopt },
        { "settings hidden, meter minimised", Shown::Hidden, Shown::Minimized, std::nullopt },
        { "no windows", Shown::Missing, Shown::Missing, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        add_window(shell, "settings", c.settings);
        add_window(shell, "main", c.meter);
        // Another visible window never owns a box.
        add_window(shell, "history", Shown::Visible);
        EXPECT_EQ(dialogs::owner_window_with(shell), c.owner);

        (void)dialogs::ask_yes_no_with(shell, "Update", "Install it?");
        // The box that is really shown must carry the same owner as the direct question gave, so
        // the two ways cannot drift apart.
        auto boxes = shell.message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, c.owner);
    }
}

TEST(Dialogs, ask_yes_no_is_true_only_when_the_user_chose_yes)
{
    struct Case {
        char const* name;
        Result<MessageAnswer> answer;
        bool expected;
        bool logged;
    };
    // Anything but Yes counts as a refusal. A box that could not be shown gives false too, so the
    // caller takes no action the user never agreed to, and is the one case that logs an error.
    Case const cases[] = {
        { "yes", MessageAnswer::Yes, true, false },
        { "no (also the close button and Escape)", MessageAnswer::No, false, false },
        { "an answer a yes/no box does not give", MessageAnswer::Ok, false, false },
        { "the box could not be shown", Error("the window shell has ended"), false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        add_window(shell, "settings", Shown::Visible);
        shell.answer_message_boxes(c.answer);
        test::LogCapture log;
        EXPECT_EQ(dialogs::ask_yes_no_with(shell, "Run as administrator", "Restart with capture rights?"), c.expected);
        // The shell records the box even in the case where showing it fails, so this holds for all
        // four answers.
        EXPECT_EQ(shell.message_boxes(), (std::vector<MessageBoxSpec> { { .owner = "settings", .kind = MessageBoxKind::YesNo, .caption = "Run as administrator", .text = "Restart with capture rights?" } }));
        auto errors = log.messages(logging::Level::Error);
        if (c.logged)
            EXPECT_EQ(errors, std::vector<std::string> { "Could not show the message box \"Run as administrator\": the window shell has ended" });
        else
            EXPECT_TRUE(errors.empty());
    }
}

TEST(Dialogs, show_error_shows_an_error_box_owned_by_the_visible_meter)
{
    shell::FakeShell shell;
    // Minimised, so the ownership rule has to fall through to the meter for error boxes as well.
    add_window(shell, "settings", Shown::Minimized);
    add_window(shell, "main", Shown::Visible);
    dialogs::show_error_with(shell, "Update failed", "The download broke off.");
    EXPECT_EQ(shell.message_boxes(), (std::vector<MessageBoxSpec> { { .owner = "main", .kind = MessageBoxKind::Error, .caption = "Update failed", .text = "The download broke off." } }));
}

// Checks of the process-wide handle, in a freshly started copy of this program
// (threadsafe death-test style), since a handle once installed stays for good.
// The exit code names the first check that failed.
int check_before_and_after_install()
{
    test::LogCapture log;
    // These checks must come before the install, since there is no way back to a process without a
    // handle.
    if (dialogs::owner_window())
        return 1;
    if (dialogs::ask_yes_no("Update", "Install it?"))
        return 2;
    if (log.messages(logging::Level::Error) != std::vector<std::string> { "Could not show the message box \"Update\": the window shell is not running yet" })
        return 3;

    // Both live until the process ends, as the program's shell does.
    static shell::FakeShell first;
    static shell::FakeShell second;
    static test::FakeRuntime runtime;
    static test::InlinePool pool;
    // The two shells get different windows, so the owner's label tells which shell answered:
    // settings for the first, main for the second.
    if (!first.create_window({ .label = "settings" }) || !second.create_window({ .label = "main" }))
        return 4;
    first.answer_message_boxes(MessageAnswer::Yes);
    install_global({ first, runtime, pool });
    // The second install has to be ignored; the checks below fail if it replaces the first handle.
    install_global({ second, runtime, pool });
    if (dialogs::owner_window() != std::optional<std::string>("settings"))
        return 5;
    // Just one box is expected, because the question asked before the install reached no shell.
    if (!dialogs::ask_yes_no("Update", "Install it?") || first.message_boxes().size() != 1 || !second.message_boxes().empty())
        return 6;
    // Error boxes must use the same installed handle, which brings the first shell's count from
    // one to two.
    dialogs::show_error("Update failed", "The download broke off.");
    if (first.message_boxes().size() != 2)
        return 7;
    return 0;
}

TEST(Dialogs, no_owner_before_a_handle_is_installed_and_the_first_installed_handle_stays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, which turns the returned number into its exit code. The
    // test's own process installs nothing.
    EXPECT_EXIT(std::exit(check_before_and_after_install()), ::testing::ExitedWithCode(0), "");
}

}
}
