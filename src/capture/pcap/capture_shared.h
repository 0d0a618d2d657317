#pragma once

#include "base/guarded.h"
#include "capture/pcap/capture_drops.h"
#include "capture/pcap/port_facts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace ky::capture {

// The module name of the capture threads' and the device watcher's lines, the one
// users filter capture logs by.
inline constexpr std::string_view CAPTURE_LOG_TARGET = "pcap_capturer";

// State common to all capture threads and the device watcher. Any thread.
//
// Lock rules: known_devices and failed_devices are never held together.
struct CaptureShared {
    explicit CaptureShared(std::shared_ptr<PortFactsSource const> port_facts_, std::shared_ptr<CaptureDrops> drops_ = nullptr)
        : port_facts(std::move(port_facts_))
        , drops(drops_ ? std::move(drops_) : std::make_shared<CaptureDrops>())
    {
    }

    // What the filters follow; shared with the capture dispatcher, which writes it.
    std::shared_ptr<PortFactsSource const> port_facts;
    // Devices that have, or are getting, a capture thread.
    Guarded<std::set<std::string>> known_devices;
    // Devices whose opening failed; never tried again in this run.
    Guarded<std::set<std::string>> failed_devices;
    // Packets dropped because the packet channel was full or closed.
    std::atomic<std::uint64_t> lost_packets { 0 };
    // What each device lost, in the capture library and in the channel.
    std::shared_ptr<CaptureDrops> drops;
    // Once set, every capture thread reads without a filter until the process ends.
    std::atomic<bool> unfiltered_mode { false };
};

}
