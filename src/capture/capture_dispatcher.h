#pragma once

#include "base/hash_map.h"
#include "capture/combat_port_detector.h"
#include "capture/connection_table.h"
#include "capture/messages/kind_table.h"
#include "capture/pcap/captured_packet.h"
#include "capture/pcap/packet_channel.h"
#include "combat/ping_tracker.h"
#include "combat/store/core/data_storage.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The one consumer of the packet channel: the game-window gate, the combat-port
// lock and where it follows the game, and the ping tracker; the connections it
// feeds to the combat store are kept in a ConnectionTable.
namespace ky::capture {

using capture::CapturedPacket;

// Whether two capture labels name the same device: trimmed, ASCII letters without case.
bool same_device(std::string_view a, std::string_view b);

// True when the payload holds a game marker (0E 00 36 or 06 00 36).
bool has_game_marker(std::span<const std::uint8_t> payload);

// The view of a captured packet that the ping tracker reads.
combat::PingPacket ping_packet(CapturedPacket const& packet);

// The services of stages that are built elsewhere: the raw packet log, the packet
// ring, the not-locked diagnostics and the stream sniffing. Each default does nothing.
// Called on the dispatcher's thread only.
class PacketLogHook {
public:
    virtual ~PacketLogHook() = default;
    virtual void write_packet(CapturedPacket const&) { }
};

class PacketRingHook {
public:
    virtual ~PacketRingHook() = default;
    // `time_ms`: the capture time on the application clock, when the capture time is plausible.
    virtual void record(CapturedPacket const&, std::optional<std::int64_t>) { }
};

class DiagnosticsHook {
public:
    virtual ~DiagnosticsHook() = default;
    virtual void count_stream(CapturedPacket const&) { }
    // The summary to log, if any; the statistics are cleared after it either way.
    virtual std::optional<std::string> report(bool /*window_found*/, std::uint64_t /*ignored*/) { return std::nullopt; }
    virtual void clear() { }
};

class StreamSniffer {
public:
    virtual ~StreamSniffer() = default;
    struct Found {
        std::uint16_t port { 0 };
        std::vector<CapturedPacket> packets;
    };
    // Takes a packet of another stream while the locked one is quiet; gives a stream
    // recognised as the game's with its held packets.
    virtual std::optional<Found> sniff_stream(CapturedPacket, std::uint64_t /*now_ms*/) { return std::nullopt; }
    virtual void clear() { }
};

// The shared handles of the dispatcher, built at start-up.
struct DispatcherState {
    std::shared_ptr<combat::DataStorage> store;
    std::shared_ptr<const i18n::SkillNames> skill_names;
    // The kind table with its counters, shared by every stream's message dispatcher.
    std::shared_ptr<capture::KindTable> kinds;
    std::shared_ptr<capture::CombatPortDetector> port_detector;
    std::shared_ptr<combat::PingTracker> ping_tracker;
    ky::HashSet<std::uint32_t> dot_ids;
    // Tells monsters, bosses and training dummies from summons in spawns; none
    // counts as an empty table.
    std::shared_ptr<const i18n::NpcTable> npc_table;
    std::shared_ptr<std::atomic<bool>> capture_suspended;
    // The game window's title, if one is open; the desktop is asked by default.
    std::function<std::optional<std::string>()> find_window_title;
    std::shared_ptr<PacketLogHook> packet_log;
    std::shared_ptr<PacketRingHook> packet_ring;
    std::shared_ptr<DiagnosticsHook> diagnostics;
    std::shared_ptr<StreamSniffer> sniffer;
    // Told after each packet is handled (the store may have changed); none by
    // default. Must not block: it runs on the dispatcher's thread.
    std::function<void()> after_packet;
};

DispatcherState new_state(std::shared_ptr<combat::DataStorage> store, std::shared_ptr<const i18n::SkillNames> skill_names,
    std::shared_ptr<capture::KindTable> kinds, std::shared_ptr<capture::CombatPortDetector> port_detector,
    std::shared_ptr<combat::PingTracker> ping_tracker);

// The task's private state and its handling of one packet at a time. Owned and
// called by one thread: the dispatcher's own, or a replay's.
class Dispatcher {
public:
    static constexpr std::uint64_t WINDOW_CHECK_FOUND_MS = 60'000;
    static constexpr std::uint64_t WINDOW_CHECK_MISSING_MS = 10'000;
    static constexpr std::uint64_t REPORT_PERIOD_MS = 30'000;
    static constexpr std::uint64_t LOCK_IDLE_MS = 120'000;
    static constexpr std::uint64_t MARKER_RUN_GAP_MS = ConnectionTable::MARKER_RUN_GAP_MS;
    static constexpr std::uint32_t MARKERS_TO_LOCK = 12;
    static constexpr std::uint64_t DEVICE_QUIET_MS = 5'000;
    static constexpr std::uint64_t SERVER_QUIET_MS = 5'000;
    static constexpr std::uint64_t SERVER_MOVE_MS = 60'000;
    static constexpr std::size_t MAX_SEARCH_CONNECTIONS = ConnectionTable::MAX_SEARCH_CONNECTIONS;
    static constexpr std::size_t MAX_LOCKED_CONNECTIONS = ConnectionTable::MAX_LOCKED_CONNECTIONS;
    static constexpr std::int64_t STOP_DRAIN_MS = 150;

