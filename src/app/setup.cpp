#include "app/setup.h"
#include "combat/store/buffs/buffs_write.h"
#include "combat/store/core/data_storage.h"

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/desktop_watchers.h"
#include "app/dps_update_loop.h"
#include "app/fight_saving.h"
#include "app/game_state_loop.h"
#include "app/global_hotkeys.h"
#include "app/hotkey_state.h"
#include "app/plugin_host_seam.h"
#include "app/screenshot_folder.h"
#include "app/settings_table.h"
#include "app/setup_settings.h"
#include "app/startup_threads.h"
#include "app/supporter_roster_loop.h"
#include "app/tray.h"
#include "app/update_install.h"
#include "app/watchdog_host.h"
#include "app/window_diagnostics_task.h"
#include "base/clock.h"
#include "capture/capture_diagnostics.h"
#include "capture/combat_port_detector.h"
#include "capture/messages/kind_table.h"
#include "capture/packet_ring.h"
#include "capture/pcap/capture_devices.h"
#include "capture/pcap/packet_channel.h"
#include "capture/raw_packet_log.h"
#include "capture/stream_sniff.h"
#include "character_sheets/sheet_store.h"
#include "config/settings_keys.h"
#include "data_files/abnormal_stacks.h"
#include "data_files/data_files.h"
#include "history/entry_ledger_file.h"
#include "history/fight_history.h"
#include "i18n/lookup.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "logging/packet_log.h"
#include "logging/watchdog.h"
#include "platform/folders.h"
#include "window_diagnostics/window_diagnostics.h"
#include "windows/damage_numbers_window.h"
#include "windows/game_menu_hiding.h"
#include "windows/window_place_recording.h"
#include "windows/window_placement.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace ky::app {

namespace {

// The "npcap-missing" notice's hand-over: a task on the async runtime after the
// delay, and an event to every window.
class RuntimeNoticeHost final : public npcap_setup::NoticeHost {
public:
    explicit RuntimeNoticeHost(AppHandle app)
        : m_app(app)
    {
    }

    void run_after(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        m_app.runtime.post_at(m_app.runtime.now() + delay, std::move(task));
    }

