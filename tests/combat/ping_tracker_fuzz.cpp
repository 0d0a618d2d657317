#include "combat/ping_tracker.h"

#include <cstdint>
#include <cstdlib>

// Arbitrary payloads in both directions: no crash, every sample stays in 1..9,999 ms
// and the remembered requests stay bounded.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static ky::combat::PingTracker tracker([] { return ky::combat::PingTracker::ClockReading { 5'000'000, 1'700'000'000'000 }; });
    if (size < 9)
        return 0;
    std::int64_t time_ms = 1'700'000'000'000 + (data[0] << 8 | data[1]);
    bool from_client = data[2] & 1;
    std::span<const std::uint8_t> payload(data + 3, size - 3);
    tracker.observe({ payload, static_cast<std::uint16_t>(from_client ? 50000 : 7777), static_cast<std::uint16_t>(from_client ? 7777 : 50000), time_ms }, 7777);
    if (auto latest = tracker.latest(); latest && (*latest < 1 || *latest > 9'999))
        std::abort();
    (void)tracker.jitter();
    if (tracker.samples().size() > ky::combat::PingTracker::MAX_SAMPLES)
        std::abort();
    // Capture times here jump back and forth, so requests never age out on their own.
    if (tracker.request_count() > ky::combat::PingTracker::MAX_REQUESTS)
        std::abort();
    return 0;
}