    // The task starts here: the not-locked report's first period runs from now.
    explicit Dispatcher(DispatcherState state);

    // Handles one packet and every packet it put back for handling at once.
    // `more_waiting`: another packet is already waiting in the channel.
    void handle(CapturedPacket packet, bool more_waiting = false);

    // Packets taken from the channel, one at a time, until every sender is gone or
    // a stop is requested; it waits for packets without waking in between. After
    // a stop, what was queued already is still handled (at most STOP_DRAIN_MS).
    void run(capture::PacketReceiver& receiver, std::stop_token stop);

    // Counters for summaries and tests.
    struct Counts {
        std::uint64_t packets { 0 };
        std::uint64_t decoded_packets { 0 };
        std::uint64_t gaps { 0 };
    };
    Counts const& counts() const { return m_counts; }
    std::size_t connection_count() const { return m_connections.size(); }

private:
    using Road = ConnectionTable::Road;
    struct MarkerCount {
        std::uint32_t count { 0 };
        std::uint64_t last_ms { 0 };
    };

    void handle_one(CapturedPacket packet, bool more_waiting);
    void hand_on_queued(capture::PacketReceiver& receiver, std::optional<CapturedPacket> ahead);
    void check_window(std::uint64_t now);
    void count_for_report(CapturedPacket const& packet, std::uint64_t now);
    void watch_lock_idle();
    bool follow_lock_device(CapturedPacket const& packet, std::uint64_t now);
    bool through_locked_port(CapturedPacket& packet, std::uint16_t port, std::uint64_t now);
    bool follow_server_move(CapturedPacket& packet, std::uint16_t port, std::uint64_t now);
    bool follow_quiet_lock(CapturedPacket& packet, std::uint64_t now);
    void follow_port(CapturedPacket& packet);
    void feed_ping(CapturedPacket const& packet, std::uint16_t port);
    void note_server_address(CapturedPacket const& packet);
    bool worth_searching(CapturedPacket const& packet) const;
    // The packet's payload is handed on to the stream (it is left empty).
    void decode(CapturedPacket& packet, Road road, bool more_waiting, std::int64_t now_unix);
    std::optional<std::int64_t> packet_time(CapturedPacket const& packet, bool more_waiting, std::int64_t now_unix);
    bool feed(ConnectionTable::Connection& connection, CapturedPacket& packet, std::optional<std::int64_t> packet_time, std::int64_t now_unix);
    void decide_lock(CapturedPacket const& packet, PortPair key);
    void reset_lock();

    DispatcherState m_state;
    ConnectionTable m_connections;
    std::deque<CapturedPacket> m_replay_queue;
    std::map<std::string, MarkerCount> m_device_counts;
    std::optional<std::int64_t> m_capture_offset_ms;
    std::optional<std::uint64_t> m_last_window_check_ms;
    bool m_window_found { false };
    int m_window_reported { 2 };
    std::optional<capture::Ipv4Address> m_last_server_address;
    std::uint64_t m_report_started_ms { 0 };
    std::uint64_t m_ignored_packets { 0 };
    std::uint64_t m_last_locked_device_ms { 0 };
    std::uint16_t m_left_port { 0 };
    Counts m_counts;
};

// The dispatcher on its own thread, "capture-dispatcher". stop() (or the
// destructor) ends it at once, after the packets already queued, and joins it.
class DispatcherThread {
public:
    DispatcherThread(DispatcherState state, capture::PacketReceiver receiver);
    ~DispatcherThread();
    DispatcherThread(DispatcherThread const&) = delete;
    DispatcherThread& operator=(DispatcherThread const&) = delete;

    void stop();

private:
    std::jthread m_thread;
};

}
