/*
 * Runs live capture as a set of worker threads: one per device, one that delays the physical
 * adapters and one that watches for new devices. start_capture() loads the library and
 * start_capture_with() lists the devices, marks them known and spawns the workers. Each capture
 * thread opens its device and reads until it ends or capture stops, then takes its name out of the
 * known set, which the watcher consults each round. stop() signals the workers in three ways,
 * since they may be reading, sleeping or about to spawn, and then joins them.
 */
#include "capture/pcap/pcap_capturer.h"

#include "capture/pcap/device_capture.h"
#include "capture/pcap/device_watcher.h"
#include "logging/log.h"
#include "platform/window_detector.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace ky::capture {

// What one capture thread owns: its own copies, so it does not depend on variables of the spawning
// call. The sender copy counts as a further sender of the channel until the thread ends.
struct PcapCapturer::ThreadContext {
    CaptureDeviceInfo device;
    std::string label;
    std::shared_ptr<PcapLibrary const> library;
    PacketSender sender;
};

PcapCapturer::PcapCapturer(PacketSender sender, std::shared_ptr<PortFactsSource const> port_facts, CaptureOptions options)
    : m_sender(std::move(sender))
    , m_stop_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_running(std::make_shared<std::atomic<bool>>(false))
    , m_shared(std::make_shared<CaptureShared>(std::move(port_facts), options.drops))
    , m_options(std::move(options))
{
    // Without it the threads still stop, within a wake-up bound.
    if (m_stop_fd < 0)
        KY_WARN("Could not make the capture's stop descriptor: stopping capture takes up to a second");
    if (!m_options.clock) {
        auto shared = m_shared;
        // Holds the shared state itself rather than this object, so the clock keeps its source
        // alive.
        m_options.clock = [shared] { return shared->port_facts->now_ms(); };
    }
}

PcapCapturer::~PcapCapturer()
{
    // Must come before the close: the capture threads were handed this descriptor and are joined
    // in here.
    stop();
    if (m_stop_fd >= 0)
        ::close(m_stop_fd);
}

void PcapCapturer::start_capture()
{
    if (m_started)
        return;
    auto library = PcapLibrary::load();
    if (!library) {
        // Marks the start as done although it failed, so a further call returns at once and does
        // not load the library or log again.
        m_started = true;
        KY_ERROR("{}", library.error().message());
        return;
    }
    start_capture_with(std::move(*library));
}

void PcapCapturer::start_capture_with(std::shared_ptr<PcapLibrary const> library)
{
    if (m_started || m_running->exchange(true))
        return;
    // Set before the listing, so a failure below is final for this object too: later calls return
    // at the check above.
    m_started = true;
    auto listed = list_devices(*library, m_options.is_network_interface);
    if (!listed) {
        KY_ERROR("Failed to list devices: {}", listed.error().message());
        m_running->store(false);
        return;
    }
    auto usable = usable_devices(*listed);
    if (usable.empty()) {
        KY_ERROR("No capture devices found with addresses");
        m_running->store(false);
        return;
    }
    KY_INFO("Found {} capture devices", usable.size());
    for (std::size_t i = 0; i < usable.size(); ++i)
        KY_INFO("  [{}] {} (loopback={}, addresses={})", i, capture_label(usable[i]), usable[i].loopback, usable[i].has_addresses);

    std::vector<CaptureDeviceInfo> virtual_devices;
    std::vector<CaptureDeviceInfo> physical_devices;
    for (auto const& device : usable)
        (is_virtual_device(device) ? virtual_devices : physical_devices).push_back(device);

    // Done before the watcher exists and for the delayed physical devices as well; otherwise its
    // first round could return a device that is still waiting and give it two threads.
    m_shared->known_devices.with_lock([&](auto& known) {
        for (auto const& device : usable)
            known.insert(device.name);
    });
    for (auto const& device : virtual_devices)
        spawn_capture_thread(device, library);
    // Physical adapters wait a moment so that a loopback or VPN adapter, which
    // carries the game's traffic more directly, is reading first.
    if (!virtual_devices.empty()) {
        // The delay is spent in a worker, so the caller of start_capture() is not held up.
        spawn([this, physical_devices, library] { start_physical_devices(physical_devices, library); });
    } else {
        for (auto const& device : physical_devices)
            spawn_capture_thread(device, library);
    }
    spawn([this, library] { watch_devices(library); });
}

