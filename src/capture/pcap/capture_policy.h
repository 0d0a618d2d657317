#pragma once

#include "capture/pcap/capture_devices.h"
#include "capture/pcap/port_facts.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The decisions of a capture thread, as pure functions of what it has read.
namespace ky::capture {

inline constexpr std::uint64_t WINDOW_CHECK_INTERVAL_MS = 5000;
inline constexpr std::uint64_t NO_STREAM_LIMIT_MS = 60000;
inline constexpr std::uint64_t STREAM_SILENCE_MS = 120001;
inline constexpr std::uint64_t SERVER_SILENCE_MS = 5000;
inline constexpr std::uint64_t ANNOUNCEMENT_LIFETIME_MS = 60000;
inline constexpr std::uint64_t HANDOVER_PATIENCE_MS = 3000;
inline constexpr std::int64_t PLAUSIBLE_TIME_MIN_MS = 1'000'000'000'001;
inline constexpr std::int64_t PLAUSIBLE_TIME_MAX_MS = 1'999'999'999'999;

// The game port once it is known and heard, else the default filter. `now_ms`
// is a reading of the clock the facts' stamps are on.
capture::FilterKind wanted_filter(PortFacts const& facts, std::uint64_t now_ms);

// A change is needed when nothing is installed or the wanted filter differs.
bool filter_change_needed(std::optional<capture::FilterKind> const& installed, capture::FilterKind const& wanted);

// The frame header's time in Unix ms when plausible, else `wall_now_ms`.
std::int64_t capture_time_ms(std::int64_t seconds, std::int64_t microseconds, std::int64_t wall_now_ms);

// The game window's answer that every capture thread shares: asking opens a
// connection to the display and walks its window list, so one thread asks at
// most every WINDOW_CHECK_INTERVAL_MS and the others take its answer.
// Any thread; a thread that finds the answer stale asks while the others wait.
class SharedWindowAnswer {
public:
    // The answer of `ask`, asked again only once the last one is
    // WINDOW_CHECK_INTERVAL_MS old at `now_ms` (or from a later moment).
    bool answer(std::uint64_t now_ms, std::function<bool()> const& ask);

private:
    std::mutex m_mutex;
    std::optional<std::uint64_t> m_asked_ms; // guarded by m_mutex
    bool m_answer { false }; // guarded by m_mutex
};

// The game window open without a game stream: after NO_STREAM_LIMIT_MS the
// thread gives up filtering. One per capture thread.
class NoStreamTimer {
public:
    // True when the limit is reached at this pass.
    bool update(bool window_present, std::uint32_t published_port, std::uint64_t now_ms);

private:
    bool m_running { false };
    std::uint64_t m_start_ms { 0 };
};

}
