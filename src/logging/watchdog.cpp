/*
 * Watches from a detached thread whether the UI thread, the async runtime, the pages and the log
 * writes still make progress, and writes a report when they do not. Each tick posts probe tasks
 * through the HostSlot; the tasks stamp their answer time into the shared WatchdogStamps, and the
 * tick then reads the stamps and the page beats and turns what it finds into report lines. start()
 * sets the host before it launches the thread, and later switching only idles or wakes that
 * thread. end_host() empties the slot, after which probes can no longer be posted.
 */
#include "logging/watchdog.h"

#include "base/clock.h"
#include "logging/log.h"
#include "logging/watchdog_report.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace ky::logging::watchdog {

namespace {

// The switch: `enabled` is the setting's state; `started` is true once the
// thread exists (it is never stopped, only idled).
struct Switch {
    std::atomic<bool> enabled { false };
    std::atomic<bool> started { false };

    static Switch& the()
    {
        static Switch flags;
        return flags;
    }
};

HostSlot& the_host()
{
    static HostSlot slot;
    return slot;
}

// The one-message channel of a page probe; shared by the watchdog, which may
// stop waiting, and the probe thread, which may answer late.
struct PageAnswer {
    // Held by shared_ptr on both sides, so whichever thread finishes last frees it. `done` is
    // separate from `open` because an answer may itself be empty.
    std::mutex mutex; // guards done and open
    std::condition_variable answered;
    bool done { false }; // guarded by mutex
    std::optional<std::vector<std::string>> open; // guarded by mutex
};

// Which pages are open, asked on thread "watchdog-pages" and awaited at most
// the world's page wait; none when no answer came in time. A late answer is
// dropped with the channel; the probe thread ends by itself.
std::optional<std::vector<std::string>> probe_pages(World& world)
{
    auto answer = std::make_shared<PageAnswer>();
    // The thread gets the slot's address and not the World, as it may outlive this call. The slot
    // must therefore outlive a late probe; run_monitor passes a static one.
    HostSlot* host = &world.host;
    try {
        // The lambda is noexcept, so an exception out of open_pages() ends the program.
        std::thread([host, answer]() noexcept {
            pthread_setname_np(pthread_self(), "watchdog-pages");
            auto open = host->open_pages();
            {
                std::lock_guard lock(answer->mutex);
                answer->open = std::move(open);
                answer->done = true;
            }
            answer->answered.notify_one();
        }).detach();
    } catch (std::system_error const&) {
        // No thread could be started; the caller treats this like an answer that did not come.
        return std::nullopt;
    }
    std::unique_lock lock(answer->mutex);
    // The predicate also covers an answer given before the wait began, whose notification would
    // otherwise be missed.
    if (!answer->answered.wait_for(lock, world.page_wait, [&] { return answer->done; }))
        return std::nullopt;
    return answer->open;
}

// Posts a UI probe and a runtime probe unless one of each is outstanding. A
// probe that cannot be posted is cleared rather than left to look like a stall.
void send_probes(World& world, std::uint64_t t)
{
    WatchdogStamps& stamps = world.stamps;
    // Copied into the tasks, which run later on other threads and read the clock when they run,
    // not when they were posted.
    auto now = world.now;
    std::uint64_t none = 0;
    // Zero means no probe is outstanding. A pending probe keeps its first time: if one was sent at
    // 5000 and the tick runs at 10000, the exchange fails and 5000 stays, so the age of the wait
    // can be seen.
    if (stamps.ui_probe.compare_exchange_strong(none, t)) {
        if (!world.host.post_to_ui([&stamps, now] { answer_ui(stamps, now()); }))
            stamps.ui_probe.store(0);
    }
    // A failed exchange writes the value it found into `none`, 5000 in the case above, so it has
    // to be zero again before the runtime probe is compared.
    none = 0;
    if (stamps.runtime_probe.compare_exchange_strong(none, t)) {
        if (!world.host.post_to_runtime([&stamps, now] { answer_runtime(stamps, now()); }))
            stamps.runtime_probe.store(0);
    }
}

void run_monitor(std::filesystem::path const& report_path) noexcept
{
    pthread_setname_np(pthread_self(), "watchdog");
    World world { WatchdogStamps::the(), watchdog_time_ms, ky::unix_time_ms, the_host(), PageBeats::the(), report_path };
    // Shown before the loop starts, ahead of new reports from this run.
    show_previous_reports(report_path);
    KY_INFO("Watchdog: on (the UI thread, async runtime, packet handling and log writes, every {} s; reports to {})", WATCHDOG_TICK_MS / 1000,
        report_path.string());
    MonitorState state;
    state.last = world.now();
    auto& flags = Switch::the();
    while (true) {
        bool was_idle = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(WATCHDOG_TICK_MS));
        // Switching off is noticed only here, after a sleep, so an off and on again between two
        // checks leaves no trace. After a real idle spell was_idle tells tick() that checks were
        // skipped.
        while (!flags.enabled.load()) {
            was_idle = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(WATCHDOG_TICK_MS));
        }
        tick(state, world, was_idle);
    }
}

}

// Waits until calls into the previous host have returned, since those hold the lock shared.
void HostSlot::set(Host host)
{
    std::unique_lock lock(m_mutex);
    m_host = std::move(host);
}

// Once this returns, no host function is running through the slot and none will be called until
// set() is used again. A host function must not call it, as it would wait for itself.
void HostSlot::clear()
{
    std::unique_lock lock(m_mutex);
    m_host = {};
}

