/*
 * Checks that the in-memory shell used by other tests keeps the rules they build on: how commands
 * are answered, when a window really closes, in what order posted tasks and run events come, and
 * which links it records as opened.
 */
#include "support/fake_shell.h"

#include <gtest/gtest.h>

namespace ky::shell {
namespace {

TEST(FakeShell, unhandled_commands_are_not_found_and_handled_ones_carry_the_label)
{
    FakeShell shell;
    shell.set_command_handler([](CommandCall& call) {
        // Returning No leaves the call unanswered, and the shell then rejects it by name. Names
        // compare with case, so "Who_Am_I" below is not found.
        if (call.name != "who_am_i")
            return Handled::No;
        call.reply.resolve(call.label);
        return Handled::Yes;
    });
    auto known = shell.invoke("settings", "who_am_i", nlohmann::json::object());
    EXPECT_TRUE(known->answered && known->ok);
    // Replies are kept as JSON text, so a string comes back with its quotes.
    EXPECT_EQ(known->text, R"("settings")");
    auto unknown = shell.invoke("main", "Who_Am_I", nullptr);
    EXPECT_TRUE(unknown->answered);
    EXPECT_FALSE(unknown->ok);
    EXPECT_EQ(unknown->text, "Command Who_Am_I not found");
}

TEST(FakeShell, a_cancelled_close_keeps_the_window)
{
    FakeShell shell;
    std::vector<std::string> seen;
    shell.set_window_event_hook([&](const std::string& label, WindowEvent& event) {
        seen.push_back(label + ":" + std::to_string(static_cast<int>(event.kind)));
        if (event.kind == WindowEvent::Kind::CloseRequested && label == "main")
            event.close_cancelled = true;
    });
    ASSERT_TRUE(shell.create_window(WindowSpec { .label = "main", .url = asset_url("index.html") }));
    ASSERT_TRUE(shell.create_window(WindowSpec { .label = "settings", .url = asset_url("index.html") }));
    // A label can belong to one open window at a time; a second "main" is refused.
    EXPECT_FALSE(shell.create_window(WindowSpec { .label = "main", .url = asset_url("index.html") }));

    // Asking succeeds even though the hook cancels the close; whether the window went has to be
    // read from window_exists.
    ASSERT_TRUE(shell.request_close("main"));
    ASSERT_TRUE(shell.request_close("settings"));
    EXPECT_TRUE(shell.window_exists("main"));
    EXPECT_FALSE(shell.window_exists("settings"));
    // Kind 2 is the close request. The cancelled "main" stops there, while "settings" goes on to
    // kind 3 as it closes.
    EXPECT_EQ(seen, (std::vector<std::string> { "main:2", "settings:2", "settings:3" }));
    EXPECT_FALSE(shell.show("settings"));
}

TEST(FakeShell, posted_tasks_run_in_order_and_exit_reports_run_events)
{
    FakeShell shell;
    std::vector<std::string> order;
    shell.set_run_event_hook([&](RunEvent event) { order.push_back(event == RunEvent::ExitRequested ? "exit-requested" : "exit"); });
    // Tasks posted during setup wait until the hook has returned, so "setup" comes before "one".
    shell.set_setup_hook([&] {
        order.push_back("setup");
        shell.post([&] { order.push_back("one"); });
        shell.post([&] {
            order.push_back("two");
            shell.exit(3);
        });
    });
    // run returns the code given to exit, after both run events have been reported.
    EXPECT_EQ(shell.run({}), 3);
    EXPECT_EQ(order, (std::vector<std::string> { "setup", "one", "two", "exit-requested", "exit" }));
}

TEST(FakeShell, links_follow_the_link_rule)
{
    FakeShell shell;
    EXPECT_TRUE(shell.open_link("https://example.com/"));
    EXPECT_FALSE(shell.open_link("file:///etc/passwd"));
    // The refused link leaves no trace in the list.
    EXPECT_EQ(shell.opened_links(), std::vector<std::string> { "https://example.com/" });
}

}
}
