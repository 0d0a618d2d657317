/*
 * Finds a page's command by its exact name in a compile-time table and runs its handler in the way
 * its kind asks for. The shell enters through the function from command_handler, where the
 * plugin-window guard comes before dispatch. dispatch looks the row up, takes the call over and
 * runs the handler in place or in a task on the runtime. Either way run_handler contains
 * exceptions and wake_meter_loop then follows, whether or not the handler failed. The table never
 * changes, so lookups take no lock, and static assertions tie its row counts to fixed numbers.
 */
#include "app/commands/command_table.h"
#include "app/app_state.h"
#include "app/commands/app_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/capture_commands.h"
#include "app/commands/damage_numbers_commands.h"
#include "app/commands/diagnostics_commands.h"
#include "app/commands/drag_commands.h"
#include "app/commands/fight_view_commands.h"
#include "app/commands/history_commands.h"
#include "app/commands/icon_cache_commands.h"
#include "app/commands/identity_commands.h"
#include "app/commands/inline_commands.h"
#include "app/commands/layout_commands.h"
#include "app/commands/log_commands.h"
#include "app/commands/meter_commands.h"
#include "app/commands/online_commands.h"
#include "app/commands/overlay_lock_commands.h"
#include "app/commands/plugin_commands.h"
#include "app/commands/plugin_guard.h"
#include "app/commands/plugin_hotkey_commands.h"
#include "app/commands/plugin_list_commands.h"
#include "app/commands/plugin_outreach_commands.h"
#include "app/commands/plugin_sheet_commands.h"
#include "app/commands/plugin_theme_commands.h"
#include "app/commands/plugin_window_commands.h"
#include "app/commands/readiness_commands.h"
#include "app/commands/screenshot_commands.h"
#include "app/commands/settings_commands.h"
#include "app/commands/update_commands.h"
#include "app/commands/widget_commands.h"
#include "app/commands/window_commands.h"
#include "logging/log.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace ky::app::commands {

