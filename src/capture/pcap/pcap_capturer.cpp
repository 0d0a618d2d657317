#include "capture/pcap/pcap_capturer.h"

#include "base/clock.h"
#include "capture/announced_port.h"
#include "capture/pcap/capture_policy.h"
#include "capture/pcap/packet_parser.h"
#include "logging/log.h"
#include "platform/window_detector.h"

#include <limits>
#include <poll.h>
#include <span>
#include <system_error>

namespace ky::capture {

namespace {

constexpr int READ_TIMEOUT_MS = 100;
constexpr std::int64_t BELOW_EVERY_TIME = std::numeric_limits<std::int64_t>::min();

std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// A second handle opened with the new filter, waiting to show that it delivers.
struct PendingHandle {
    CaptureHandle handle;
    bool delivering { false };
    // Capture time of its first frame; BELOW_EVERY_TIME when it took too long.
    std::int64_t first_time_ms { 0 };
    std::uint64_t began_ms { 0 };
};

}

struct PcapCapturer::ThreadContext {
    CaptureDeviceInfo device;
    std::string label;
    std::shared_ptr<PcapLibrary const> library;
    PacketSender sender;
};

PcapCapturer::PcapCapturer(PacketSender sender, std::shared_ptr<CombatPortDetector> detector, CaptureOptions options)
    : m_sender(std::move(sender))
    , m_running(std::make_shared<std::atomic<bool>>(false))
    , m_shared(std::make_shared<CaptureShared>(std::move(detector)))
    , m_options(std::move(options))
{
    if (!m_options.clock) {
        auto shared = m_shared;
        m_options.clock = [shared] { return shared->detector->now_ms(); };
    }
}

PcapCapturer::~PcapCapturer() { stop(); }

void PcapCapturer::start_capture()
{
    if (m_started)
        return;
    auto library = PcapLibrary::load();
    if (!library) {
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

    m_shared->known_devices.with_lock([&](auto& known) {
        for (auto const& device : usable)
            known.insert(device.name);
    });
    for (auto const& device : virtual_devices)
        spawn_capture_thread(device, library);
    // Physical adapters wait a moment so that a loopback or VPN adapter, which
    // carries the game's traffic more directly, is reading first.
    if (!virtual_devices.empty()) {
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
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workers_mutex);
        m_stopping = true;
        m_stop_wake.notify_all();
    }
    // Workers may still add workers while they end; take the list until it stays empty.
    for (;;) {
        {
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
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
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
            auto next = std::next(it);
            if (it->done->load())
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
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
    std::uint64_t reported_lost = 0;
    auto period_seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.watcher_period).count();
    while (m_running->load()) {
        if (!sleep_while_running(m_options.watcher_period))
            break;
        reap_finished();
        auto lost = m_shared->lost_packets.load();
        if (lost > reported_lost)
            KY_WARN("{} packets lost in the last {} s: the parser fell behind the capture", lost - reported_lost, period_seconds);
        reported_lost = lost;

        auto listed = list_devices(*library, m_options.is_network_interface);
        if (!listed)
            continue;
        bool mirrored = mirrored_capture();
        for (auto const& device : *listed) {
            if (!device.has_addresses && !mirrored)
                continue;
            bool failed = m_shared->failed_devices.with_lock([&](auto& set) { return set.contains(device.name); });
            if (failed)
                continue;
            bool inserted = m_shared->known_devices.with_lock([&](auto& set) { return set.insert(device.name).second; });
            if (!inserted)
                continue;
            KY_INFO("New capture device: {} (loopback={})", capture_label(device), device.loopback);
            spawn_capture_thread(device, library);
        }
    }
}

bool PcapCapturer::window_present()
{
    if (m_options.game_window_present)
        return m_options.game_window_present();
    if (mirrored_capture())
        return true;
    return window_detector::find_game_window_title().has_value();
}

void PcapCapturer::capture_loop(ThreadContext context)
{
    auto const& label = context.label;
    auto const& pcap = *context.library;
    auto const& library = pcap.required();
    auto& shared = *m_shared;
    auto& detector = *shared.detector;

    auto opened = open_device(context.library, context.device.name);
    if (!opened) {
        KY_WARN("Failed to open capture on {}: {}", label, opened.error().message());
        shared.known_devices.with_lock([&](auto& set) { set.erase(context.device.name); });
        shared.failed_devices.with_lock([&](auto& set) { set.insert(context.device.name); });
        return;
    }
    CaptureHandle current = std::move(*opened);
    int link_type = library.pcap_datalink(current.get());

    // Linux's blocking read does not honour its time-out while no frame at all
    // arrives, which would stall the pass (window check, filter changes, stop).
    // So the handle reads without blocking and the pass waits on its descriptor
    // for at most the read time-out instead.
    int wait_fd = -1;
    auto wait_on = [&](pcap_t* handle) {
        wait_fd = -1;
        if (!pcap.has_filter_group() || !pcap.selectable_fd())
            return;
        char error[PCAP_ERRBUF_SIZE] = {};
        if (pcap.filters().pcap_setnonblock(handle, 1, error) != 0)
            return;
        wait_fd = pcap.selectable_fd()(handle);
        if (wait_fd < 0)
            (void)pcap.filters().pcap_setnonblock(handle, 0, error); // back to the plain blocking read
    };
    wait_on(current.get());
    KY_INFO("Capture active on {} (link type {})", label, link_type);

    std::optional<FilterKind> installed;
    bool filter_failed = false;
    bool cleared = false;
    std::optional<PendingHandle> pending;
    bool window_answer = false;
    std::optional<std::uint64_t> last_window_check;
    NoStreamTimer no_stream;

    // Parses one frame and offers it to the channel; returns its capture time.
    auto handle_frame = [&](pcap_pkthdr const* header, u_char const* data) {
        auto wall_now = static_cast<std::int64_t>(ky::unix_time_ms());
        auto time = capture_time_ms(header->ts.tv_sec, header->ts.tv_usec, wall_now);
        std::span<const std::uint8_t> frame(data, header->caplen);
        if (auto packet = parse_packet(frame, link_type, label)) {
            packet->time_ms = time;
            if (context.sender.try_send(*packet))
                shared.lost_packets.fetch_add(1);
        }
        return time;
    };

    auto set_either = [&](pcap_t* handle, FilterTexts const& texts) {
        auto result = set_filter(pcap, handle, texts.wrapped);
        if (!result)
            result = set_filter(pcap, handle, texts.base);
        return result;
    };

    auto take_over = [&] {
        KY_DEBUG("Capture handover on {}: the new handle takes over", label);
        current.close();
        current = std::move(pending->handle);
        pending.reset();
        if (pcap.has_filter_group()) {
            char error[PCAP_ERRBUF_SIZE] = {};
            (void)pcap.filters().pcap_setnonblock(current.get(), 0, error); // a failure leaves it polling, which still works
        }
        wait_on(current.get());
    };

    while (m_running->load()) {
        auto now = m_options.clock();

        if (pcap.has_filter_group() && !filter_failed && !shared.unfiltered_mode.load()) {
            if (!last_window_check || elapsed(now, *last_window_check) >= WINDOW_CHECK_INTERVAL_MS) {
                window_answer = window_present();
                last_window_check = now;
            }
            if (no_stream.update(window_answer, detector.published_port.load(), now) && !shared.unfiltered_mode.exchange(true))
                KY_WARN("AION2 has been open {} s and no game stream was found: capturing without a filter for this session", NO_STREAM_LIMIT_MS / 1000);
        }

        if (shared.unfiltered_mode.load()) {
            if (!cleared) {
                // A handover under way would bring its port filter back.
                pending.reset();
                if (installed && !filter_failed) {
                    if (auto result = set_filter(pcap, current.get(), ""))
                        KY_INFO("Capture filter on {}: none", label);
                    else
                        KY_WARN("Could not clear the capture filter on {}: {}", label, result.error().message());
                }
                cleared = true;
            }
        } else if (!filter_failed) {
            auto announcement = announced_port::current();
            auto wanted = wanted_filter({ detector.published_port.load(), detector.stream_seen_ms.load(), detector.server_seen_ms.load(), announcement.port, announcement.at_ms, now });
            if (filter_change_needed(installed, wanted)) {
                auto texts = filter_text(wanted);
                Result<void> outcome;
                if (!installed) {
                    outcome = set_either(current.get(), texts);
                } else {
                    pending.reset();
                    KY_DEBUG("Capture handover on {}: opening a second handle", label);
                    auto second = open_device(context.library, context.device.name);
                    if (!second) {
                        outcome = set_either(current.get(), texts);
                    } else {
                        KY_DEBUG("Capture handover on {}: opened, setting its filter", label);
                        if (set_either(second->get(), texts)) {
                            char error[PCAP_ERRBUF_SIZE] = {};
                            (void)pcap.filters().pcap_setnonblock(second->get(), 1, error); // a blocking second handle only slows the pass
                            pending = PendingHandle { std::move(*second), false, 0, now };
                            outcome = {};
                        } else {
                            second->close();
                            outcome = set_either(current.get(), texts);
                        }
                    }
                }
                if (outcome) {
                    KY_INFO("Capture filter on {}: {}", label, filter_description(wanted));
                    filter_failed = false;
                } else {
                    KY_WARN("No capture filter on {}: {}", label, outcome.error().message());
                    if (auto result = set_filter(pcap, current.get(), ""); !result)
                        KY_WARN("Could not clear the capture filter on {}: {}", label, result.error().message());
                    filter_failed = true;
                }
                installed = wanted;
            }
        }

        if (pending) {
            pcap_pkthdr* header = nullptr;
            u_char const* data = nullptr;
            while (library.pcap_next_ex(pending->handle.get(), &header, &data) == 1) {
                auto time = handle_frame(header, data);
                if (!pending->delivering) {
                    pending->delivering = true;
                    pending->first_time_ms = time;
                }
            }
            if (!pending->delivering && elapsed(now, pending->began_ms) >= HANDOVER_PATIENCE_MS) {
                pending->delivering = true;
                pending->first_time_ms = BELOW_EVERY_TIME;
            }
        }

        pcap_pkthdr* header = nullptr;
        u_char const* data = nullptr;
        if (wait_fd >= 0) {
            pollfd waiting { wait_fd, POLLIN, 0 };
            (void)poll(&waiting, 1, READ_TIMEOUT_MS); // the read below tells what happened
        }
        int status = library.pcap_next_ex(current.get(), &header, &data);
        bool pending_overdue = pending && pending->delivering && pending->first_time_ms == BELOW_EVERY_TIME;
        if (status == 1) {
            auto time = handle_frame(header, data);
            if (pending && pending->delivering && time >= pending->first_time_ms)
                take_over();
        } else if (status == 0) {
            if (pending_overdue)
                take_over();
        } else if (status == PCAP_ERROR_BREAK) {
            break;
        } else if (pending_overdue) {
            take_over();
        } else {
            KY_WARN("Capture error on {} (ret={})", label, status);
            break;
        }
    }

    pending.reset();
    current.close();
    KY_INFO("Capture stopped on {}", label);
    shared.known_devices.with_lock([&](auto& set) { set.erase(context.device.name); });
}

}
