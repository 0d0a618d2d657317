/*
 * Runs a table of commands through the dispatcher and compares each final answer with a fixed text
 * or JSON value. A call takes two stages: dispatching accepts it without answering, then the
 * runtime runs its task, which may post further steps to the UI thread. Both queues therefore have
 * to be run before an outcome is read. The large table shares one harness with a managed state; a
 * second test leaves the state out to show which check comes first.
 */
#include "app/commands/command_table.h"

#include "app/commands/handover.h"
#include "support/command_harness.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// Compared as a whole with the answers in the table, so a change of wording in the program has to
// be repeated here.
std::string const OFFLINE = "not in this build: it was built without online features";

// Builds the full error for an absent argument. For example, missing("load_fight", "id") gives
// "invalid args `id` for command `load_fight`: command load_fight missing required key id". The
// command's name appears twice in it.
std::string missing(std::string const& command, std::string const& key)
{
    return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

// The commands whose work other parts of the program do: each reads its
// arguments in its task, then answers its fixed text or says it is not built.
TEST(ServedCommands, read_their_arguments_then_answer)
{
    // Rows for one command often come in pairs, one with usable arguments and one without, which
    // shows that the arguments are read even where the answer is a fixed refusal. The pair for
    // "delete_fight" also fixes an order: "a/b" is refused as an id, while "x" gets as far as the
    // missing history store.
    struct Case {
        char const* command;
        json args;
        std::string expected; // an error text, or "=" and the JSON of a success
    } const cases[] = {
        { "release_notes", json::object(), OFFLINE },
        { "account_status", json::object(), OFFLINE },
        { "account_begin_link", json::object(), OFFLINE },
        { "backup_status", json::object(), OFFLINE },
        { "backup_now", json::object(), OFFLINE },
        { "backup_delete", json::object(), OFFLINE },
        { "stream_overlay_new_key", json::object(), OFFLINE },
        { "guest_claim_code", json::object(), OFFLINE },
        { "upload_fight", { { "fightId", "f1" } }, OFFLINE },
        { "upload_fight", json::object(), missing("upload_fight", "fightId") },
        { "account_party_names", json::object(), OFFLINE },
        { "account_party_names", { { "enabled", "on" } }, "invalid args `enabled` for command `account_party_names`: invalid type: string \"on\", expected a boolean" },
        { "backup_restore", { { "id", "b" } }, OFFLINE },
        { "backup_restore", json::object(), missing("backup_restore", "id") },
        { "stream_overlay_configure", { { "enabled", true }, { "port", 8080 } }, OFFLINE },
        { "stream_overlay_configure", { { "port", 8080 } }, missing("stream_overlay_configure", "enabled") },
        { "send_feedback", { { "message", "hi" }, { "contact", nullptr } }, OFFLINE },
        { "send_feedback", { { "contact", "me" } }, missing("send_feedback", "message") },
        { "begin_window_resize", { { "minWidth", 200 }, { "minHeight", 100.5 }, { "scale", 1 } }, "Compositor resize is unavailable" },
        { "begin_window_resize", { { "minWidth", 200 }, { "scale", 1 } }, missing("begin_window_resize", "minHeight") },
        { "plugin_install", { { "id", "abc" } }, "The offline build does not download plugins." },
        { "plugin_install", json::object(), missing("plugin_install", "id") },
        { "plugin_catalog", json::object(), "The offline build does not download plugins." },
        { "plugin_offer_updates", json::object(), "=false" },
        { "resize_window", { { "width", 300 }, { "height", 200 } }, "=null" },
        { "resize_window", { { "width", 300 }, { "height", 200 }, { "scale", "2" } }, "invalid args `scale` for command `resize_window`: invalid type: string \"2\", expected f64" },
        { "open_details_window", { { "monitorIndex", -1 } }, "invalid args `monitorIndex` for command `open_details_window`: invalid value: integer `-1`, expected u64" },
        { "request_details_view", { { "payload", nullptr } }, "=null" },
        { "request_details_view", json::object(), missing("request_details_view", "payload") },
        { "open_settings_at", { { "section", "plugins" } }, "=null" },
        { "open_settings_at", { { "section", "Plugins" } }, "not a section" },
        { "fp_pin_show", json::object(), missing("fp_pin_show", "on") },
        { "plugin_boss_timers", { { "server", 1000 } }, "not a plugin window" },
        { "plugin_boss_timers", { { "server", 1000.5 } }, "invalid args `server` for command `plugin_boss_timers`: invalid type: floating point `1000.5`, expected u32" },
        { "plugin_screenshot", { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "scale", 1 } }, missing("plugin_screenshot", "height") },
        { "plugin_widget_open", { { "plugin", 3 }, { "name", "clock" } }, "invalid args `plugin` for command `plugin_widget_open`: invalid type: integer `3`, expected a string" },
        { "load_fight", json::object(), missing("load_fight", "id") },
        { "save_fight", { { "record", json::object() } }, "invalid args `record` for command `save_fight`: missing field `id`" },
        { "delete_fight", { { "id", "x" } }, "delete_fight: the application state has no history store" },
        { "delete_fight", { { "id", "a/b" } }, "Invalid fight id: a/b" },
        { "get_fight_history", json::object(), "get_fight_history: the application state has no history store" },
        { "check_for_update", { { "ask", false } }, "this build has no update key" },
        { "check_for_update", { { "ask", "no" } }, "invalid args `ask` for command `check_for_update`: invalid type: string \"no\", expected a boolean" },
        { "preview_share", json::object(), missing("preview_share", "fightId") },
        { "preview_share", { { "fightId", "auto_1_2" } }, "preview_share: the application state has no history store" },
        { "share_status", json::object(), "={}" },
    };
    // Shared by all rows, so whatever a command leaves in the state is still there for the rows
    // after it.
    test::CommandHarness harness;
    harness.manage_state();
    for (auto const& c : cases) {
        // Commands repeat in the table, so the trace also needs the arguments to tell which row
        // failed.
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = harness.shell_call(c.command, c.args, outcome);
        // Handled::Yes means just that the command was recognised and taken. Its success or
        // failure arrives later through the outcome. The assertion stops the whole test, since an
        // untaken call would have no answer to compare.
        ASSERT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
        // No answer may come from inside the dispatch itself; a command that replied before its
        // task ran would fail here.
        EXPECT_EQ(outcome->count(), 0);
        harness.runtime.run_ready();
        harness.shell.run_posted(); // the steps some commands hand to the UI thread
        // The leading "=" keeps the two kinds of expectation apart: "=null" is cut to "null" and
        // parsed to a JSON null that a success must carry, while "not a section" is compared as an
        // error text.
        if (c.expected.starts_with("="))
            EXPECT_EQ(outcome->value(), json::parse(c.expected.substr(1)));
        else
            EXPECT_EQ(outcome->error(), c.expected);
    }
    // What the windows' pages would have taken.
    (void)take_stored_settings_section();
    (void)take_stored_details_request("details");
}

// The call is wrong in two ways, with no managed state and no "fightId". With a state, the same
// arguments give the missing key error in the table above, so the text expected here proves that
// the state is looked up first.
TEST(ServedCommands, state_is_read_before_the_arguments)
{
    test::CommandHarness harness;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto call = harness.shell_call("preview_share", json::object(), outcome);
    ASSERT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
    harness.runtime.run_ready();
    EXPECT_EQ(outcome->error(), "state not managed for field `state` on command `preview_share`. You must call `.manage()` before using this command");
}

}
}
