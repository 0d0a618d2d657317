/*
 * Each call to pass() is one round: it reports losses, lists the devices again and returns those
 * that should get a capture thread. Both reports read running totals from the shared state and
 * print the rise over the totals remembered here. The sets of known and failed names are shared
 * with the capture threads, which change them as captures end or fail to open.
 */
#include "capture/pcap/device_watcher.h"

#include "logging/log.h"

#include <algorithm>

namespace ky::capture {

namespace {

// The watcher's lines carry the module name users filter capture logs by.

constexpr std::chrono::milliseconds DROP_REPORT_PERIOD { 60'000 };

}

DeviceWatcher::DeviceWatcher(std::shared_ptr<PcapLibrary const> library, std::shared_ptr<CaptureShared> shared, bool (*is_network_interface)(char const* name),
    std::chrono::milliseconds period)
    : m_library(std::move(library))
    , m_shared(std::move(shared))
    , m_is_network_interface(is_network_interface)
    , m_period(period)
{
    // Rounded up, so a drop report spans at least a minute: a period of 7000 ms gives 66999 / 7000
    // = 9 rounds, or 63 s. A zero period would divide by zero, so it keeps the default of one
    // round.
    if (period.count() > 0)
        m_rounds_per_report = static_cast<int>(std::max<std::int64_t>(1, (DROP_REPORT_PERIOD.count() + period.count() - 1) / period.count()));
}

std::vector<CaptureDeviceInfo> DeviceWatcher::pass()
{
    report_lost_packets();
    if (++m_rounds_since_report >= m_rounds_per_report) {
        m_rounds_since_report = 0;
        report_drops();
    }
    std::vector<CaptureDeviceInfo> found;
    auto listed = list_devices(*m_library, m_is_network_interface);
    if (!listed)
        return found;
    bool const mirrored = mirrored_capture();
    for (auto const& device : *listed) {
        if (!device.has_addresses && !mirrored)
            continue;
        // A device still coming up (a re-created interface) would fail to open
        // and be given up; it is taken once the system reports it up.
        if (!device.up)
            continue;
        bool const failed = m_shared->failed_devices.with_lock([&](auto& set) { return set.contains(device.name); });
        if (failed)
            continue;
        // The insert both tests and claims the name, so a device with a running capture is not
        // returned twice. The capture thread erases the name when it ends, which lets a later
        // round return the device again.
        bool const inserted = m_shared->known_devices.with_lock([&](auto& set) { return set.insert(device.name).second; });
        if (!inserted)
            continue;
        KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET, "New capture device: {} (loopback={})", capture_label(device), device.loopback);
        found.push_back(device);
    }
    return found;
}

void DeviceWatcher::report_lost_packets()
{
    auto const lost = m_shared->lost_packets.load();
    if (lost > m_reported_lost) {
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(m_period).count();
        KY_LOG_TO(logging::Level::Warn, CAPTURE_LOG_TARGET, "{} packets lost in the last {} s: the parser fell behind the capture", lost - m_reported_lost, seconds);
    }
    m_reported_lost = lost;
}

// One line per device whose drops rose since the last report.
void DeviceWatcher::report_drops()
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(m_period * m_rounds_per_report).count();
    for (auto const& reading : m_shared->drops->read()) {
        // A device seen for the first time gets a fresh entry here, which serves as its baseline.
        auto& reported = m_reported_drops[reading.device];
        if (reading.library > reported.library || reading.channel > reported.channel) {
            // The min holds a difference at zero when one counter fell while the other rose: 10
            // reported and 4 now gives 0.
            KY_LOG_TO(logging::Level::Info, CAPTURE_LOG_TARGET,
                "Packets dropped on {} in the last {} s: {} by the capture library, {} by the packet channel ({} and {} since the start)", reading.device,
                seconds, reading.library - std::min(reading.library, reported.library), reading.channel - std::min(reading.channel, reported.channel),
                reading.library, reading.channel);
        }
        // Stored even when nothing was printed, so a counter that fell becomes the new baseline.
        reported = reading;
    }
}

}
