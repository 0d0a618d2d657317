#pragma once

#include "app/app_handle.h"
#include "app/fight_saving.h"
#include "blocking/periodic_thread.h"
#include "capture/capture_dispatcher.h"
#include "capture/pcap/pcap_capturer.h"
#include "cdn/http_client.h"
#include "npcap_setup/npcap_setup.h"
#include "update_check/update_site.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace ky::app {

// What setup starts that outlives it and that app::run stops when the event loop
// has ended: the capture threads, the capture dispatcher and the hand-over of the
// "npcap-missing" notice. UI thread.
struct Running {
    std::unique_ptr<blocking::PeriodicThread> entry_ledger;
    std::unique_ptr<blocking::PeriodicThread> character_sheets;
    std::unique_ptr<blocking::PeriodicThread> game_menus;
    std::unique_ptr<npcap_setup::NoticeHost> notice_host;
    std::unique_ptr<capture::PcapCapturer> capturer;
    std::optional<capture::DispatcherThread> dispatcher;
    std::shared_ptr<cdn::HttpClient> http;

    // Stops capture, the dispatcher, the two loops, the game-menu watcher and
    // the HTTP client (its transfers in flight end with an error); each returns
    // within one read time-out or pass.
    void stop();
};

// What a test build may change of setup's course.
struct SetupOptions {
    std::chrono::milliseconds history_period { HISTORY_MAINTENANCE_PERIOD };
    // The update site and key; a test build names its loopback site.
    update_check::UpdateSite update_site { update_check::built_update_site() };
    // Test builds only: installs updates whatever the program's path.
    std::optional<bool> installs_updates;
    // A certificate authority the HTTP client trusts beside the system's.
    std::optional<std::filesystem::path> extra_ca_file;
    // Divides the pauses between network attempts (the time-outs stay real).
    unsigned network_time_divisor { 1 };
};

// The setup hook: finds the folders, loads the game data and the settings,
// builds and registers AppState, places the meter window, starts capture, the
// dispatcher and every loop of the program, in that order. Never fails: a step
// that fails logs (or stays silent) and setup goes on. Runs once, on the UI
// thread, before any command or window event.
void setup(AppHandle app, Running& running, SetupOptions const& options = {});

}
