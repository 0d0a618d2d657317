#include "capture/capture_dispatcher.h"
#include "combat/store/zones/zones_write.h"

#include "base/clock.h"
#include "base/text.h"
#include "capture/announced_port.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/pcap/capture_devices.h"
#include "capture/stream/tls_record.h"
#include "logging/log.h"
#include "logging/watchdog_stamps.h"
#include "platform/window_detector.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <chrono>

namespace ky::capture {

namespace {

constexpr std::int64_t PLAUSIBLE_FROM_MS = 1'000'000'000'000;
constexpr std::int64_t PLAUSIBLE_UNTIL_MS = 2'000'000'000'000;

using logging::PacketPhase;

void stamp(PacketPhase phase)
{
    logging::WatchdogStamps::the().packet_handling.open(static_cast<std::uint8_t>(phase));
}

void stamp_idle()
{
    logging::WatchdogStamps::the().packet_handling.close();
}

// The game named its next server: its packets are followed from now on the
// monotonic clock, which answers the packet's time on a replaying thread, so a
// replay decides as live capture does.
void announce_server_move(std::uint16_t port, std::array<std::uint8_t, 4> address)
{
    announced_port::announce_from(port, address, ky::monotonic_ms());
}

// One tracked run of marker packets: a new run starts after a pause of more than 3 s.
template<typename Count>
std::uint32_t count_marker(Count& entry, bool is_new, std::uint64_t now, std::uint64_t gap_ms)
{
    if (is_new || elapsed(now, entry.last_ms) > gap_ms)
        entry.count = 1;
    else
        entry.count += 1;
    entry.last_ms = now;
    return entry.count;
}

}

bool same_device(std::string_view a, std::string_view b)
{
    a = trim_ascii_blanks(a);
    b = trim_ascii_blanks(b);
    return equals_ignoring_ascii_case(a, b);
}

bool has_game_marker(std::span<const std::uint8_t> payload)
{
    for (std::size_t i = 0; i + 3 <= payload.size(); ++i) {
        if ((payload[i] == 0x0E || payload[i] == 0x06) && payload[i + 1] == 0x00 && payload[i + 2] == 0x36)
            return true;
    }
    return false;
}

combat::PingPacket ping_packet(CapturedPacket const& packet)
{
    return { packet.payload, packet.src_port, packet.dst_port, packet.time_ms };
}

DispatcherState new_state(std::shared_ptr<combat::DataStorage> store, std::shared_ptr<const i18n::SkillNames> skill_names,
    std::shared_ptr<capture::KindTable> kinds, std::shared_ptr<capture::CombatPortDetector> port_detector,
    std::shared_ptr<combat::PingTracker> ping_tracker)
{
    DispatcherState state;
    state.store = std::move(store);
    state.skill_names = std::move(skill_names);
    state.kinds = kinds ? std::move(kinds) : std::make_shared<capture::KindTable>(capture::KindTable::standard());
    state.port_detector = std::move(port_detector);
    state.ping_tracker = std::move(ping_tracker);
    state.capture_suspended = std::make_shared<std::atomic<bool>>(false);
    state.find_window_title = [] { return window_detector::find_game_window_title(); };
    state.packet_log = std::make_shared<PacketLogHook>();
    state.packet_ring = std::make_shared<PacketRingHook>();
    state.diagnostics = std::make_shared<DiagnosticsHook>();
    state.sniffer = std::make_shared<StreamSniffer>();
    return state;
}

Dispatcher::Dispatcher(DispatcherState state)
    : m_state(std::move(state))
{
    if (!m_state.kinds)
        m_state.kinds = std::make_shared<capture::KindTable>(capture::KindTable::standard());
    if (!m_state.capture_suspended)
        m_state.capture_suspended = std::make_shared<std::atomic<bool>>(false);
    if (!m_state.find_window_title)
        m_state.find_window_title = [] { return window_detector::find_game_window_title(); };
    if (!m_state.packet_log)
        m_state.packet_log = std::make_shared<PacketLogHook>();
    if (!m_state.packet_ring)
        m_state.packet_ring = std::make_shared<PacketRingHook>();
    if (!m_state.diagnostics)
        m_state.diagnostics = std::make_shared<DiagnosticsHook>();
    if (!m_state.sniffer)
        m_state.sniffer = std::make_shared<StreamSniffer>();
    assert(m_state.store && m_state.skill_names && m_state.port_detector && m_state.ping_tracker);
    m_report_started_ms = ky::monotonic_ms();
}

void Dispatcher::run(capture::PacketReceiver& receiver, std::stop_token stop)
{
    // A packet taken ahead tells whether another one is waiting in the channel
    // (the capture offset is measured again only when none is).
    std::optional<CapturedPacket> ahead;
    while (!stop.stop_requested()) {
        std::optional<CapturedPacket> packet = std::move(ahead);
        ahead.reset();
        if (!packet)
            packet = receiver.receive(stop);
        if (!packet) {
            if (stop.stop_requested() || receiver.closed())
                break;
            continue;
        }
        ahead = receiver.try_receive();
        handle(std::move(*packet), ahead.has_value());
    }
    hand_on_queued(receiver, std::move(ahead));
    stamp_idle();
}

// What was queued when the stop came still reaches the store: at most one
// channel's worth (a sender that goes on cannot hold the stop) and for at most
// STOP_DRAIN_MS.
void Dispatcher::hand_on_queued(capture::PacketReceiver& receiver, std::optional<CapturedPacket> ahead)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_DRAIN_MS);
    std::size_t budget = receiver.capacity();
    if (!ahead)
        ahead = receiver.try_receive();
    while (ahead) {
        if (std::chrono::steady_clock::now() >= deadline) {
            KY_WARN("Capture stopped with packets still queued: those after {} ms of handing on were dropped", STOP_DRAIN_MS);
            return;
        }
        std::optional<CapturedPacket> next = budget > 0 ? receiver.try_receive() : std::nullopt;
        budget = budget > 0 ? budget - 1 : 0;
        handle(std::move(*ahead), next.has_value());
        ahead = std::move(next);
    }
}

