/*
 * Keeps the offset between real time and the PC's clock, and shifts it when the PC's clock is set.
 * A chain of timers on the runtime reads the wall and boot clocks, and each reading is compared
 * with the one before it. A drift beyond the ignored range is taken off a known offset through
 * set_offset, which stores the new value before deciding whether the listener hears of it.
 */
#include "server_clock/server_clock.h"

#include "base/clock.h"
#include "base/saturate.h"
#include "logging/log.h"

#include <cmath>
#include <ctime>

namespace ky::server_clock {

namespace {

// A change this small after the first is kept without a word: a change of
// exactly 250 ms is not told.
constexpr std::int64_t REPORTED_CHANGE_MS = 251;

// The subtraction can saturate to the lowest 64-bit value, whose absolute value does not fit the
// type, so that case becomes the highest value.
std::int64_t distance(std::int64_t a, std::int64_t b)
{
    auto difference = saturating_sub(a, b);
    return difference == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : std::abs(difference);
}

}

void ServerClock::set_offset(ClockListener& listener, std::int64_t offset_ms, std::string_view source)
{
    // The exchange hands back the old flag, so the first offset is told even when it is 0 and
    // equals the initial m_last_reported.
    bool const was_known = m_known.exchange(true);
    m_offset.store(offset_ms);
    // Measured from the value last told, not last stored, so small steps add up: after telling 0,
    // 200 stays silent and 400 is told.
    if (was_known && distance(m_last_reported.load(), offset_ms) < REPORTED_CHANGE_MS)
        return;
    m_last_reported.store(offset_ms);
    KY_INFO("Server clock: this PC is {:.1f} s {} ({})", std::fabs(static_cast<double>(offset_ms)) / 1000.0, offset_ms >= 0 ? "slow" : "fast", source);
    listener.clock_changed(payload());
}

nlohmann::json ServerClock::payload() const { return nlohmann::json { { "offset", m_offset.load() }, { "known", m_known.load() } }; }

ServerClock& process_clock()
{
    static ServerClock clock;
    return clock;
}

nlohmann::json clock_payload() { return process_clock().payload(); }

ClockReadings read_clocks()
{
    timespec boot {};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return { .wall_ms = static_cast<std::int64_t>(unix_time_ms()), .boot_ns = static_cast<std::int64_t>(boot.tv_sec) * 1'000'000'000 + boot.tv_nsec };
}

std::int64_t drift_ms(ClockReadings before, ClockReadings now)
{
    auto const wall = saturating_sub(now.wall_ms, before.wall_ms);
    // Example: the wall clock gains 65,000 ms while 5,000,000,000 ns pass, which leaves a drift of
    // 60,000 ms.
    auto const passed = saturating_sub(now.boot_ns, before.boot_ns) / 1'000'000;
    return saturating_sub(wall, passed);
}

PcClockWatch::PcClockWatch(ServerClock& clock, ClockListener& listener, ClockReadings start)
    : m_clock(clock)
    , m_listener(listener)
    , m_previous(start)
{
}

void PcClockWatch::check(ClockReadings now)
{
    auto const drift = drift_ms(m_previous, now);
    // Replaced before the early return, so each drift covers one interval and ignored jitter does
    // not pile up.
    m_previous = now;
    if (distance(drift, 0) <= IGNORED_DRIFT_MS)
        return;
    KY_INFO("Server clock: the PC's clock moved {:+.1f} s", static_cast<double>(drift) / 1000.0);
    // A PC clock set forward is less slow, hence the minus: offset 10,000 with drift 60,000
    // becomes -50,000.
    if (m_clock.known())
        m_clock.set_offset(m_listener, saturating_sub(m_clock.offset(), drift), "the PC's clock changed");
}

namespace {

// `decision` holds the listener by plain reference; the shared pointer beside it keeps that
// listener alive.
struct Watch {
    blocking::AsyncRuntime& runtime;
    std::shared_ptr<ClockListener> listener;
    std::function<ClockReadings()> read;
    PcClockWatch decision;
};

void schedule(std::shared_ptr<Watch> watch)
{
    // Taken out first because the lambda's capture empties `watch` within the same call.
    auto& runtime = watch->runtime;
    runtime.post_at(runtime.now() + CHECK_PERIOD, [watch = std::move(watch)]() mutable {
        watch->decision.check(watch->read());
        // Posted only once the check is done, so two checks of one watch never overlap. The
        // pointer passes from timer to timer and keeps the state alive.
        schedule(std::move(watch));
    });
}

}

void watch_pc_clock(blocking::AsyncRuntime& runtime, std::shared_ptr<ClockListener> listener, std::function<ClockReadings()> read, ServerClock& clock)
{
    auto start = read();
    // Bound before the pointer is moved away; the listener itself stays in place.
    auto& held = *listener;
    auto watch = std::make_shared<Watch>(Watch { runtime, std::move(listener), std::move(read), PcClockWatch(clock, held, start) });
    schedule(std::move(watch));
}

}
