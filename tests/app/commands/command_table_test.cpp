/*
 * Checks the command table against name lists written out by hand, then plays calls through the
 * program's handler to see who answers and when. CommandEntry::invoke keeps whether the handler
 * took the call and, if not, adds the shell's rejection. It leaves posted tasks waiting, so a test
 * can look at an outcome before and after it runs the runtime. That gap is what separates
 * asynchronous commands from the others, and the tests on argument errors, reply order and waking
 * the update loop rely on it.
 */
#include "app/commands/command_table.h"

#include "support/command_harness.h"

#include <gtest/gtest.h>

#include <set>

namespace ky::app::commands {
namespace {

using nlohmann::json;
using test::CommandOutcome;

// GoogleTest builds a new fixture for each test, so the harness, its queue and any managed state
// start afresh. No state is managed unless the test asks for it.
class CommandEntry : public ::testing::Test {
protected:
    // Plays a call through the program's command handler as the shell does,
    // including the shell's own answer to an unhandled name.
    std::shared_ptr<CommandOutcome> invoke(std::string const& name, json args = json::object(), std::string const& label = "main")
    {
        auto outcome = std::make_shared<CommandOutcome>();
        auto call = m_harness.shell_call(name, std::move(args), outcome, label);
        // Holds the result of the latest call only; a test with several calls has to check it
        // before the next one.
        m_handled = m_handler(call);
        if (m_handled == shell::Handled::No)
            call.reply.reject(fmt::format("Command {} not found", name));
        return outcome;
    }