void Dispatcher::handle(CapturedPacket packet, bool more_waiting)
{
    handle_one(std::move(packet), more_waiting);
    while (!m_replay_queue.empty()) {
        CapturedPacket next = std::move(m_replay_queue.front());
        m_replay_queue.pop_front();
        // Put back for handling at once, it measures the offset like any other packet.
        handle_one(std::move(next), more_waiting);
    }
    stamp_idle();
    if (m_state.after_packet)
        m_state.after_packet();
}

void Dispatcher::check_window(std::uint64_t now)
{
    std::uint64_t const interval = m_window_found ? WINDOW_CHECK_FOUND_MS : WINDOW_CHECK_MISSING_MS;
    if (m_last_window_check_ms && elapsed(now, *m_last_window_check_ms) < interval && now >= *m_last_window_check_ms)
        return;
    m_last_window_check_ms = now;
    stamp(PacketPhase::CheckingGame);
    auto title = m_state.find_window_title();
    stamp(PacketPhase::Handling);
    if (title) {
        if (m_window_reported != 1) {
            KY_INFO("AION2 window found: {}", *title);
            m_window_reported = 1;
        }
        m_window_found = true;
        return;
    }
    int const mirrored = capture::mirrored_capture() ? 1 : 0;
    if (m_window_reported != mirrored) {
        KY_INFO("No AION2 window found (looking for a title starting with \"AION2\", or a window owned by AION2.exe); packets are "
                "ignored until there is one");
        m_window_reported = mirrored;
    }
    if (mirrored == 1) {
        m_window_found = true;
    } else if (m_window_found) {
        reset_lock();
        m_window_found = false;
    }
}

void Dispatcher::reset_lock()
{
    m_state.port_detector->reset();
    m_state.ping_tracker->reset();
    m_connections.drop_all();
}