    Result<void> emit_to_pages(std::string_view event, std::string_view json_payload) override
    {
        auto payload = nlohmann::json::parse(json_payload, nullptr, false);
        if (payload.is_discarded())
            return Error("the event's payload is not JSON");
        m_app.shell.emit(std::string(event), payload);
        return {};
    }

private:
    AppHandle m_app;
};

std::filesystem::path setup_data_folder()
{
    auto folder = platform::app_data_folder();
    // Without a home the working folder stands in; it is the user's own and
    // keeps its permissions.
    if (!folder)
        return ".";
    // A folder that cannot be made only costs the files written into it later,
    // and each of those reports its own failure.
    (void)platform::create_app_data_folder(*folder);
    return *folder;
}

struct GameData {
    std::optional<std::filesystem::path> folder;
    std::shared_ptr<i18n::SkillNames> skill_names { std::make_shared<i18n::SkillNames>() };
    std::shared_ptr<i18n::NpcTable> npc_table { std::make_shared<i18n::NpcTable>() };
    HashSet<std::uint32_t> dot_ids;
    // abnormals.json of the folder, when it was read.
    std::optional<abnormal_stacks::StackLimits> stack_limits;
};

GameData load_game_data(std::filesystem::path const& app_data_dir, Executor& saves)
{
    GameData data;
    data.folder = data_files::find_data_folder(platform::resource_folders());
    if (!data.folder)
        return data;
    for (std::int32_t code : data_files::read_dot_skill_ids(*data.folder))
        data.dot_ids.insert(static_cast<std::uint32_t>(code));
    // Without the file no stack limit applies, silently.
    if (auto text = data_files::read_text(data.folder, "abnormals.json"))
        data.stack_limits = abnormal_stacks::load_table(*text);
    // The language is read through a settings store of its own, dropped at once:
    // on a first start this is where the older settings are taken over and saved.
    auto const language = config::Settings::load(app_data_dir, saves, platform::older_settings_file())->get(settings_keys::LANGUAGE);
    i18n::load_game_texts(*data.skill_names, *data.npc_table, data.folder, language.value_or("tr"));
    return data;
}

void apply_logging_settings(AppHandle app, config::Settings const& settings, std::filesystem::path const& app_data_dir)
{
    bool const from_environment = window_diagnostics::debug_log_env_set(std::getenv("KYRDANE_DEBUG_LOG"));
    if (from_environment || settings.get(settings_keys::DEBUG_LOGGING_ENABLED) == "true") {
        // A failure is logged by the logger; the program runs on without the file.
        (void)logging::set_debug_logging(true, app_data_dir);
        window_diagnostics_task(app, from_environment ? WindowSnapshots::EveryTwoMinutes : WindowSnapshots::Once);
    }
    // A packet log that cannot start is logged by the logger; capture runs on without it.
    if (settings.get(settings_keys::SAVE_RAW_PACKETS) == "true")
        (void)logging::set_packet_logging(true, app_data_dir);
    if (settings.get(settings_keys::WATCHDOG_ENABLED) == "true")
        logging::watchdog::start(watchdog_host(app), app_data_dir);
}

void apply_capture_settings(config::Settings const& settings, capture::CombatPortDetector& detector)
{
    capture::set_mirrored_capture(settings.get(settings_keys::MIRRORED_CAPTURE) == "true");
    if (auto device = manual_device(settings))
        detector.set_manual_device(*device);
}

// The meter window at its kept place, on top, at its own size again; then shown,
// or left hidden when the user left it hidden. Each window call's failure is dropped: the window
// stays as it was made.
void place_meter_window(AppHandle app, config::Settings const& settings)
{
    shell::Shell& shell = app.shell;
    if (!shell.window_exists("main"))
        return;
    auto const place = windows::kept_window_place(settings, "main", given_meter_place(settings));
    if (place && place->x >= -9999 && place->y >= -9999) {
        int const scale = shell.scale_factor("main").value_or(1);
        (void)shell.set_position("main", { place->x / std::max(scale, 1), place->y / std::max(scale, 1) });
    }
    (void)shell.set_always_on_top("main", true);
    if (auto size = shell.inner_size("main")) {
        int const scale = std::max(shell.scale_factor("main").value_or(1), 1);
        (void)shell.set_size("main", { size->width / scale, size->height / scale });
    }
    if (settings.get(settings_keys::SHOW_METER) == "false") {
        (void)shell.hide("main");
        show_meter_later(app);
    } else {
        (void)shell.show("main");
    }
}

void start_capture(AppHandle app, Running& running, AppState const& state, HashSet<std::uint32_t> dot_ids)
{
    auto [sender, receiver] = capture::PacketChannel::create(capture::PacketChannel::PROGRAM_CAPACITY);
    capture::CaptureOptions options;
    options.drops = state.capture_drops;
    auto capturer = std::make_unique<capture::PcapCapturer>(std::move(sender), state.port_detector, std::move(options));
    running.notice_host = std::make_unique<RuntimeNoticeHost>(app);
    if (!state.capture_missing) {
        capturer->start_capture();
        running.capturer = std::move(capturer);
    } else {
        npcap_setup::spawn_missing_notice(*running.notice_host, std::move(capturer));
    }
    auto dispatcher_state = capture::new_state(state.storage, state.skill_names, std::make_shared<capture::KindTable>(capture::KindTable::standard()),
        state.port_detector, state.ping);
    dispatcher_state.dot_ids = std::move(dot_ids);
    dispatcher_state.npc_table = state.npc_table;
    dispatcher_state.capture_suspended = state.capture_suspended;
    dispatcher_state.packet_ring = capture::PacketRing::shared();
    dispatcher_state.diagnostics = std::make_shared<capture::CaptureDiagnostics>();
    dispatcher_state.sniffer = std::make_shared<capture::HeldStreams>();
    dispatcher_state.packet_log = std::make_shared<capture::RawPacketLog>();
    // A packet may have changed what the meter shows: a resting update loop ticks again.
    dispatcher_state.after_packet = [wake = state.meter_wake] {
        if (wake)
            wake->wake();
    };
    running.dispatcher.emplace(std::move(dispatcher_state), std::move(receiver));
}

}

void Running::stop()
{
    entry_ledger.reset();
    character_sheets.reset();
    game_menus.reset();
    if (http)
        http->stop();
    // Capture first, so that the dispatcher hands on what was queued and nothing more.
    if (capturer)
        capturer->stop();
    if (dispatcher)
        dispatcher->stop();
}

