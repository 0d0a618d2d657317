#include "app/run.h"

#include "app/app_config.h"
#include "app/app_handle.h"
#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "app/data_folder_files.h"
#include "app/global_hotkeys.h"
#include "app/process_start.h"
#include "app/quit.h"
#include "app/quit_signals.h"
#include "app/setup.h"
#include "app/window_events.h"
#include "blocking/io_runtime.h"
#include "blocking/thread_pool.h"
#include "data_files/data_files.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "logging/watchdog.h"
#include "platform/elevation.h"
#include "platform/folders.h"
#include "platform/heap.h"
#include "platform/updater.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "windows/meter_visibility.h"
#include "windows/overlay_lock.h"
#include "windows/watch_thread.h"

namespace ky::app {

namespace {

// Hooks and the command entry, in the order the shell is configured.
void configure_shell(shell::Shell& shell, app_config::AppConfig const& config, std::string_view asset_origin, AppHandle app, Running& running, SetupOptions const& setup_options, std::unique_ptr<platform::QuitSignalWatcher>& signals)
{
    shell.set_assets(shell::embedded_assets(), config.security);
    shell.set_builtin_grant(config.capability);
    // The core reads its own files from the store exactly: a missing language
    // file is missing, never answered with the meter page.
    data_files::set_asset_lookup([](std::string_view path) -> std::optional<std::string> {
        if (const shell::Asset* asset = shell::find_asset(shell::embedded_assets(), path))
            return std::string(asset->bytes.begin(), asset->bytes.end());
        return std::nullopt;
    });
    // WebKitGTK has no per-window memory target to lower for tool windows; a
    // loaded page only releases the capture notice that waits for it.
    shell.set_page_load_hook([&running](std::string const& label, std::string const&) {
        if (running.notice_host)
            npcap_setup::page_loaded(*running.notice_host, label);
    });
    shell.add_initialisation_script(app_config::STARTUP_SCRIPT);
    shell.add_initialisation_script(app_config::asset_origin_script(asset_origin));
    shell.set_single_instance(app_config::IDENTIFIER, [app](std::vector<std::string>, std::string) { windows::on_second_instance(app); });
    shell.set_run_event_hook([app](shell::RunEvent event) { settings_persistence_event(app, event); });
    shell.set_plugin_scheme_handler([app](shell::SchemeRequest request, shell::SchemeResponder responder) {
        serve_plugin_scheme(app, std::move(request), std::move(responder));
    });
    shell.set_window_event_hook([app](std::string const& label, shell::WindowEvent& event) { on_window_event(app, label, event); });
    shell.set_setup_hook([app, main_window = config.main_window, &running, setup_options, &signals]() mutable {
        // First, so that a quit asked during a slow start still ends in order
        // (its quit runs on the UI thread once the start is done).
        if (auto watcher = watch_quit_signals(app))
            signals = std::move(*watcher);
        else
            KY_WARN("Quit signals end the program without saving: {}", watcher.error().message());
        // Built hidden: setup shows it once it stands at its kept place, so it
        // never flashes up where the window manager would have put it (nor at
        // all when the player left it hidden).
        main_window.visibility = shell::Visibility::Hidden;
        if (auto created = app.shell.create_window(main_window); !created)
            KY_ERROR("Could not create the meter window: {}", created.error().message());
        setup(app, running, setup_options);
    });
    shell.set_command_handler(commands::command_handler(app));
}

}

int run(int argc, char** argv, RunOptions const& options)
{
    platform::limit_heap_arenas();
    logging::init();
    KY_INFO("Kyrdane DPS Meter {} started", KY_VERSION);
    // One launcher for the restart at start and the one the pages ask for.
    std::unique_ptr<elevation::Launcher> test_launcher;
    if (options.prompt_program)
        test_launcher = elevation::system_launcher_with_prompt(*options.prompt_program);
    if (options.update_helper)
        updater::use_test_helper(*options.update_helper);
    elevation::Launcher& launcher = test_launcher ? *test_launcher : elevation::system_launcher();
    if (auto start = start_process(argc, argv, *system_start(launcher)); start.next == StartNext::Exit)
        return start.exit_code;
    std::vector<std::string> args(argv, argv + argc);

    app_config::AppConfig config = app_config::generate_context();
    std::string asset_origin(app_config::asset_cdn_origin());
    if (options.asset_origin) {
        if (app_config::is_asset_origin(*options.asset_origin)) {
            asset_origin = *options.asset_origin;
            config.security = app_config::content_security_policy(shell::embedded_assets().handler_hashes, asset_origin);
        } else {
            KY_WARN("Not an icon host origin, kept the built one: {}", *options.asset_origin);
        }
    }
    shell::gtk::GtkShellOptions shell_options;
    shell_options.autoplay_without_gesture = config.autoplay == app_config::MediaAutoplay::AllowedWithoutGesture;
    shell_options.program_name = "solvey-dps";
    shell_options.display_name = "Kyrdane DPS Meter";
    if (auto folder = platform::app_data_folder())
        shell_options.data_folder = *folder / "webview";
    shell::gtk::GtkShell shell(shell_options);
    // Made after the shell so that they go before it: a task or timer they drop
    // unrun (a fetch waiting to retry) may hold a page's reply, and a dropped
    // reply answers through the shell.
    auto pool = blocking::ThreadPool::create();
    auto runtime = blocking::IoRuntime::create();
    if (!pool || !runtime) {
        KY_ERROR("failed to spawn thread: {}", (!pool ? pool.error() : runtime.error()).message());
        return 1;
    }
    AppHandle app { shell, **runtime, **pool };
    app.launcher = &launcher;
    Running running;
    std::unique_ptr<platform::QuitSignalWatcher> signals;
    SetupOptions setup_options;
    if (options.history_period)
        setup_options.history_period = *options.history_period;
    if (options.update_site)
        setup_options.update_site = *options.update_site;
    if (options.installs_updates)
        setup_options.installs_updates = true;
    setup_options.extra_ca_file = options.extra_ca_file;
    setup_options.network_time_divisor = options.network_time_divisor;
    configure_shell(shell, config, asset_origin, app, running, setup_options, signals);
    // The game's translation files the pages read, where the built-in assets lack them.
    shell.set_asset_folder_handler(std::string(DATA_FOLDER_PREFIX), [app](shell::SchemeRequest request, shell::SchemeResponder responder) {
        serve_data_folder_file(app, std::move(request), std::move(responder));
    });
    std::shared_ptr<void> extra = options.on_shell ? options.on_shell(shell) : nullptr;

    int const code = shell.run(args);
    // Threads nobody joins (the overlay watchers) stop using the shell before it goes.
    windows::end_watchers();
    // The hotkeys' actions reach the windows: the keys go before the shell does.
    stop_global_hotkeys(app);
    logging::watchdog::end_host();
    windows::end_overlay_lock_watch(app);
    extra.reset();
    signals.reset();
    running.stop();
    (*runtime)->stop();
    (*runtime)->join();
    (*pool)->join();
    KY_INFO("Exiting with code {}", code);
    return code;
}

}
