/*
 * Tallies lost frames per device label; the lock covers only the map, while the counters
 * themselves are atomics bumped outside it.
 */
#include "capture/pcap/capture_drops.h"

#include "base/saturate.h"

namespace ky::capture {

void SaturatingCounter::add(std::uint64_t amount)
{
    std::uint64_t value = m_value.load(std::memory_order_relaxed);
    // A failed exchange reloads `value`, so the sum is recomputed and no concurrent addition is
    // lost.
    while (!m_value.compare_exchange_weak(value, saturating_add(value, amount), std::memory_order_relaxed)) {
    }
}

std::shared_ptr<DeviceDrops> CaptureDrops::device(std::string const& label)
{
    return m_devices.with_lock([&](auto& devices) {
        auto& counters = devices[label];
        // A new label starts as a null pointer, which read() would dereference unchecked.
        if (!counters)
            counters = std::make_shared<DeviceDrops>();
        return counters;
    });
}

std::vector<CaptureDrops::Reading> CaptureDrops::read() const
{
    return m_devices.with_lock([](auto const& devices) {
        std::vector<Reading> readings;
        for (auto const& [label, counters] : devices)
            readings.push_back({ label, counters->library.load(), counters->channel.load() });
        return readings;
    });
}

}