void setup(AppHandle app, Running& running, SetupOptions const& options)
{
    install_global(app);
    // Until the plugin host exists, the window code hears a program without plugins.
    windows::install_plugin_seam(nullptr);
    auto const app_data_dir = setup_data_folder();
    KY_INFO("Application data folder: {}", app_data_dir.string());
    GameData game = load_game_data(app_data_dir, app.pool);

    auto storage = std::make_shared<combat::DataStorage>();
    history::load_entry_ledger(*storage, app_data_dir / "entry_ledger.json");
    // A loop that cannot start leaves its file unwritten; the rest runs on.
    if (auto loop = start_entry_ledger_loop(storage, app_data_dir / "entry_ledger.json"))
        running.entry_ledger = std::move(*loop);
    character_sheets::SheetStore::process_store().load(app_data_dir / "character_sheets.json");
    if (auto loop = start_character_sheets_loop(storage, app_data_dir / "character_sheets.json"))
        running.character_sheets = std::move(*loop);
    if (game.stack_limits)
        storage->buffs().set_stack_limits(*game.stack_limits);

    auto ping = std::make_shared<combat::PingTracker>();
    auto detector = std::make_shared<capture::CombatPortDetector>();
    // Empty until the files are read at the end of setup.
    auto rank_pools = std::make_shared<ranks::PoolSlots>();
    auto calculator = std::make_unique<combat::DpsCalculator>(storage, game.skill_names, game.npc_table, ping, rank_pools);

    auto settings = config::Settings::load(app_data_dir, app.pool, platform::older_settings_file());
    apply_start_settings(*settings, *calculator, *storage);
    apply_logging_settings(app, *settings, app_data_dir);
    apply_capture_settings(*settings, *detector);
    move_former_screenshot_folder(*settings);
    auto history = std::make_shared<history::HistoryStore>(app_data_dir);
    auto http_config = cdn::program_http_config(app_config::VERSION);
    http_config.extra_ca_file = options.extra_ca_file;
    auto http = cdn::HttpClient::start(std::move(http_config), cdn::Delay(app.runtime, options.network_time_divisor));
    running.http = http;

    auto state = std::make_shared<AppState>();
    state->history = std::move(history);
    state->app_data_dir = app_data_dir;
    state->data_dir = game.folder;
    state->storage = storage;
    state->ping = ping;
    state->port_detector = detector;
    state->capture_drops = std::make_shared<capture::CaptureDrops>();
    state->settings = settings;
    state->skill_names = game.skill_names;
    state->npc_table = game.npc_table;
    state->rank_pools = rank_pools;
    state->http = std::move(http);
    state->capture_suspended = std::make_shared<std::atomic<bool>>(false);
    state->capture_missing = npcap_setup::probe();
    if (state->capture_missing)
        KY_ERROR("{}", npcap_setup::MISSING_TEXT);
    state->overlay_lock = std::make_shared<windows::OverlayLockState>();
    state->shown_target = calculator->shown_target();
    state->meter_wake = std::make_shared<MeterWake>();
    state->update_site = options.update_site;
    state->installs_updates = options.installs_updates;
    state->evidence = share::ring_evidence(capture::PacketRing::shared());
    state->calculator = std::move(calculator);
    state->main_window_height = main_window_height(*settings);
    app.shell.state().manage(state);

    windows::apply_damage_numbers_setting(app, storage);
    app.pool.spawn([] { remove_old_update_downloads(); });
    running.game_menus = start_game_menu_watcher(app);
    if (auto started = start_startup_steps_thread(app); !started) {
        KY_ERROR("{}", started.error().message());
        std::abort();
    }
    // Before the store clears on its own (a zone change, a party that ends or
    // is left), the fight in progress is queued and saved.
    storage->set_reset_listener([app] { before_store_clears(app); });
    if (auto monitor = windows::details_monitor(*settings))
        reopen_details_later(app, *monitor);
    place_meter_window(app, *settings);
    start_capture(app, running, *state, std::move(game.dot_ids));
    auto plugin_host = new_plugin_host(app, *state);
    app.shell.state().manage(plugin_host);
    windows::install_plugin_seam(plugin_host_seam(app, plugin_host));
    // Without the thread the plugins are not loaded; nothing else depends on it.
    (void)start_load_plugins_thread(app, std::move(plugin_host));
    // Empty until the hotkeys are registered; the hotkey commands read it.
    app.shell.state().manage(std::make_shared<HotkeyState>());
    register_global_hotkeys(app);
    tray::create(app);
    DpsUpdateLoop::start(app);
    windows::start_window_place_recording(app);
    // While a game menu hides the overlays, the loop does not bring the meter back.
    GameStateLoop::start(app, { .menu_hides_meter = [app] { return windows::game_menu_hiding_enabled(app); } });
    history_maintenance_loop(app, options.history_period);
    // The files may be large: they are read off the UI thread, and the meter
    // ranks nothing until they are in.
    app.pool.spawn([rank_pools, app_data_dir] { rank_pools->load_from_disk(app_data_dir); });
    start_pc_clock_watch(app);
    SupporterRosterLoop::start(app);
}

}
