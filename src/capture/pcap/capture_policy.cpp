#include "capture/pcap/capture_policy.h"

#include "base/clock.h"

namespace ky::capture {

namespace {

// now − then, never negative: a stamp written a moment after `now` was read is not old.
}

capture::FilterKind wanted_filter(PortFacts const& facts, std::uint64_t now_ms)
{
    auto port = static_cast<std::uint16_t>(facts.published_port & 0xFFFF);
    if (port == 0)
        return capture::DefaultFilter {};
    bool stream_silent = facts.stream_seen_ms > 0 && elapsed(now_ms, facts.stream_seen_ms) >= STREAM_SILENCE_MS;
    bool server_silent = facts.server_seen_ms > 0 && elapsed(now_ms, facts.server_seen_ms) >= SERVER_SILENCE_MS;
    if (stream_silent || server_silent)
        return capture::DefaultFilter {};
    // The game announced another port: widen until the locked port follows it.
    bool announcement_counts = facts.announced_port != 0 && elapsed(now_ms, facts.announced_at_ms) <= ANNOUNCEMENT_LIFETIME_MS;
    if (announcement_counts && facts.announced_port != port)
        return capture::DefaultFilter {};
    return capture::PortFilter { port };
}

bool filter_change_needed(std::optional<capture::FilterKind> const& installed, capture::FilterKind const& wanted)
{
    return !installed || *installed != wanted;
}

std::int64_t capture_time_ms(std::int64_t seconds, std::int64_t microseconds, std::int64_t wall_now_ms)
{
    // Header times far outside the present (a bad clock, garbage) would break
    // every stamp downstream; the guard keeps the multiplication in range too.
    if (seconds < 0 || seconds > PLAUSIBLE_TIME_MAX_MS / 1000 + 1)
        return wall_now_ms;
    std::int64_t time = seconds * 1000 + microseconds / 1000;
    if (time < PLAUSIBLE_TIME_MIN_MS || time > PLAUSIBLE_TIME_MAX_MS)
        return wall_now_ms;
    return time;
}

bool SharedWindowAnswer::answer(std::uint64_t now_ms, std::function<bool()> const& ask)
{
    std::lock_guard lock(m_mutex);
    // A stamp from a later moment than `now_ms` (another thread's clock read a
    // moment after this one's) counts as fresh.
    if (!m_asked_ms || (now_ms > *m_asked_ms && now_ms - *m_asked_ms >= WINDOW_CHECK_INTERVAL_MS)) {
        m_answer = ask();
        m_asked_ms = now_ms;
    }
    return m_answer;
}

bool NoStreamTimer::update(bool window_present, std::uint32_t published_port, std::uint64_t now_ms)
{
    if (!window_present || published_port != 0) {
        m_running = false;
        return false;
    }
    if (!m_running) {
        m_running = true;
        m_start_ms = now_ms;
        return false;
    }
    return elapsed(now_ms, m_start_ms) >= NO_STREAM_LIMIT_MS;
}

}