namespace {

constexpr Kind SYNC = Kind::Synchronous;
// Changing a row from SYNC to ASYNC moves its handler off the UI thread and lets dispatch return
// before the handler has run.
constexpr Kind ASYNC = Kind::Asynchronous;
// dispatch tests only for Asynchronous, so INLINE rows take the same path as SYNC ones; the
// difference shows only in the table and its counts.
constexpr Kind INLINE = Kind::Inline;
// Plugin pages may call the command too.
constexpr Audience PLUGINS = Audience::AlsoPlugins;

// Every command of the pages, by topic.
// account_sign_out and guest_stop_sharing share one handler.
constexpr CommandRow COMMANDS[] = {
    // Answered inside the dispatcher
    { "compositor_resize_supported", INLINE, &compositor_resize_supported },
    { "discord_activity_available", INLINE, &discord_activity_available },
    { "dock_fold", INLINE, &dock_fold, PLUGINS },
    { "dock_hello", INLINE, &dock_hello, PLUGINS },
    { "game_menus_alt_readable", INLINE, &game_menus_alt_readable },
    { "get_ping", INLINE, &get_ping },
    { "layout_toggle_widget_lock", INLINE, &layout_toggle_widget_lock, PLUGINS },
    { "plugin_close", INLINE, &plugin_close, PLUGINS },
    { "plugin_debug_frame", INLINE, &plugin_debug_frame },
    { "plugin_uninstall", INLINE, &plugin_uninstall },
    { "plugin_window", INLINE, &plugin_window, PLUGINS },
    { "take_pending_details_request", INLINE, &take_pending_details_request },
    { "take_settings_section", INLINE, &take_settings_section },
    // The meter's windows and the layout
    { "begin_window_resize", ASYNC, &begin_window_resize },
    { "fp_pin_show", ASYNC, &fp_pin_show },
    { "layout_edit_start", ASYNC, &layout_edit_start, PLUGINS },
    { "open_details_window", ASYNC, &open_details_window },
    { "open_settings_at", ASYNC, &open_settings_at, PLUGINS },
    { "open_settings_window", ASYNC, &open_settings_window, PLUGINS },
    { "request_details_view", ASYNC, &request_details_view },
    { "resize_window", ASYNC, &resize_window },
    // Plugins, widgets and the dock
    { "dock_toggle", ASYNC, &dock_toggle },
    { "plugin_abyss_siege", ASYNC, &plugin_abyss_siege, PLUGINS },
    { "plugin_add_folder", ASYNC, &plugin_add_folder },
    { "plugin_boss_timers", ASYNC, &plugin_boss_timers, PLUGINS },
    { "plugin_catalog", ASYNC, &plugin_catalog },
    { "plugin_check_updates", ASYNC, &plugin_check_updates },
    { "plugin_fps_admin", ASYNC, &plugin_fps_admin, PLUGINS },
    { "plugin_hello", ASYNC, &plugin_hello, PLUGINS },
    { "plugin_install", ASYNC, &plugin_install },
    { "plugin_log", ASYNC, &plugin_log, PLUGINS },
    { "plugin_offer_updates", ASYNC, &plugin_offer_updates },
    { "plugin_open", ASYNC, &plugin_open },
    { "plugin_screenshot", ASYNC, &plugin_screenshot, PLUGINS },
    { "plugin_set_dev_mode", ASYNC, &plugin_set_dev_mode },
    { "plugin_set_docked", ASYNC, &plugin_set_docked, PLUGINS },
    { "plugin_set_enabled", ASYNC, &plugin_set_enabled },
    { "plugin_widget_open", ASYNC, &plugin_widget_open, PLUGINS },
    // Fight history
    { "delete_fight", ASYNC, &delete_fight },
    { "get_fight_history", ASYNC, &get_fight_history },
    { "get_personal_bests", ASYNC, &get_personal_bests },
    { "load_fight", ASYNC, &load_fight },
    { "save_fight", ASYNC, &save_fight },
    // Updates, sharing and the online features
    { "account_begin_link", ASYNC, &account_begin_link },
    { "account_party_names", ASYNC, &account_party_names },
    { "account_status", ASYNC, &account_status },
    { "backup_delete", ASYNC, &backup_delete },
    { "backup_now", ASYNC, &backup_now },
    { "backup_restore", ASYNC, &backup_restore },
    { "backup_status", ASYNC, &backup_status },
    { "check_for_update", ASYNC, &check_for_update },
    { "guest_claim_code", ASYNC, &guest_claim_code },
    { "preview_share", ASYNC, &preview_share },
    { "release_notes", ASYNC, &release_notes },
    { "send_feedback", ASYNC, &send_feedback },
    { "share_status", ASYNC, &share_status },
    { "stream_overlay_configure", ASYNC, &stream_overlay_configure },
    { "stream_overlay_new_key", ASYNC, &stream_overlay_new_key },
    { "upload_fight", ASYNC, &upload_fight },
    // Overlay lock
    { "is_overlay_locked", SYNC, &is_overlay_locked },
    { "overlay_lock_supported", SYNC, &overlay_lock_supported },
    { "pointer_in_window", SYNC, &pointer_in_window },
    { "set_lock_button_rect", SYNC, &set_lock_button_rect },
    { "set_lock_button_rects", SYNC, &set_lock_button_rects },
    { "set_overlay_card_open", SYNC, &set_overlay_card_open },
    { "set_overlay_locked", SYNC, &set_overlay_locked },
    // Window readiness and monitors
    { "close_details_window", SYNC, &close_details_window },
    { "close_settings_window", SYNC, &close_settings_window },
    { "close_tool_window", SYNC, &close_tool_window },
    { "details_window_ready", SYNC, &details_window_ready },
    { "list_monitors", SYNC, &list_monitors },
    { "main_window_ready", SYNC, &main_window_ready },
    { "tool_window_ready", SYNC, &tool_window_ready },
    // Drag and resize
    { "begin_tool_resize", SYNC, &begin_tool_resize },
    { "finish_window_resize", SYNC, &finish_window_resize },
    { "layout_bar_drag", SYNC, &layout_bar_drag },
    { "start_drag", SYNC, &start_drag },
    { "start_tool_drag", SYNC, &start_tool_drag, PLUGINS },
    // Layout editing
    { "layout_all_locked", SYNC, &layout_all_locked },
    { "layout_edit_stop", SYNC, &layout_edit_stop },
    { "layout_lock_all", SYNC, &layout_lock_all },
    { "layout_options", SYNC, &layout_options },
    { "layout_set_options", SYNC, &layout_set_options },
    // Damage numbers and the flight-power pin
    { "damage_numbers_class", SYNC, &damage_numbers_class },
    { "damage_numbers_drag", SYNC, &damage_numbers_drag },
    { "damage_numbers_fit", SYNC, &damage_numbers_fit },
    { "damage_numbers_preview", SYNC, &damage_numbers_preview },
    { "fp_pin_drag", SYNC, &fp_pin_drag },
    { "fp_pin_shown", SYNC, &fp_pin_shown },
    // Meter visibility
    { "meter_shown", SYNC, &meter_shown, PLUGINS },
    { "set_meter_shown", SYNC, &set_meter_shown, PLUGINS },
    { "test_auto_hide", SYNC, &test_auto_hide },
    // Plugin liveness and storage, the list and the character sheets
    { "plugin_alive", SYNC, &plugin_alive, PLUGINS },
    { "plugin_character_sheets", SYNC, &plugin_character_sheets, PLUGINS },
    { "plugin_list", SYNC, &plugin_list },
    { "plugin_pending_updates", SYNC, &plugin_pending_updates },
    { "plugin_remove_folder", SYNC, &plugin_remove_folder },
    { "plugin_storage_get", SYNC, &plugin_storage_get, PLUGINS },
    { "plugin_storage_set", SYNC, &plugin_storage_set, PLUGINS },
    // Plugin widgets
    { "plugin_widget_area", SYNC, &plugin_widget_area, PLUGINS },
    { "plugin_widget_close", SYNC, &plugin_widget_close, PLUGINS },
    { "plugin_widget_drag", SYNC, &plugin_widget_drag, PLUGINS },
    { "plugin_widget_hello", SYNC, &plugin_widget_hello, PLUGINS },
    { "plugin_widget_place", SYNC, &plugin_widget_place, PLUGINS },
    { "plugin_widget_post", SYNC, &plugin_widget_post, PLUGINS },
    { "plugin_widget_send", SYNC, &plugin_widget_send, PLUGINS },
    { "plugin_widget_where", SYNC, &plugin_widget_where, PLUGINS },
    { "plugin_widgets_lock", SYNC, &plugin_widgets_lock, PLUGINS },
    { "plugin_widgets_locked", SYNC, &plugin_widgets_locked, PLUGINS },
    // The dock, hiding and window fit and the plugin theme
    { "dock_close", SYNC, &dock_close, PLUGINS },
    { "plugin_set_hide", SYNC, &plugin_set_hide },
    { "plugin_window_fit", SYNC, &plugin_window_fit, PLUGINS },
    { "set_plugin_theme", SYNC, &set_plugin_theme },
    // Plugin hotkeys
    { "plugin_hotkey_set", SYNC, &plugin_hotkey_set },
    { "plugin_hotkeys", SYNC, &plugin_hotkeys },
    { "plugin_hotkeys_reset", SYNC, &plugin_hotkeys_reset },
    // Plugin frame-rate watch and boss follow
    { "plugin_boss_follow", SYNC, &plugin_boss_follow, PLUGINS },
    { "plugin_fps_watch", SYNC, &plugin_fps_watch, PLUGINS },
    // Settings
    { "clear_settings", SYNC, &clear_settings },
    { "get_settings", SYNC, &get_settings },
    { "update_settings", SYNC, &update_settings },
    // Language, logging and diagnostics
    { "debug_status", SYNC, &debug_status },
    { "log_from_ui", SYNC, &log_from_ui },
    { "set_debug_logging", SYNC, &set_debug_logging },
    { "set_language", SYNC, &set_language },
    { "set_packet_logging", SYNC, &set_packet_logging },
    // Capture
    { "get_aion2_window_title", SYNC, &get_aion2_window_title },
    { "get_capture_status", SYNC, &get_capture_status },
    { "is_capture_suspended", SYNC, &is_capture_suspended },
    { "reset_auto_detection", SYNC, &reset_auto_detection },
    { "set_manual_device", SYNC, &set_manual_device },
    { "suspend_capture", SYNC, &suspend_capture },
    // Combat identity and the fight
    { "bind_local_actor_id", SYNC, &bind_local_actor_id },
    { "bind_local_nickname", SYNC, &bind_local_nickname },
    { "export_fight_json", SYNC, &export_fight_json },
    { "reset_combat", SYNC, &reset_combat },
    { "set_character_name", SYNC, &set_character_name },
    { "set_target_mode", SYNC, &set_target_mode },
    // Application and the offline build
    { "account_sign_out", SYNC, &account_sign_out },
    { "account_status_cached", SYNC, &account_status_cached },
    { "build_features", SYNC, &build_features },
    { "dev_logs_preview", SYNC, &dev_logs_preview },
    { "get_app_version", SYNC, &get_app_version },
    { "get_hotkey_status", SYNC, &get_hotkey_status },
    { "guest_status", SYNC, &guest_status },
    { "guest_stop_sharing", SYNC, &account_sign_out },
    { "is_admin", SYNC, &is_admin },
    { "open_desktop_shortcuts", SYNC, &open_desktop_shortcuts },
    { "open_share_preview", SYNC, &open_share_preview },
    { "open_url", SYNC, &open_url, PLUGINS },
    { "quit_app", SYNC, &quit_app },
    { "stream_overlay_look", SYNC, &stream_overlay_look },
    { "stream_overlay_status", SYNC, &stream_overlay_status },
    // Fight views
    { "get_details_context", ASYNC, &get_details_context },
    { "get_dps_snapshot", ASYNC, &get_dps_snapshot },
    { "get_fight_buffs", ASYNC, &get_fight_buffs },
    { "get_skill_details", ASYNC, &get_skill_details },
    // Icon cache
    { "read_cached_icon", ASYNC, &read_cached_icon },
    { "write_cached_icon", ASYNC, &write_cached_icon },
    // Sending logs
    { "send_logs_to_dev", ASYNC, &send_logs_to_dev },
    // Screenshots
    { "adopt_screenshot_folder", SYNC, &adopt_screenshot_folder },
    { "capture_screenshot", ASYNC, &capture_screenshot },
    { "choose_screenshot_folder", ASYNC, &choose_screenshot_folder },
    { "default_screenshot_folder", SYNC, &default_screenshot_folder },
    // Running as administrator
    { "set_run_as_admin", ASYNC, &set_run_as_admin },
    // Replay and capture devices
    { "get_available_devices", ASYNC, &get_available_devices },
    { "replay_file", ASYNC, &replay_file },
};

// Evaluated at compile time over the constant table, which lets the assertions below use it.
constexpr std::size_t count_of(Kind kind)
{
    // count_if yields a signed difference; the cast gives the unsigned type that std::size has as
    // well.
    return static_cast<std::size_t>(std::count_if(std::begin(COMMANDS), std::end(COMMANDS), [&](CommandRow const& row) { return row.kind == kind; }));
}

// A row added or removed stops the build until this total and the count of its kind are changed
// too: 96 synchronous + 58 asynchronous + 13 inline = 167.
static_assert(std::size(COMMANDS) == 167);
// Catches a row whose kind was changed, which leaves the total alone: one row turned from SYNC to
// ASYNC would make the counts 95 and 59.
static_assert(count_of(SYNC) == 96 && count_of(ASYNC) == 58 && count_of(INLINE) == 13);
// Opening one more command to plugin pages makes this 39 and stops the build, so a PLUGINS mark
// cannot slip in or fall out unnoticed.
static_assert(std::count_if(std::begin(COMMANDS), std::end(COMMANDS), [](CommandRow const& row) { return row.audience == PLUGINS; }) == 38);

// Runs one handler. Our code throws nothing, but a library call that does must
// not unwind into the shell or the runtime: the call is then answered as one
// that gave no reply.
void run_handler(Handler handler, Call& call) noexcept
{
    // An argument error is a normal reply made by the handler and does not come through here; only
    // a thrown exception reaches the catch blocks.
    try {
        handler(call);
        // Success leaves the reply where the handler put it, answered or moved into a job that
        // answers later. Only the two catch blocks go on to the drop below.
        return;
    } catch (std::exception const& exception) {
        KY_ERROR("Command {} failed: {}", call.name, exception.what());
    } catch (...) {
        // A thrown value that is not a std::exception has no text to log, but it must be stopped
        // as well: an exception leaving a noexcept function ends the program.
        KY_ERROR("Command {} failed: unknown exception", call.name);
    }
    // Dropping a reply still pending answers it with "Command {} gave no reply".
    shell::Reply dropped = std::move(call.reply);
}

// A command may have changed an input of the meter (its mode, a reset, a
// setting): a resting update loop ticks again. Questions ("get_…", "is_…")
// change nothing it shows, and the pages ask some of them every few seconds.
void wake_meter_loop(AppHandle const& app, std::string_view name)
{
    // The test goes by name alone, so a command that changes something the meter shows must not
    // begin with either prefix, or a resting loop would sleep through the change. The reverse
    // costs only a spare tick: meter_shown and layout_all_locked match neither prefix and
    // therefore wake the loop.
    if (name.starts_with("get_") || name.starts_with("is_"))
        return;
    // Without an application state, or with one that has no wake object, there is no loop to wake
    // and the command's result stands as it is.
    if (auto state = app.state(); state && state->meter_wake)
        state->meter_wake->wake();
}

}