void Dispatcher::handle_one(CapturedPacket packet, bool more_waiting)
{
    ++m_counts.packets;
    stamp(PacketPhase::Handling);
    if (m_state.capture_suspended->load(std::memory_order_relaxed))
        return;
    if (packet.syn && m_connections.note_handshake(packet))
        return;

    std::uint64_t const now = ky::monotonic_ms();
    auto const now_unix = static_cast<std::int64_t>(ky::unix_time_ms());
    check_window(now);
    count_for_report(packet, now);
    if (!m_window_found)
        return;
    watch_lock_idle();
    if (!follow_lock_device(packet, now))
        return;

    if (std::optional<std::uint16_t> const locked = m_state.port_detector->locked_port()) {
        if (!through_locked_port(packet, *locked, now))
            return;
        decode(packet, Road::Locked, more_waiting, now_unix);
    } else if (worth_searching(packet)) {
        decode(packet, Road::Search, more_waiting, now_unix);
    }
}

void Dispatcher::count_for_report(CapturedPacket const& packet, std::uint64_t now)
{
    if (m_state.port_detector->locked_port()) {
        m_report_started_ms = now;
        return;
    }
    m_state.diagnostics->count_stream(packet);
    if (!m_window_found)
        ++m_ignored_packets;
    if (elapsed(now, m_report_started_ms) < REPORT_PERIOD_MS)
        return;
    if (auto report = m_state.diagnostics->report(m_window_found, m_ignored_packets))
        KY_INFO("{}", *report);
    m_state.diagnostics->clear();
    m_ignored_packets = 0;
    m_report_started_ms = now;
}

// A locked stream that produced nothing for too long lets go.
void Dispatcher::watch_lock_idle()
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    if (!detector.locked_port())
        return;
    std::uint64_t const parsed = detector.stream_seen_ms.load();
    std::uint64_t const idle = elapsed(detector.now_ms(), parsed);
    if (parsed > 0 && idle > LOCK_IDLE_MS) {
        KY_INFO("No packets parsed for {}ms, resetting lock", idle);
        reset_lock();
    }
}

// The device the lock reads from. A packet of another device goes on only when it
// makes the locked stream move there. False when the packet is dropped.
bool Dispatcher::follow_lock_device(CapturedPacket const& packet, std::uint64_t now)
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    std::optional<std::uint16_t> const locked = detector.locked_port();
    std::optional<std::string> const lock_device = detector.locked_device();
    if (!lock_device) {
        m_last_locked_device_ms = 0;
        m_device_counts.clear();
        return true;
    }
    if (m_last_locked_device_ms == 0)
        m_last_locked_device_ms = now;
    bool const from_server = locked && packet.src_port == *locked;
    if (packet.device && same_device(*lock_device, *packet.device)) {
        if (from_server)
            m_last_locked_device_ms = now;
        return true;
    }
    std::string const device = packet.device ? std::string(trim_ascii_blanks(*packet.device)) : std::string();
    auto const manual = detector.manual_device();
    bool const counts = from_server && !device.empty() && packet.payload.size() >= 3 && has_game_marker(packet.payload)
        && (!manual || same_device(*manual, device));
    if (!counts)
        return false;
    bool const is_new = !m_device_counts.contains(device);
    std::uint32_t const count = count_marker(m_device_counts[device], is_new, now, MARKER_RUN_GAP_MS);
    if (count < MARKERS_TO_LOCK || elapsed(now, m_last_locked_device_ms) < DEVICE_QUIET_MS)
        return false;
    detector.move_device(device);
    m_device_counts.clear();
    m_connections.drop_connections();
    m_last_locked_device_ms = now;
    return true;
}