void PcapCapturer::stop()
{
    m_running->store(false);
    if (m_stop_fd >= 0) {
        std::uint64_t const one = 1;
        (void)::write(m_stop_fd, &one, sizeof one); // nobody reads it: it stays readable
    }
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workers_mutex);
        // Changed under the mutex, so a worker in sleep_while_running() cannot check it and then
        // miss the wake-up. From here on spawn() adds nothing more.
        m_stopping = true;
        m_stop_wake.notify_all();
    }
    // Workers may still add workers while they end; take the list until it stays empty.
    for (;;) {
        {
            // Held just to take the list. Joining under this mutex would deadlock, because workers
            // take it in spawn() and sleep_while_running().
            std::lock_guard lock(m_workers_mutex);
            workers.splice(workers.end(), m_workers);
        }
        if (workers.empty())
            break;
        for (auto& worker : workers) {
            if (worker.thread.joinable())
                worker.thread.join();
        }
        workers.clear();
    }
}

void PcapCapturer::spawn(std::function<void()> body)
{
    std::lock_guard lock(m_workers_mutex);
    if (m_stopping)
        return;
    // Shared by the thread and its list entry, so reap_finished() can ask whether the thread is
    // done without blocking on a join.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The body must not throw: an exception that leaves this noexcept function ends the
        // program.
        std::thread thread([body = std::move(body), done]() noexcept {
            body();
            done->store(true);
        });
        m_workers.push_back({ std::move(thread), done });
    } catch (std::system_error const& error) {
        KY_ERROR("Could not start a capture thread: {}", error.what());
    }
}

void PcapCapturer::reap_finished()
{
    std::list<Worker> finished;
    {
        std::lock_guard lock(m_workers_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // Taken before the splice, which moves the node to the other list; stepping on from it
            // afterwards would walk through finished instead.
            auto next = std::next(it);
            if (it->done->load())
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    // Joined outside the mutex. These threads have already set done as their last step, so the
    // joins are short.
    for (auto& worker : finished)
        worker.thread.join();
}

void PcapCapturer::spawn_capture_thread(CaptureDeviceInfo device, std::shared_ptr<PcapLibrary const> library)
{
    ThreadContext context { device, capture_label(device), std::move(library), m_sender };
    spawn([this, context = std::move(context)]() mutable { capture_loop(std::move(context)); });
}

bool PcapCapturer::sleep_while_running(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_workers_mutex);
    // The condition absorbs wake-ups without a stop, so a true result means the full duration
    // passed while capture was still running.
    m_stop_wake.wait_for(lock, duration, [this] { return m_stopping; });
    return !m_stopping && m_running->load();
}

void PcapCapturer::start_physical_devices(std::vector<CaptureDeviceInfo> devices, std::shared_ptr<PcapLibrary const> library)
{
    if (!sleep_while_running(m_options.physical_start_delay))
        return;
    for (auto const& device : devices) {
        KY_INFO("Starting capture on physical device: {}", capture_label(device));
        spawn_capture_thread(device, library);
    }
}

void PcapCapturer::watch_devices(std::shared_ptr<PcapLibrary const> library)
{
    DeviceWatcher watcher(library, m_shared, m_options.is_network_interface, m_options.watcher_period);
    // Sleeps first because the start has just listed the devices. A stop ends the sleep early and
    // with it the loop.
    while (sleep_while_running(m_options.watcher_period)) {
        reap_finished();
        for (auto const& device : watcher.pass())
            spawn_capture_thread(device, library);
    }
}

bool PcapCapturer::window_present()
{
    return m_window.answer(m_options.clock(), [this] {
        // A check given in the options decides alone; without one, mirrored capture counts as
        // present before the desktop is searched.
        if (m_options.game_window_present)
            return m_options.game_window_present();
        if (mirrored_capture())
            return true;
        return window_detector::find_game_window_title().has_value();
    });
}

void PcapCapturer::capture_loop(ThreadContext context)
{
    auto& shared = *m_shared;
    auto const& name = context.device.name;
    auto capture = DeviceCapture::open({ context.device, context.library, context.sender, m_shared, [this] { return window_present(); }, m_stop_fd });
    if (!capture) {
        KY_WARN("Failed to open capture on {}: {}", context.label, capture.error().message());
        // The name moves from the known set to the failed one, whose devices the watcher's pass()
        // skips.
        shared.known_devices.with_lock([&](auto& set) { set.erase(name); });
        shared.failed_devices.with_lock([&](auto& set) { set.insert(name); });
        return;
    }
    // The running flag is looked at between passes, so a stop takes effect once the current pass
    // returns.
    while (m_running->load() && (*capture)->pass(m_options.clock()) == DeviceCapture::PassResult::KeepReading) {
    }
    (*capture)->close();
    // Erased only after the close, so that the watcher cannot start a second capture on the device
    // while this one is still open.
    shared.known_devices.with_lock([&](auto& set) { set.erase(name); });
}

}
