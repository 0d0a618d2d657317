#include "capture/pcap/device_watcher.h"

#include "logging/log.h"

namespace ky::capture {

namespace {

// The watcher's lines carry the module name users filter capture logs by.
constexpr std::string_view TARGET = "pcap_capturer";

}

DeviceWatcher::DeviceWatcher(std::shared_ptr<PcapLibrary const> library, std::shared_ptr<CaptureShared> shared, bool (*is_network_interface)(char const* name),
    std::chrono::milliseconds period)
    : m_library(std::move(library))
    , m_shared(std::move(shared))
    , m_is_network_interface(is_network_interface)
    , m_period(period)
{
}

std::vector<CaptureDeviceInfo> DeviceWatcher::pass()
{
    report_lost_packets();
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
        bool const inserted = m_shared->known_devices.with_lock([&](auto& set) { return set.insert(device.name).second; });
        if (!inserted)
            continue;
        KY_LOG_TO(logging::Level::Info, TARGET, "New capture device: {} (loopback={})", capture_label(device), device.loopback);
        found.push_back(device);
    }
    return found;
}

void DeviceWatcher::report_lost_packets()
{
    auto const lost = m_shared->lost_packets.load();
    if (lost > m_reported_lost) {
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(m_period).count();
        KY_LOG_TO(logging::Level::Warn, TARGET, "{} packets lost in the last {} s: the parser fell behind the capture", lost - m_reported_lost, seconds);
    }
    m_reported_lost = lost;
}

}