    test::CommandHarness m_harness;
    // Must stay below m_harness: members are initialised in order of declaration, and this one is
    // built from the harness's app.
    shell::CommandHandler m_handler { command_handler(m_harness.app()) };
    shell::Handled m_handled { shell::Handled::No };
};

// The pages' commands by kind, written out apart from the table so that a row
// with the wrong kind or a lost row shows.
std::set<std::string_view> const SYNCHRONOUS { "account_sign_out", "adopt_screenshot_folder", "account_status_cached", "begin_tool_resize", "bind_local_actor_id", "bind_local_nickname", "build_features", "clear_settings",
    "close_details_window", "close_settings_window", "close_tool_window", "damage_numbers_class", "damage_numbers_drag", "damage_numbers_fit", "damage_numbers_preview", "debug_status",
    "default_screenshot_folder", "details_window_ready", "dev_logs_preview", "dock_close", "export_fight_json", "finish_window_resize", "fp_pin_drag", "fp_pin_shown", "get_aion2_window_title",
    "get_app_version", "get_capture_status", "get_hotkey_status", "get_settings", "guest_status", "guest_stop_sharing", "is_admin", "is_capture_suspended", "is_overlay_locked", "layout_all_locked",
    "layout_bar_drag", "layout_edit_stop", "layout_lock_all", "layout_options", "layout_set_options", "list_monitors", "log_from_ui", "main_window_ready", "meter_shown", "open_desktop_shortcuts",
    "open_share_preview", "open_url", "overlay_lock_supported", "plugin_alive", "plugin_boss_follow", "plugin_character_sheets", "plugin_fps_watch", "plugin_hotkey_set", "plugin_hotkeys", "plugin_hotkeys_reset",
    "plugin_list", "plugin_pending_updates", "plugin_remove_folder", "plugin_set_hide", "plugin_storage_get", "plugin_storage_set", "plugin_widget_area", "plugin_widget_close", "plugin_widget_drag",
    "plugin_widget_hello", "plugin_widget_place", "plugin_widget_post", "plugin_widget_send", "plugin_widget_where", "plugin_widgets_lock", "plugin_widgets_locked", "plugin_window_fit",
    "pointer_in_window", "quit_app", "reset_auto_detection", "reset_combat", "set_character_name", "set_debug_logging", "set_language", "set_lock_button_rect", "set_lock_button_rects",
    "set_manual_device", "set_meter_shown", "set_overlay_card_open", "set_overlay_locked", "set_packet_logging", "set_plugin_theme", "set_target_mode", "start_drag", "start_tool_drag",
    "stream_overlay_look", "stream_overlay_status", "suspend_capture", "test_auto_hide", "tool_window_ready", "update_settings" };
// Being a set, it silently swallows a name written twice; only the size checks in the first test
// would show that.
std::set<std::string_view> const ASYNCHRONOUS { "account_begin_link", "account_party_names", "account_status", "backup_delete", "backup_now", "backup_restore", "backup_status",
    "begin_window_resize", "capture_screenshot", "check_for_update", "choose_screenshot_folder", "delete_fight", "dock_toggle", "fp_pin_show", "get_available_devices", "get_details_context",
    "get_dps_snapshot", "get_fight_buffs", "get_fight_history", "get_personal_bests", "get_skill_details", "guest_claim_code", "layout_edit_start", "load_fight", "open_details_window",
    "open_settings_at", "open_settings_window", "plugin_abyss_siege", "plugin_add_folder", "plugin_boss_timers", "plugin_catalog", "plugin_check_updates", "plugin_fps_admin", "plugin_hello",
    "plugin_install", "plugin_log", "plugin_offer_updates", "plugin_open", "plugin_screenshot", "plugin_set_dev_mode", "plugin_set_docked", "plugin_set_enabled",
    "plugin_widget_open", "preview_share", "read_cached_icon", "release_notes", "replay_file", "request_details_view", "resize_window", "save_fight", "send_feedback", "send_logs_to_dev",
    "set_run_as_admin", "share_status", "stream_overlay_configure", "stream_overlay_new_key", "upload_fight", "write_cached_icon" };
// These also answer before the entry returns, as the synchronous ones do, but the table marks them
// as a kind of their own.
std::set<std::string_view> const INLINE { "compositor_resize_supported", "discord_activity_available", "dock_fold", "dock_hello", "game_menus_alt_readable", "get_ping",
    "layout_toggle_widget_lock", "plugin_close", "plugin_debug_frame", "plugin_uninstall", "plugin_window", "take_pending_details_request", "take_settings_section" };

TEST_F(CommandEntry, the_table_holds_every_command_once_with_its_kind)
{
    // A new command needs its row, its name in the right set, that set's count here and the total
    // at the end of the test.
    EXPECT_EQ(SYNCHRONOUS.size(), 96u);
    EXPECT_EQ(ASYNCHRONOUS.size(), 58u);
    EXPECT_EQ(INLINE.size(), 13u);
    std::set<std::string_view> seen;
    for (auto const& row : command_table()) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(seen.insert(row.name).second) << "listed twice";
        // Any kind other than the first two is looked up in INLINE.
        auto const& expected = row.kind == Kind::Synchronous ? SYNCHRONOUS : row.kind == Kind::Asynchronous ? ASYNCHRONOUS
                                                                                                            : INLINE;
        EXPECT_TRUE(expected.contains(row.name)) << "wrong kind";
        // The two length constants have to enclose every name in the table, so a name outside them
        // fails here until the constant is changed too.
        EXPECT_GE(row.name.size(), SHORTEST_NAME);
        EXPECT_LE(row.name.size(), LONGEST_NAME);
        EXPECT_NE(row.handler, nullptr);
        // Compares addresses, so the lookup must return the table's own row and not a copy. This
        // is also why the loop takes its rows by reference.
        EXPECT_EQ(find_command(row.name), &row);
    }
    // 96 + 58 + 13 is 167. As each row is unique and found in the set of its kind, reaching this
    // total means that no name in the sets lacks a row.
    EXPECT_EQ(seen.size(), 167u);
}

TEST_F(CommandEntry, every_command_is_handled_and_answered_exactly_once)
{
    // One state serves all the rows, so what a command changes is still there for those after it.
    m_harness.manage_state();
    for (auto const& row : command_table()) {
        SCOPED_TRACE(std::string(row.name));
        // Called without arguments: a command that needs some is rejected, and a rejection counts
        // as an answer too.
        auto outcome = invoke(std::string(row.name));
        EXPECT_EQ(m_handled, shell::Handled::Yes);
        // Synchronous and inline commands have answered before the entry returns;
        // an asynchronous one answers from its task.
        EXPECT_EQ(outcome->count(), row.kind == Kind::Asynchronous ? 0 : 1);
        m_harness.runtime.run_ready();
        // Checked again for the other kinds as well, to show that running the tasks brings no
        // second answer.
        EXPECT_EQ(outcome->count(), 1);
        // A call that is dropped unanswered is rejected with this text, which would also bring the
        // count to 1, so the count alone is not enough.
        EXPECT_EQ(outcome->text.find("gave no reply"), std::string::npos) << outcome->text;
        EXPECT_EQ(outcome->text.find("not found"), std::string::npos) << outcome->text;
    }
}

TEST_F(CommandEntry, unknown_names_are_left_to_the_shell)
{
    // Mostly near misses: a wrong last letter, other capitals, a trailing space, "is_admi" one
    // letter short and "plugin_widgets_locked_" one too long. Names are neither trimmed nor folded
    // to one case.
    for (std::string name : { "get_settingz", "GET_SETTINGS", "Get_settings", "get_settings ", "is_admi", "", "a", "get_ping_get_ping_get_ping_get", "plugin_widgets_locked_" }) {
        SCOPED_TRACE(name);
        auto outcome = invoke(name);
        EXPECT_EQ(m_handled, shell::Handled::No);
        EXPECT_EQ(outcome->error(), "Command " + name + " not found");
        // An unknown name must be turned away before any task is posted for it.
        EXPECT_EQ(m_harness.runtime.posted(), 0u);
    }
}

TEST_F(CommandEntry, a_name_with_an_embedded_nul_is_unknown)
{
    // The length 9 keeps the NUL after the eight letters of "is_admin". Without it the string
    // would end at the NUL and name a known command.
    auto outcome = invoke(std::string("is_admin\0", 9));
    EXPECT_EQ(m_handled, shell::Handled::No);
}

TEST_F(CommandEntry, an_asynchronous_command_reads_its_arguments_in_its_task)
{
    auto outcome = invoke("send_feedback", json::object());
    EXPECT_EQ(m_handled, shell::Handled::Yes);
    EXPECT_EQ(outcome->count(), 0);
    // The missing key has not been noticed yet: the call waits as one task, and the error appears
    // only when that task runs.
    EXPECT_EQ(m_harness.runtime.pending(), 1u);
    m_harness.runtime.run_ready();
    EXPECT_EQ(outcome->error(), "invalid args `message` for command `send_feedback`: command send_feedback missing required key message");
}

TEST_F(CommandEntry, only_the_first_faulty_argument_is_reported)
{
    // The second-argument cases pass a valid first one, so reading gets as far as the next. 8.0 is
    // refused for a u16 although its value is whole, because it is a floating point number in the
    // JSON.
    struct Case {
        char const* name;
        char const* command;
        json args;
        std::string expected;
    } const cases[] = {
        { "inline", "plugin_window", { { "plugin", 5 } }, "invalid args `plugin` for command `plugin_window`: invalid type: integer `5`, expected a string" },
        { "inline, second argument", "plugin_window", { { "plugin", "abc" }, { "visible", "yes" } },
            "invalid args `visible` for command `plugin_window`: invalid type: string \"yes\", expected a boolean" },
        { "asynchronous", "stream_overlay_configure", { { "enabled", "x" } }, "invalid args `enabled` for command `stream_overlay_configure`: invalid type: string \"x\", expected a boolean" },
        { "asynchronous, second argument", "stream_overlay_configure", { { "enabled", true }, { "port", 8.0 } },
            "invalid args `port` for command `stream_overlay_configure`: invalid type: floating point `8.0`, expected u16" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = invoke(c.command, c.args);
        // Needed for the asynchronous cases; the inline ones have already answered.
        m_harness.runtime.run_ready();
        EXPECT_EQ(outcome->error(), c.expected);
    }
}

TEST_F(CommandEntry, asynchronous_replies_arrive_in_completion_order)
{
    auto first = invoke("release_notes");
    auto second = invoke("plugin_offer_updates");
    EXPECT_EQ(m_harness.runtime.pending(), 2u);
    // Runs a single task, the one posted first, so the second call must still be unanswered
    // afterwards.
    ASSERT_TRUE(m_harness.runtime.run_next());
    EXPECT_EQ(first->count(), 1);
    EXPECT_EQ(second->count(), 0);
    m_harness.runtime.run_ready();
    EXPECT_EQ(second->value(), false);
}

// A command may change what the meter shows: a resting update loop hears of
// each one once it ran, synchronous ones at once and asynchronous ones after
// their task; questions, which the pages ask every few seconds, wake nothing.
TEST_F(CommandEntry, a_command_wakes_the_resting_update_loop_once_it_ran_and_a_question_does_not)
{
    auto state = m_harness.manage_state();
    // The test supplies the wake object itself and counts the calls to its waker in place of a
    // real loop.
    state->meter_wake = std::make_shared<MeterWake>();
    int wakes = 0;
    state->meter_wake->set_waker([&] { ++wakes; });

    state->meter_wake->arm();
    // One arm covers all four questions. It is still unspent after them, so the next command is
    // the one that uses it up.
    for (char const* question : { "get_app_version", "get_capture_status", "get_aion2_window_title", "is_capture_suspended" })
        (void)invoke(question);
    m_harness.runtime.run_ready();
    EXPECT_EQ(wakes, 0);

    (void)invoke("set_target_mode"); // refused for its missing argument, but it ran
    EXPECT_EQ(wakes, 1);

    // A wake spends the arm, so the loop has to rest again before it can be woken. Here the count
    // goes from 1 to 2, and reset_combat below, with no new arm, leaves it at 2.
    state->meter_wake->arm();
    (void)invoke("release_notes");
    EXPECT_EQ(wakes, 1) << "not before its task ran";
    m_harness.runtime.run_ready();
    EXPECT_EQ(wakes, 2);

    (void)invoke("reset_combat");
    EXPECT_EQ(wakes, 2) << "a loop that is not resting is not called";
}

TEST_F(CommandEntry, a_task_the_runtime_drops_still_answers)
{
    auto outcome = std::make_shared<CommandOutcome>();
    {
        // A harness of its own, destroyed at the end of this block while its task is still
        // waiting. The outcome is declared outside because the answer arrives during that
        // destruction.
        test::CommandHarness harness;
        auto call = harness.shell_call("release_notes", json::object(), outcome);
        EXPECT_EQ(dispatch(harness.app(), call), shell::Handled::Yes);
    }
    EXPECT_EQ(outcome->error(), "Command release_notes gave no reply");
}

TEST_F(CommandEntry, the_two_names_of_one_handler_answer_alike)
{
    EXPECT_EQ(find_command("account_sign_out")->handler, find_command("guest_stop_sharing")->handler);
    auto sign_out = invoke("account_sign_out");
    auto stop_sharing = invoke("guest_stop_sharing");
    EXPECT_EQ(sign_out->count(), 1);
    // Compares success or failure and not the text, since an error message can carry the name the
    // command was called by.
    EXPECT_EQ(sign_out->ok, stop_sharing->ok);
}

}
}