// The locked port's packets go on; another stream's may move the lock. False when
// the packet goes no further.
bool Dispatcher::through_locked_port(CapturedPacket& packet, std::uint16_t port, std::uint64_t now)
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    if (packet.src_port == port && m_connections.admits(packet)) {
        detector.server_seen_ms.store(detector.now_ms());
        m_state.sniffer->clear();
    }
    if (packet.src_port != port && packet.dst_port != port) {
        if (!follow_server_move(packet, port, now))
            (void)follow_quiet_lock(packet, now); // either way the packet is held or dropped
        return false;
    }
    feed_ping(packet, port);
    // Client-to-server packets serve the ping tracker only.
    if (packet.src_port != port)
        return false;
    note_server_address(packet);
    return true;
}

// Only the announced server's own packets are followed, and only while the
// announcement is fresh.
bool Dispatcher::follow_server_move(CapturedPacket& packet, std::uint16_t port, std::uint64_t now)
{
    auto const announcement = announced_port::current();
    bool const from_announced = announcement.address && packet.src_ip && *announcement.address == *packet.src_ip;
    if (announcement.port == 0 || announcement.port != packet.src_port || !from_announced || elapsed(now, announcement.at_ms) > SERVER_MOVE_MS)
        return false;
    KY_INFO("Following the game to the server it announced: port {}", packet.src_port);
    announced_port::clear();
    m_left_port = port;
    follow_port(packet);
    return true;
}

// The locked stream has been quiet: the game may be back on the server it left,
// or on a stream the sniffer recognises.
bool Dispatcher::follow_quiet_lock(CapturedPacket& packet, std::uint64_t now)
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    std::uint64_t const server_seen = detector.server_seen_ms.load();
    if (detector.published_port.load() == 0 || server_seen == 0 || elapsed(detector.now_ms(), server_seen) < SERVER_QUIET_MS)
        return false;
    if (m_left_port != 0 && m_left_port == packet.src_port) {
        KY_INFO("Back to the server the game left: port {}", packet.src_port);
        m_left_port = 0;
        follow_port(packet);
        return true;
    }
    auto found = m_state.sniffer->sniff_stream(std::move(packet), now);
    if (!found)
        return false;
    detector.set_port(found->port);
    m_connections.drop_all();
    for (CapturedPacket& held : found->packets)
        m_replay_queue.push_back(std::move(held));
    return true;
}

// The lock moves to the packet's source port, and the packet is handled again at
// once on it.
void Dispatcher::follow_port(CapturedPacket& packet)
{
    m_state.port_detector->set_port(packet.src_port);
    m_connections.drop_all();
    m_state.sniffer->clear();
    m_replay_queue.push_front(std::move(packet));
}

// A new ping sample counts as traffic of the locked stream.
void Dispatcher::feed_ping(CapturedPacket const& packet, std::uint16_t port)
{
    auto const before = m_state.ping_tracker->latest();
    m_state.ping_tracker->observe(ping_packet(packet), port);
    if (m_state.ping_tracker->latest() != before)
        m_state.port_detector->stream_seen_ms.store(m_state.port_detector->now_ms());
}

void Dispatcher::note_server_address(CapturedPacket const& packet)
{
    if (packet.src_ip && packet.src_ip != m_last_server_address) {
        m_last_server_address = packet.src_ip;
        m_state.store->zones().set_server_address(*packet.src_ip);
    }
}

// While no port is locked only streams that carry game markers are decoded.
bool Dispatcher::worth_searching(CapturedPacket const& packet) const
{
    auto const manual = m_state.port_detector->manual_device();
    if (manual && !(packet.device && same_device(*manual, *packet.device)))
        return false;
    return packet.payload.size() >= 3 && !starts_like_tls_record(packet.payload) && has_game_marker(packet.payload);
}

