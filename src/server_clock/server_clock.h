#pragma once

#include "blocking/async_runtime.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// The difference between real time and this PC's clock, for the plugin pages
// that show timers, and the watch that notices when the PC's clock is set (by
// the user or the time service). No outside clock is measured yet, so the
// offset stays unknown and only a PC clock jump that follows a known offset
// ever moves it; the watch still logs every jump.
namespace ky::server_clock {

// Where a changed offset is told: the plugin pages' "clock" event. App
// implements it over the plugin seam. Called on the caller's thread.
class ClockListener {
public:
    virtual ~ClockListener() = default;
    virtual void clock_changed(nlohmann::json const& payload) = 0;
};

// The offset (milliseconds, real time minus PC time: positive when the PC is
// slow), whether it was ever set, and the value last told. Three independent
// atomics: a reader may see a new offset with an old flag for a moment, which
// the payload tolerates. Any thread.
class ServerClock {
public:
    // Keeps the offset; logs INFO "Server clock: this PC is {s} s {slow|fast}
    // ({source})" and tells the listener, unless the offset was known already
    // and differs by less than 251 ms from the value last told.
    void set_offset(ClockListener& listener, std::int64_t offset_ms, std::string_view source);

    // {"offset": the offset, "known": whether it was ever set}.
    nlohmann::json payload() const;

    std::int64_t offset() const { return m_offset.load(); }
    bool known() const { return m_known.load(); }

private:
    std::atomic<std::int64_t> m_offset { 0 };
    std::atomic<bool> m_known { false };
    std::atomic<std::int64_t> m_last_reported { 0 };
};

// The process's one clock.
ServerClock& process_clock();

// The process clock's payload, for the hello answers of plugin pages.
nlohmann::json clock_payload();

// One look at both clocks: the wall clock (Unix milliseconds) and the clock
// that keeps running through suspend (CLOCK_BOOTTIME, nanoseconds), so that a
// suspended PC is not taken for a jump.
struct ClockReadings {
    std::int64_t wall_ms { 0 };
    std::int64_t boot_ns { 0 };
};

ClockReadings read_clocks();

// How far the wall clock moved beyond the time that passed: the wall interval
// minus the boot interval in whole milliseconds (truncated). Positive when the
// PC's clock was set forward. Saturates instead of overflowing.
std::int64_t drift_ms(ClockReadings before, ClockReadings now);

// The decision of each check, over readings the caller takes.
class PcClockWatch {
public:
    // A drift this large or smaller (either way) is the clocks' own jitter.
    static constexpr std::int64_t IGNORED_DRIFT_MS = 1000;

    PcClockWatch(ServerClock& clock, ClockListener& listener, ClockReadings start);

    // Compares with the previous readings and keeps these for the next check.
    // A drift beyond IGNORED_DRIFT_MS logs INFO "Server clock: the PC's clock
    // moved {+s} s" and, when the offset is known, moves it by the drift.
    void check(ClockReadings now);

private:
    ServerClock& m_clock;
    ClockListener& m_listener;
    ClockReadings m_previous;
};

// The time between the end of one check and the next one.
inline constexpr auto CHECK_PERIOD = std::chrono::seconds(5);

// Starts the endless watch of the process clock on the runtime: the first
// readings now, then a check CHECK_PERIOD after the previous one ended. The
// runtime's timers carry it; no thread sleeps. `read` stands in for the
// system's clocks in tests.
void watch_pc_clock(blocking::AsyncRuntime& runtime, std::shared_ptr<ClockListener> listener,
    std::function<ClockReadings()> read = read_clocks, ServerClock& clock = process_clock());

}
