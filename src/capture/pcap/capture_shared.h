#pragma once

#include "base/guarded.h"
#include "capture/combat_port_detector.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace ky::capture {

// State common to all capture threads and the device watcher. Any thread.
//
// Lock rules: known_devices and failed_devices are never held together.
struct CaptureShared {
    explicit CaptureShared(std::shared_ptr<CombatPortDetector> detector_)
        : detector(std::move(detector_))
    {
    }

    // Read without its mutex, through its atomics.
    std::shared_ptr<CombatPortDetector> detector;
    // Devices that have, or are getting, a capture thread.
    Guarded<std::set<std::string>> known_devices;
    // Devices whose opening failed; never tried again in this run.
    Guarded<std::set<std::string>> failed_devices;
    // Packets dropped because the packet channel was full or closed.
    std::atomic<std::uint64_t> lost_packets { 0 };
    // Once set, every capture thread reads without a filter until the process ends.
    std::atomic<bool> unfiltered_mode { false };
};

}