void Dispatcher::decode(CapturedPacket& packet, Road road, bool more_waiting, std::int64_t now_unix)
{
    if (!m_connections.admits(packet))
        return;
    PortPair const key = port_pair(packet);
    auto [connection, created] = m_connections.connection_for(packet, road, m_counts.packets);
    if (created) {
        auto dispatcher
            = std::make_unique<capture::MessageDispatcher>(m_state.store, m_state.skill_names, m_state.kinds, m_state.dot_ids, m_state.npc_table);
        dispatcher->state().follow_server_move = announce_server_move;
        connection.processor = std::make_unique<capture::StreamProcessor>(std::move(dispatcher));
    }
    if (road == Road::Search) {
        capture::CombatPortDetector& detector = *m_state.port_detector;
        detector.record_candidate(packet.src_port, packet.device);
        m_connections.count_marker(key, detector.now_ms());
    }
    bool const parsed = feed(connection, packet, packet_time(packet, more_waiting, now_unix), now_unix);
    ++m_counts.decoded_packets;
    if (road == Road::Search)
        decide_lock(packet, key);
    if (parsed)
        m_state.port_detector->stream_seen_ms.store(m_state.port_detector->now_ms());
}

// The packet time: the capture time moved onto this machine's clock. The offset
// is measured again only when no backlog waits in the channel, so queued packets
// keep their times.
std::optional<std::int64_t> Dispatcher::packet_time(CapturedPacket const& packet, bool more_waiting, std::int64_t now_unix)
{
    if (packet.time_ms < PLAUSIBLE_FROM_MS || packet.time_ms >= PLAUSIBLE_UNTIL_MS)
        return std::nullopt;
    if (!m_capture_offset_ms || !more_waiting)
        m_capture_offset_ms = now_unix - packet.time_ms;
    return packet.time_ms + *m_capture_offset_ms;
}

// Puts the packet's bytes in order and feeds them to the connection's stream.
// True when the stream produced something.
bool Dispatcher::feed(ConnectionTable::Connection& connection, CapturedPacket& packet, std::optional<std::int64_t> packet_time, std::int64_t now_unix)
{
    // The one time every record of this packet is stamped with.
    std::int64_t const record_time = packet_time.value_or(now_unix);

    std::vector<capture::ReorderChunk> chunks;
    if (packet.seq != 0)
        chunks = connection.reorder.push(packet.seq, std::move(packet.payload), packet.time_ms);
    else
        chunks.push_back({ capture::ReorderChunk::Bytes { std::move(packet.payload) } });

    bool parsed = false;
    for (capture::ReorderChunk& chunk : chunks) {
        if (auto* gap = std::get_if<capture::ReorderChunk::Gap>(&chunk.item)) {
            KY_WARN("{} bytes from port {} never reached the capture (on {}): reading on from the next whole packet", gap->size,
                packet.src_port, packet.device ? *packet.device : std::string("?"));
            ++m_counts.gaps;
            connection.accumulator.restart_after_gap();
            continue;
        }
        // Each run of ordered bytes goes on as the packet itself, carrying the run.
        packet.payload = std::move(std::get<capture::ReorderChunk::Bytes>(chunk.item).bytes);
        stamp(PacketPhase::WritingPacketLog);
        m_state.packet_log->write_packet(packet);
        stamp(PacketPhase::Parsing);
        m_state.packet_ring->record(packet, packet_time);
        parsed = connection.accumulator.feed(packet.payload, *connection.processor, record_time) || parsed;
    }

    return parsed;
}

// Twelve marker packets of one connection in a row ask the detector to lock it.
void Dispatcher::decide_lock(CapturedPacket const& packet, PortPair key)
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    if (m_connections.marker_run(key) < MARKERS_TO_LOCK || detector.locked_port())
        return;
    detector.observe(packet.src_port, packet.dst_port, packet.device);
    if (detector.locked_port())
        m_connections.keep_only(key);
}

DispatcherThread::DispatcherThread(DispatcherState state, capture::PacketReceiver receiver)
    : m_thread([state = std::move(state), receiver = std::move(receiver)](std::stop_token stop) mutable noexcept {
        // The kernel keeps 15 characters of a thread's name.
        pthread_setname_np(pthread_self(), std::string("capture-dispatcher").substr(0, 15).c_str());
        Dispatcher dispatcher(std::move(state));
        dispatcher.run(receiver, stop);
    })
{
}

DispatcherThread::~DispatcherThread()
{
    stop();
}

void DispatcherThread::stop()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

}
