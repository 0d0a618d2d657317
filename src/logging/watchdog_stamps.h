#pragma once

#include <atomic>
#include <cstdint>

namespace ky::logging {

// Milliseconds on a monotonic clock that also counts time suspended, since the
// first call in this process, plus one, so that a stamp of 0 always means
// "idle" or "not set". Any thread.
std::uint64_t watchdog_time_ms();

// A start stamp with its phase, used as a bracket around work that could block:
// the owner sets `start` (and `phase`) just before the work and clears `start`
// to 0 when it returns. The stall watchdog only reads.
struct Bracket {
    std::atomic<std::uint64_t> start { 0 };
    std::atomic<std::uint8_t> phase { 0 };

    void open(std::uint8_t new_phase = 0)
    {
        phase.store(new_phase, std::memory_order_relaxed);
        start.store(watchdog_time_ms(), std::memory_order_release);
    }
    void close() { start.store(0, std::memory_order_release); }
};

// Phases of the packet-handling bracket.
enum class PacketPhase : std::uint8_t {
    Handling = 1,
    WritingPacketLog = 2,
    Parsing = 3,
    CheckingGame = 4,
};

// Phases of the plugin-events send bracket.
enum class PluginSendPhase : std::uint8_t {
    SendingEvents = 1,
    SendingClock = 2,
};

// The process-wide progress stamps, each a watchdog time (0 = none). Lock-free;
// written by their owners on their own threads, read by the stall watchdog.
struct WatchdogStamps {
    std::atomic<std::uint64_t> ui_probe { 0 };
    std::atomic<std::uint64_t> ui_answer { 0 };
    std::atomic<std::uint64_t> runtime_probe { 0 };
    std::atomic<std::uint64_t> runtime_answer { 0 };
    Bracket packet_handling;
    Bracket plugin_events_send;
    std::atomic<std::uint64_t> plugin_events_round { 0 };
    std::atomic<std::uint64_t> page_activity { 0 };
    Bracket debug_log_write;
    Bracket packet_log_write;

    static WatchdogStamps& the();
};

}
