#pragma once

#include "capture/pcap/capture_devices.h"
#include "capture/pcap/capture_shared.h"
#include "capture/pcap/pcap_library.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ky::capture {

// The device watcher's rounds: each reports the packets lost since the round
// before (and, once a minute, what each device dropped while that rises) and
// lists the devices again, so that an adapter added while the meter
// runs, or one whose capture ended, gets a capture thread. A device whose opening
// failed is never tried again.
//
// Owned and called by the watcher thread.
class DeviceWatcher {
public:
    // `period`: the time between rounds, named in the lost-packet report.
    DeviceWatcher(std::shared_ptr<PcapLibrary const> library, std::shared_ptr<CaptureShared> shared, bool (*is_network_interface)(char const* name),
        std::chrono::milliseconds period);

    // One round. Returns the devices to start a capture thread for, already
    // counted as known; a failed listing gives none until the next round.
    std::vector<CaptureDeviceInfo> pass();

private:
    void report_lost_packets();
    void report_drops();

    std::shared_ptr<PcapLibrary const> m_library;
    std::shared_ptr<CaptureShared> m_shared;
    bool (*m_is_network_interface)(char const* name) { nullptr };
    std::chrono::milliseconds m_period;
    std::uint64_t m_reported_lost { 0 };
    // Rounds between two drop reports (a minute), and those since the last.
    int m_rounds_per_report { 1 };
    int m_rounds_since_report { 0 };
    std::map<std::string, CaptureDrops::Reading> m_reported_drops;
};

}