// False when no host is set or when the host refuses the task; send_probes() then takes its probe
// back. The host function runs under the shared lock, so it should hand over the task and return.
bool HostSlot::post_to_ui(std::function<void()> task)
{
    std::shared_lock lock(m_mutex);
    return m_host.post_to_ui && m_host.post_to_ui(std::move(task));
}

bool HostSlot::post_to_runtime(std::function<void()> task)
{
    std::shared_lock lock(m_mutex);
    return m_host.post_to_runtime && m_host.post_to_runtime(std::move(task));
}

// Runs on the probe thread and holds the shared lock for as long as the host takes to answer,
// which also holds up clear().
std::optional<std::vector<std::string>> HostSlot::open_pages()
{
    std::shared_lock lock(m_mutex);
    if (!m_host.open_pages)
        return std::nullopt;
    return m_host.open_pages();
}

void PageBeats::beat(std::string const& name, std::uint64_t now)
{
    std::lock_guard lock(m_mutex);
    record_page_beat(m_beats, name, now);
}

std::vector<StalePage> PageBeats::stale(std::uint64_t now, std::uint64_t page_activity, std::uint64_t counts_from)
{
    std::lock_guard lock(m_mutex);
    return stale_pages(m_beats, now, page_activity, counts_from);
}

std::vector<std::string> PageBeats::texts(std::vector<StalePage> const& stale, std::optional<std::vector<std::string>> const& open_pages)
{
    std::lock_guard lock(m_mutex);
    return page_stall_texts(m_beats, stale, open_pages);
}

// Returns a copy, so the caller can go through it while new beats come in.
std::vector<PageBeat> PageBeats::entries()
{
    std::lock_guard lock(m_mutex);
    return m_beats;
}

PageBeats& PageBeats::the()
{
    static PageBeats beats;
    return beats;
}

void tick(MonitorState& state, World& world, bool was_idle)
{
    WatchdogStamps& stamps = world.stamps;
    std::uint64_t const t = world.now();
    Wake wake = wake_step(state, t, was_idle);
    // Starts afresh after a resume: old probes are dropped and both answers set to the present, so
    // the time without checks is not taken for a stall.
    if (wake.kind == WakeKind::Resumed) {
        stamps.ui_probe.store(0);
        stamps.runtime_probe.store(0);
        stamps.ui_answer.store(t);
        stamps.runtime_answer.store(t);
        return;
    }
    // A pause is reported by itself; probes and stall checks wait for the next tick.
    if (wake.kind == WakeKind::Paused) {
        write_report(world.report_path, wake.report, world.report_time());
        return;
    }
    send_probes(world, t);
    // Read again because posting the probes takes time of its own; the stamps and beats are judged
    // against this later time.
    std::uint64_t const n = world.now();
    StampReading const reading = read_stamps(stamps);
    auto stalls = collect_stalls(reading, n, state.counts_from);
    auto const stale = world.pages.stale(n, reading.page_activity, state.counts_from);
    // Asking for the open pages costs a thread and may wait up to page_wait, so it is done only
    // when a page looks stale. The answer is fetched before texts() takes its lock, so beats are
    // not held up meanwhile.
    if (!stale.empty()) {
        for (auto& text : world.pages.texts(stale, probe_pages(world)))
            stalls.push_back(std::move(text));
    }
    // Called without stalls too, because it carries the state from one tick to the next; an empty
    // result writes nothing.
    auto const lines = report_step(state, t, n, reading, stalls);
    if (!lines.empty())
        write_report(world.report_path, lines, world.report_time());
}

void answer_ui(WatchdogStamps& stamps, std::uint64_t now)
{
    // The answer is stored before the probe is cleared, so there is no moment with the probe gone
    // and the answer time still old.
    stamps.ui_answer.store(now);
    stamps.ui_probe.store(0);
}

void answer_runtime(WatchdogStamps& stamps, std::uint64_t now)
{
    stamps.runtime_answer.store(now);
    stamps.runtime_probe.store(0);
}

void start(Host host, std::filesystem::path const& app_data_folder)
{
    auto& flags = Switch::the();
    bool const was_on = flags.enabled.exchange(true);
    // Logged only when an existing thread wakes from idling; the first start is announced by
    // run_monitor.
    if (!was_on && flags.started.load())
        KY_INFO("Watchdog: on again");
    // Only the first call passes. Later calls just set the switch, and their host and folder are
    // not used.
    if (flags.started.exchange(true))
        return;
    // Has to come before the thread starts, so that its first tick finds a host to post to.
    the_host().set(std::move(host));
    auto report_path = app_data_folder / WATCHDOG_REPORT_FILE;
    try {
        std::thread([report_path] { run_monitor(report_path); }).detach();
    } catch (std::system_error const&) {
        // The program runs on unwatched, as it does with the watchdog off.
    }
}

void set_enabled(Host host, std::filesystem::path const& app_data_folder, bool on)
{
    if (on) {
        start(std::move(host), app_data_folder);
        return;
    }
    // Only the switch changes: the thread goes on sleeping in its idle loop and the host stays
    // set. A second call to switch off logs nothing.
    if (Switch::the().enabled.exchange(false))
        KY_INFO("Watchdog: off");
}

void end_host() { the_host().clear(); }

// Counts as an answer even without a probe task having run, and clears a probe that is still
// outstanding.
void ui_answered() { answer_ui(WatchdogStamps::the(), watchdog_time_ms()); }

void runtime_beat() { answer_runtime(WatchdogStamps::the(), watchdog_time_ms()); }

// Recorded whether the watchdog is on or off.
void page_beat(std::string const& name) { PageBeats::the().beat(name, watchdog_time_ms()); }

}
