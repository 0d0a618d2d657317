#pragma once

#include <string_view>

namespace ky::logging {

// A source file and the module whose name is the target of the lines it logs.
// `source` is the file's path under src/ without its extension, so a row covers the
// .cpp and the .h of a module.
struct LogTarget {
    std::string_view source;
    std::string_view module;
};

// The target of every source file that logs through KY_TRACE .. KY_ERROR. A line is
// filed under the module it works for, whatever its file is called: the store's topic
// files all log as data_storage, the view files as dps_calculator, the decoder files
// as stream_processor. These are the names a user writes in KYRDANE_LOG
// ("data_storage=debug"). A file that starts to log gets a row here; the logging
// tests fail while a file that logs has none, or a row names a file that is gone.
inline constexpr LogTarget LOG_TARGETS[] = {
    { "app/commands/app_commands", "app" },
    { "app/commands/capture_commands", "app" },
    { "app/commands/command_table", "app" },
    { "app/commands/diagnostics_commands", "app" },
    { "app/commands/identity_commands", "app" },
    { "app/commands/layout_commands", "layout" },
    { "app/commands/log_commands", "app" },
    { "app/commands/plugin_commands", "plugins" },
    { "app/commands/plugin_guard", "app" },
    { "app/commands/plugin_list_commands", "app" },
    { "app/commands/plugin_window_commands", "app" },
    { "app/commands/readiness_commands", "app" },
    { "app/commands/screenshot_commands", "app" },
    { "app/commands/settings_commands", "app" },
    { "app/commands/widget_commands", "plugins" },
    { "app/dialogs", "app" },
    { "app/dps_update_loop", "app" },
    { "app/fight_saving", "app" },
    { "app/game_state_loop", "app" },
    { "app/global_hotkeys", "hotkeys" },
    { "app/plugin_host_seam", "app" },
    { "app/plugin_screenshot", "app" },
    { "app/process_start", "app" },
    { "app/quit", "app" },
    { "app/quit_signals", "app" },
    { "app/restart_as_admin", "app" },
    { "app/run", "app" },
    { "app/screenshot_capture", "app" },
    { "app/settings_table", "app" },
    { "app/setup", "app" },
    { "app/startup_threads", "app" },
    { "app/supporter_roster_loop", "supporters" },
    { "app/tray", "tray" },
    { "app/update_checking", "app" },
    { "app/update_download", "updater" },
    { "app/update_install", "updater" },
    { "app/window_events", "app" },
    { "atomic_file/atomic_file", "atomic_file" },
    { "blocking/context_threads", "blocking" },
    { "blocking/gated_pool", "blocking" },
    { "blocking/logged_call", "blocking" },
    { "blocking/periodic_thread", "app" },
    { "capture/capture_dispatcher", "capture_dispatcher" },
    { "capture/combat_port_detector", "combat_port_detector" },
    { "capture/connection_table", "capture_dispatcher" },
    { "capture/messages/character_records", "stream_processor" },
    { "capture/messages/dot_decoder", "stream_processor" },
    { "capture/messages/hit_bytes", "stream_processor" },
    { "capture/messages/hit_decoder", "stream_processor" },
    { "capture/messages/hit_tail", "stream_processor" },
    { "capture/messages/kind_table", "stream_processor" },
    { "capture/messages/login_messages", "stream_processor" },
    { "capture/messages/message_dispatcher", "stream_processor" },
    { "capture/messages/outside_records", "stream_processor" },
    { "capture/messages/party_roster", "stream_processor" },
    { "capture/messages/progress_decoders", "stream_processor" },
    { "capture/messages/skill_checks", "stream_processor" },
    { "capture/messages/spawn_decoders", "stream_processor" },
    { "capture/messages/timed_event", "stream_processor" },
    { "capture/messages/world_decoders", "stream_processor" },
    { "capture/pcap/device_capture", "pcap_capturer" },
    { "capture/pcap/device_watcher", "pcap_capturer" },
    { "capture/pcap/pcap_capturer", "pcap_capturer" },
    { "capture/stream/packet_accumulator", "packet_accumulator" },
    { "capture/stream/second_pass", "stream_processor" },
    { "capture/stream/stream_frames", "stream_processor" },
    { "capture/stream/stream_processor", "stream_processor" },
    { "cdn/http_client", "cdn" },
    { "character_sheets/sheet_store", "character_sheets" },
    { "combat/ping_tracker", "ping_tracker" },
    { "combat/store/character_store", "data_storage" },
    { "combat/store/data_storage", "data_storage" },
    { "combat/store/entities", "data_storage" },
    { "combat/store/entities_store", "data_storage" },
    { "combat/store/entry_ledger", "data_storage" },
    { "combat/store/events_store", "data_storage" },
    { "combat/store/kda_store", "data_storage" },
    { "combat/store/local_binding", "data_storage" },
    { "combat/store/matchup", "matchup" },
    { "combat/store/names", "data_storage" },
    { "combat/store/party", "data_storage" },
    { "combat/store/party_store", "data_storage" },
    { "combat/store/progress_store", "data_storage" },
    { "combat/store/recording", "data_storage" },
    { "combat/store/self_records", "data_storage" },
    { "combat/store/stagger_store", "data_storage" },
    { "combat/store/storage_state", "data_storage" },
    { "combat/store/store_core", "data_storage" },
    { "combat/store/summons", "data_storage" },
    { "combat/store/targets", "data_storage" },
    { "combat/store/zone_store", "data_storage" },
    { "combat/views/boss_fights", "dps_calculator" },
    { "combat/views/dps_calculator", "dps_calculator" },
    { "combat/views/fight_figures", "dps_calculator" },
    { "combat/views/meter_rows", "dps_calculator" },
    { "combat/views/party_rows", "dps_calculator" },
    { "combat/views/skill_details", "dps_calculator" },
    { "combat/views/target_selection", "dps_calculator" },
    { "config/settings", "settings" },
    { "data_files/data_files", "data_files" },
    { "game_menus/game_menus", "game_menus" },
    { "history/entry_ledger_file", "data_storage" },
    { "history/fight_history", "fight_history" },
    { "history/history_listing", "fight_history" },
    { "history/personal_bests", "personal_bests" },
    { "i18n/lookup", "lookup" },
    { "logging/logger", "logger" },
    { "logging/packet_log", "logger" },
    { "logging/watchdog", "watchdog" },
    { "logging/watchdog_report", "watchdog" },
    { "plugins/decoders/event_queue", "plugins" },
    { "plugins/delivery/plugin_feed", "plugins" },
    { "plugins/delivery/plugin_hotkeys", "hotkeys" },
    { "plugins/host/plugin_host", "plugins" },
    { "plugins/host/plugin_log", "plugin_log" },
    { "plugins/host/plugin_storage", "plugins" },
    { "ranks/pool_slots", "ranks" },
    { "server_clock/server_clock", "server_clock" },
    { "share/fight_evidence", "share" },
    { "shell/gtk/gtk_events", "gtk_shell" },
    { "shell/gtk/gtk_shell", "gtk_shell" },
    { "shell/gtk/gtk_windows", "gtk_windows" },
    { "shell/gtk/ui_queue", "ui_queue" },
    { "shell/single_instance", "single_instance" },
    { "windows/damage_numbers_window", "damage_numbers" },
    { "windows/details_placement", "app" },
    { "windows/game_menu_hiding", "game_menus" },
    { "windows/layout_editing", "layout" },
    { "windows/meter_visibility", "app" },
    { "windows/overlay_lock", "app" },
    { "windows/plugin_dock", "plugins" },
    { "windows/plugin_widgets", "plugins" },
    { "windows/plugin_windows", "app" },
    { "windows/plugin_windows_hotkey", "plugins" },
    { "windows/return_focus", "app" },
    { "windows/rule_hidden_windows", "plugins" },
    { "windows/watch_thread", "app" },
    { "windows/window_hand_overs", "app" },
    { "windows/widget_locks", "layout" },
    { "windows/window_placement", "app" },
};

// A path without its folders and extension: "/x/src/config/settings.cpp" gives
// "settings".
constexpr std::string_view file_stem(std::string_view path)
{
    auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return path.substr(0, path.find('.'));
}

// The row for a source path (absolute, or relative with any prefix before src/), or
// nullptr when the path is not a program source with a row.
constexpr LogTarget const* find_log_target(std::string_view path)
{
    auto slash = path.find_last_of('/');
    auto dot = path.find('.', slash == std::string_view::npos ? 0 : slash + 1);
    std::string_view bare = path.substr(0, dot);
    for (auto const& row : LOG_TARGETS) {
        if (!bare.ends_with(row.source))
            continue;
        std::string_view before = bare.substr(0, bare.size() - row.source.size());
        if (before == "src/" || before.ends_with("/src/"))
            return &row;
    }
    return nullptr;
}

// The target of the lines logged from a source path: its row's module, else the
// file's stem (the tests and tools, which have no rows).
constexpr std::string_view target_of_source(std::string_view path)
{
    auto const* row = find_log_target(path);
    return row ? row->module : file_stem(path);
}

}
