#pragma once

#include "base/guarded.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ky::capture {

// A count that only grows and never wraps: once at the top it stays there. Any thread.
class SaturatingCounter {
public:
    void add(std::uint64_t amount);
    std::uint64_t load() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_value { 0 };
};

// The frames one device lost: those the capture library dropped (its kernel
// buffer was full, or the interface dropped them) and the packets the packet
// channel had no room for.
struct DeviceDrops {
    SaturatingCounter library;
    SaturatingCounter channel;
};

// How far a 32-bit counter of the library moved since the previous reading; it
// wraps at 2^32, so a smaller reading is a counter that went round once.
constexpr std::uint64_t library_counter_step(std::uint32_t previous, std::uint32_t current)
{
    return static_cast<std::uint32_t>(current - previous);
}

// The drop counters of every device that had a capture thread, kept across the
// device's restarts by its capture label. Any thread.
class CaptureDrops {
public:
    struct Reading {
        std::string device;
        std::uint64_t library { 0 };
        std::uint64_t channel { 0 };

        bool operator==(Reading const&) const = default;
    };

    // The counters of the device, made at the first call.
    std::shared_ptr<DeviceDrops> device(std::string const& label);

    // Every device's counters, by label.
    std::vector<Reading> read() const;

private:
    Guarded<std::map<std::string, std::shared_ptr<DeviceDrops>>> m_devices;
};

}
