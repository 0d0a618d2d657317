#pragma once

#include "logging/watchdog_monitor.h"
#include "logging/watchdog_stamps.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

// The stall watchdog: thread "watchdog" wakes every 2 s, probes the UI thread
// and the async runtime, reads the progress stamps and writes a dated report
// to kyrdane-watchdog.log when a part of the program stops making progress.
// The watched code only stores stamps; the watchdog only reads them, posts
// probes and writes reports. Off by default; once started the thread lives as
// long as the process and idles while switched off.
namespace ky::logging::watchdog {

// What the watchdog needs of the program above it, given by the application.
struct Host {
    // Runs the task on the UI thread later; false when the event loop is gone.
    std::function<bool(std::function<void()>)> post_to_ui;
    // Runs the task on the async runtime; false when it cannot.
    std::function<bool(std::function<void()>)> post_to_runtime;
    // The ids of the plugins whose pages are open, or none when that cannot be
    // told. May wait for the UI thread.
    std::function<std::optional<std::vector<std::string>>()> open_pages;
};

// The host in use, replaceable once the program it reaches is going away.
// Any thread; a call in flight finishes before clear() returns, and every
// call after it fails.
class HostSlot {
public:
    void set(Host host);
    void clear();
    bool post_to_ui(std::function<void()> task);
    bool post_to_runtime(std::function<void()> task);
    std::optional<std::vector<std::string>> open_pages();

private:
    std::shared_mutex m_mutex; // guards m_host
    Host m_host; // guarded by m_mutex
};

// The page answers, one entry per page name. Any thread.
class PageBeats {
public:
    void beat(std::string const& name, std::uint64_t now);
    std::vector<StalePage> stale(std::uint64_t now, std::uint64_t page_activity, std::uint64_t counts_from);
    std::vector<std::string> texts(std::vector<StalePage> const& stale, std::optional<std::vector<std::string>> const& open_pages);
    std::vector<PageBeat> entries();

    static PageBeats& the();

private:
    std::mutex m_mutex; // guards m_beats
    std::vector<PageBeat> m_beats; // guarded by m_mutex
};

// Everything one tick touches: the real program's, or a test's made-up one.
struct World {
    WatchdogStamps& stamps;
    std::function<std::uint64_t()> now;
    // Unix milliseconds for the report lines' dates.
    std::function<std::uint64_t()> report_time;
    HostSlot& host;
    PageBeats& pages;
    std::filesystem::path report_path;
    // How long an answer about the open pages is awaited.
    std::chrono::milliseconds page_wait { 1000 };
};

// One tick of the monitor at the world's time: sends the probes, checks the
// stamps and the pages, and writes what there is to report. The watchdog
// thread only.
void tick(MonitorState& state, World& world, bool was_idle);

// The probes' answers, run on the UI thread and the async runtime.
void answer_ui(WatchdogStamps& stamps, std::uint64_t now);
void answer_runtime(WatchdogStamps& stamps, std::uint64_t now);

// Switches the watchdog on; the first call starts thread "watchdog" with its
// reports in `app_data_folder` and keeps `host` (later calls keep the first).
// A thread that cannot be started is ignored. Any thread.
void start(Host host, std::filesystem::path const& app_data_folder);

// On calls start; off idles the thread and logs "Watchdog: off" when it was on.
void set_enabled(Host host, std::filesystem::path const& app_data_folder, bool on);

// Drops the host: the program it reaches is going away. Later probes count as
// not sent. The thread that ends the UI loop, after the loop.
void end_host();

// The UI probe's answer: runs on the UI thread.
void ui_answered();
// The runtime probe's answer: runs on the async runtime.
void runtime_beat();
// A plugin page answered the clock. Any thread.
void page_beat(std::string const& name);

}
