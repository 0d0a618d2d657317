#pragma once

#include "combat/records/ping_death_stats.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ky::combat {

// The parts of a captured packet of the locked stream that the tracker reads.
struct PingPacket {
    std::span<const std::uint8_t> payload;
    std::uint16_t src_port { 0 };
    std::uint16_t dst_port { 0 };
    std::int64_t time_ms { 0 }; // capture time, Unix ms
};

// Measures the round trip between the game client and its server from the
// client's ping requests and the server's answers, without sending anything.
// Any thread; every operation takes the tracker's mutex briefly, never across
// another lock.
class PingTracker {
public:
    struct ClockReading {
        std::int64_t counter_ms; // the performance counter shared with the game client, in ms
        std::int64_t wall_ms; // Unix ms
    };
    using Clock = std::function<ClockReading()>;

    static constexpr std::size_t MAX_SAMPLES = 10'000;
    static constexpr std::size_t REMEMBERED_STAMPS = 16;
    // Requests remembered at most, the newest kept: capture times that stand still
    // (a crafted or broken recording) would otherwise keep every request, and each
    // answer compares its candidates with the previous answer's.
    static constexpr std::size_t MAX_REQUESTS = 1'024;

    // The default clock reads the monotonic clock that Wine hands the game as its
    // performance counter; where that guess is wrong the counter reading fails its
    // cross-checks and request timing takes over.
    PingTracker();
    explicit PingTracker(Clock clock);

    void observe(PingPacket const& packet, std::uint16_t locked_port);

    std::optional<std::uint32_t> latest() const;
    std::optional<double> jitter() const;
    std::vector<PingPoint> samples() const;
    // The time stamp of the newest sample, none before the first.
    std::optional<std::int64_t> newest_sample_time() const;
    std::size_t request_count() const;
    void reset();

private:
    void handle_answer(std::uint64_t echoed, std::int64_t capture_ms);

    Clock m_clock;

    // Guards everything below.
    mutable std::mutex m_mutex;
    std::optional<std::int64_t> m_offset; // guarded by m_mutex
    std::deque<PingPoint> m_samples; // guarded by m_mutex
    std::deque<std::uint64_t> m_seen_stamps; // guarded by m_mutex
    std::deque<std::int64_t> m_requests; // guarded by m_mutex
    std::vector<std::int64_t> m_previous_candidates; // guarded by m_mutex
    std::optional<std::uint32_t> m_latest; // guarded by m_mutex
    bool m_counter_disabled { false }; // guarded by m_mutex
    std::uint8_t m_counter_disagreements { 0 }; // guarded by m_mutex
};

// Whether a client-to-server payload holds a ping request.
bool is_ping_request(std::span<const std::uint8_t> payload);

// The echoed timestamps of every ping answer in a server-to-client payload, in payload order.
std::vector<std::uint64_t> find_ping_answers(std::span<const std::uint8_t> payload);

}