// The span points into static storage, so it and the names in its rows stay valid for the whole
// run.
std::span<CommandRow const> command_table() { return COMMANDS; }

// Screens the length first and then walks the table from the top. The pointer returned refers to
// the table's own row, so callers may keep it and never free it.
CommandRow const* find_command(std::string_view name)
{
    // Both bounds are inclusive and fit the table exactly: get_ping has 8 bytes and
    // take_pending_details_request has 28. A new command with a shorter or longer name needs the
    // constants in the header changed, or its row is never found. An empty name ends here too.
    if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME)
        return nullptr;
    // The first match wins, so each name must stand in the table once; the assertions above count
    // rows but do not compare names.
    for (auto const& row : COMMANDS) {
        if (row.name == name)
            return &row;
    }
    // The length fitted but no row matched, for instance Get_Ping, which has the right 8 bytes but
    // differs in case.
    return nullptr;
}

// Does not look at the row's audience: that column takes effect only through the guard that
// command_handler puts in front, so page calls must come in that way.
shell::Handled dispatch(AppHandle app, shell::CommandCall& call)
{
    // The lookup has to come before the moves below, because an unknown name must leave the
    // shell's call whole for the shell to answer.
    auto const* row = find_command(call.name);
    if (row == nullptr)
        return shell::Handled::No;
    // From here on the shell's call is emptied and the reply belongs to this Call. The name is the
    // one the page used, so a handler shared by two rows, such as account_sign_out, still sees
    // guest_stop_sharing when called that way.
    Call taken { .app = app, .label = std::move(call.label), .name = std::move(call.name), .args = std::move(call.args), .reply = std::move(call.reply) };
    if (row->kind == Kind::Asynchronous) {
        // The task owns the call; its arguments are read there, so their errors
        // come back from the task.
        auto shared = std::make_shared<Call>(std::move(taken));
        // The task can outlive this function, so it captures nothing by reference: the handle is
        // copied, the Call is shared, and the row's name is a view into the static table. If the
        // task is destroyed without running, the Call goes with it, and its pending reply is
        // answered as one that was never given.
        app.runtime.post([app, shared, handler = row->handler, name = row->name]() {
            // The Call lives only as long as the task, so a handler that finishes in a further job
            // must move the reply, and whatever else it needs, into that job.
            run_handler(handler, *shared);
            // Runs when the handler returns, which can be before the reply if the handler passed
            // its work on to a job.
            wake_meter_loop(app, name);
        });
    } else {
        // The Call is a local here and is gone when dispatch returns, so a handler that answers
        // later must move the reply out and not keep a reference to the Call.
        run_handler(row->handler, taken);
        // Takes the name from the row, since the one in the shell's call was moved away above.
        wake_meter_loop(app, row->name);
    }
    // Says only that the name was known. An asynchronous handler may not have started yet, and a
    // failed one reports through its reply.
    return shell::Handled::Yes;
}

shell::CommandHandler command_handler(AppHandle app)
{
    // The shell keeps this function after command_handler has returned, so the handle is captured
    // by value.
    return [app](shell::CommandCall& call) {
        // The guard receives dispatch as a callback and decides whether to call it; a command it
        // does not pass on never reaches the table's handler. Its answer goes back to the shell
        // unchanged.
        return plugin_window_guard([app](shell::CommandCall& let_through) { return dispatch(app, let_through); }, call);
    };
}

}
