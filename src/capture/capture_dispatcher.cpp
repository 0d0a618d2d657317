#include "capture/capture_dispatcher.h"

#include "base/clock.h"
#include "capture/announced_port.h"
#include "capture/messages/message_dispatcher.h"
#include "capture/pcap/capture_devices.h"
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

using watchdog::PacketPhase;

void stamp(PacketPhase phase)
{
    watchdog::WatchdogStamps::the().packet_handling.open(static_cast<std::uint8_t>(phase));
}

void stamp_idle()
{
    watchdog::WatchdogStamps::the().packet_handling.close();
}

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint64_t elapsed(std::uint64_t now, std::uint64_t since)
{
    return now > since ? now - since : 0;
}

// A TLS record header: content type 0x14..0x17, major version 3.
bool starts_like_tls(std::span<const std::uint8_t> payload)
{
    return payload.size() >= 3 && payload[0] >= 0x14 && payload[0] <= 0x17 && payload[1] == 0x03 && payload[2] < 5;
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

PortPair port_pair(CapturedPacket const& packet)
{
    return { std::min(packet.src_port, packet.dst_port), std::max(packet.src_port, packet.dst_port) };
}

bool same_device(std::string_view a, std::string_view b)
{
    a = trim(a);
    b = trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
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
}

void Dispatcher::run(capture::PacketReceiver& receiver, std::stop_token stop)
{
    // A packet taken ahead tells whether another one is waiting (the capture
    // offset is measured again only when none is).
    std::optional<CapturedPacket> ahead;
    while (!stop.stop_requested()) {
        std::optional<CapturedPacket> packet = std::move(ahead);
        ahead.reset();
        if (!packet)
            packet = receiver.receive_for(std::chrono::milliseconds(100));
        if (!packet) {
            if (receiver.closed())
                break;
            continue;
        }
        ahead = receiver.try_receive();
        handle(std::move(*packet), ahead.has_value());
    }
    stamp_idle();
}

void Dispatcher::handle(CapturedPacket packet, bool more_waiting)
{
    handle_one(std::move(packet), more_waiting);
    while (!m_replay_queue.empty()) {
        CapturedPacket next = std::move(m_replay_queue.front());
        m_replay_queue.pop_front();
        handle_one(std::move(next), true);
    }
    stamp_idle();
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
    drop_connections();
    m_marker_counts.clear();
}

void Dispatcher::drop_connections()
{
    m_connections.clear();
}

void Dispatcher::handle_one(CapturedPacket packet, bool more_waiting)
{
    capture::CombatPortDetector& detector = *m_state.port_detector;
    ++m_counts.packets;
    stamp(PacketPhase::Handling);

    if (m_state.capture_suspended->load(std::memory_order_relaxed))
        return;

    std::uint64_t const now = ky::monotonic_ms();
    auto const now_unix = static_cast<std::int64_t>(ky::unix_time_ms());
    check_window(now);

    // Not-locked report.
    if (!m_report_started_ms)
        m_report_started_ms = now;
    if (!detector.locked_port()) {
        m_state.diagnostics->count_stream(packet);
        if (!m_window_found)
            ++m_ignored_packets;
        if (elapsed(now, *m_report_started_ms) >= REPORT_PERIOD_MS) {
            if (auto report = m_state.diagnostics->report(m_window_found, m_ignored_packets))
                KY_INFO("{}", *report);
            m_state.diagnostics->clear();
            m_ignored_packets = 0;
            m_report_started_ms = now;
        }
    } else {
        m_report_started_ms = now;
    }

    if (!m_window_found)
        return;

    // Lock watchdog: a locked stream that produced nothing for too long lets go.
    if (detector.locked_port()) {
        std::uint64_t const parsed = detector.stream_seen_ms.load();
        std::uint64_t const idle = elapsed(detector.now_ms(), parsed);
        if (parsed > 0 && idle > LOCK_IDLE_MS) {
            KY_INFO("No packets parsed for {}ms, resetting lock", idle);
            reset_lock();
        }
    }

    // Device of the lock.
    std::optional<std::uint16_t> const locked = detector.locked_port();
    std::optional<std::string> const lock_device = detector.locked_device();
    if (!lock_device) {
        m_last_locked_device_ms = 0;
        m_device_counts.clear();
    } else {
        if (m_last_locked_device_ms == 0)
            m_last_locked_device_ms = now;
        bool const from_server = locked && packet.src_port == *locked;
        if (packet.device && same_device(*lock_device, *packet.device)) {
            if (from_server)
                m_last_locked_device_ms = now;
        } else {
            std::string const device = packet.device ? std::string(trim(*packet.device)) : std::string();
            auto const manual = detector.manual_device();
            bool const counts = from_server && !device.empty() && packet.payload.size() >= 3 && has_game_marker(packet.payload)
                && (!manual || same_device(*manual, device));
            if (!counts)
                return;
            bool const is_new = !m_device_counts.contains(device);
            std::uint32_t const count = count_marker(m_device_counts[device], is_new, now, MARKER_RUN_GAP_MS);
            if (count < MARKERS_TO_LOCK || elapsed(now, m_last_locked_device_ms) < DEVICE_QUIET_MS)
                return;
            detector.move_device(device);
            m_device_counts.clear();
            drop_connections();
            m_last_locked_device_ms = now;
        }
    }

    bool sniffing = false;
    if (locked) {
        std::uint16_t const port = *locked;
        if (packet.src_port == port && exclude_tls_connection(packet)) {
            detector.server_seen_ms.store(detector.now_ms());
            m_state.sniffer->clear();
        }
        if (packet.src_port != port && packet.dst_port != port) {
            // Server move: only the announced server's own packets are followed.
            auto const announcement = announced_port::current();
            bool const from_announced = announcement.address && packet.src_ip && *announcement.address == *packet.src_ip;
            if (announcement.port != 0 && announcement.port == packet.src_port && from_announced
                && elapsed(now, announcement.at_ms) <= SERVER_MOVE_MS) {
                KY_INFO("Following the game to the server it announced: port {}", packet.src_port);
                announced_port::clear();
                m_left_port = port;
                detector.set_port(packet.src_port);
                drop_connections();
                m_marker_counts.clear();
                m_state.sniffer->clear();
                m_replay_queue.push_front(std::move(packet));
                return;
            }
            std::uint64_t const server_seen = detector.server_seen_ms.load();
            if (detector.published_port.load() != 0 && server_seen > 0 && elapsed(detector.now_ms(), server_seen) >= SERVER_QUIET_MS) {
                if (m_left_port != 0 && m_left_port == packet.src_port) {
                    KY_INFO("Back to the server the game left: port {}", packet.src_port);
                    m_left_port = 0;
                    detector.set_port(packet.src_port);
                    drop_connections();
                    m_marker_counts.clear();
                    m_state.sniffer->clear();
                    m_replay_queue.push_front(std::move(packet));
                    return;
                }
                if (auto found = m_state.sniffer->sniff_stream(std::move(packet), now)) {
                    detector.set_port(found->port);
                    drop_connections();
                    m_marker_counts.clear();
                    for (CapturedPacket& held : found->packets)
                        m_replay_queue.push_back(std::move(held));
                }
            }
            return;
        }

        // Ping: a new sample counts as traffic of the locked stream.
        auto const before = m_state.ping_tracker->latest();
        m_state.ping_tracker->observe(ping_packet(packet), port);
        if (m_state.ping_tracker->latest() != before)
            detector.stream_seen_ms.store(detector.now_ms());

        // Client-to-server packets serve the ping tracker only.
        if (packet.src_port != port)
            return;

        if (packet.src_ip && packet.src_ip != m_last_server_address) {
            m_last_server_address = packet.src_ip;
            m_state.store->set_server_address(*packet.src_ip);
        }
    } else {
        auto const manual = detector.manual_device();
        if (manual && !(packet.device && same_device(*manual, *packet.device)))
            return;
        if (packet.payload.size() < 3 || starts_like_tls(packet.payload) || !has_game_marker(packet.payload))
            return;
        sniffing = true;
    }

    decode(packet, sniffing, more_waiting, now, now_unix);
}

void Dispatcher::decode(CapturedPacket const& packet, bool sniffing, bool more_waiting, std::uint64_t now, std::int64_t now_unix)
{
    (void)now;
    capture::CombatPortDetector& detector = *m_state.port_detector;
    if (!exclude_tls_connection(packet))
        return;
    PortPair const key = port_pair(packet);

    if (sniffing && m_connections.size() >= MAX_SEARCH_CONNECTIONS && !m_connections.contains(key)) {
        PortPair const oldest = oldest_connection();
        m_connections.erase(oldest);
        m_marker_counts.erase(oldest);
    } else if (!sniffing && m_connections.size() >= MAX_LOCKED_CONNECTIONS && !m_connections.contains(key)) {
        m_connections.erase(least_recently_fed_connection());
    }
    auto [entry, created] = m_connections.try_emplace(key);
    ConnectionState& connection = entry->second;
    connection.last_fed = m_counts.packets;
    if (created) {
        connection.processor = std::make_unique<capture::StreamProcessor>(m_state.store,
            std::make_unique<capture::MessageDispatcher>(m_state.store, m_state.skill_names, m_state.kinds, m_state.dot_ids));
        // The first bytes seen of a connection may lie anywhere in its stream: a
        // capture that starts late would otherwise read a message's tail as a length
        // and swallow the frames behind it.
        connection.accumulator.set_needs_resync(true);
    }

    if (sniffing) {
        detector.record_candidate(packet.src_port, packet.device);
        bool const is_new = !m_marker_counts.contains(key);
        count_marker(m_marker_counts[key], is_new, detector.now_ms(), MARKER_RUN_GAP_MS);
    }

    // The packet time: the capture time moved onto this machine's clock. The offset
    // is measured again only when no backlog waits, so queued packets keep their times.
    std::optional<std::int64_t> packet_time;
    if (packet.time_ms >= PLAUSIBLE_FROM_MS && packet.time_ms < PLAUSIBLE_UNTIL_MS) {
        if (!m_capture_offset_ms || !more_waiting)
            m_capture_offset_ms = now_unix - packet.time_ms;
        packet_time = packet.time_ms + *m_capture_offset_ms;
    }
    // The one time every record of this packet is stamped with.
    std::int64_t const record_time = packet_time.value_or(now_unix);

    std::vector<capture::ReorderChunk> chunks;
    if (packet.seq != 0)
        chunks = connection.reorder.push(packet.seq, packet.payload, packet.time_ms);
    else
        chunks.push_back({ capture::ReorderChunk::Bytes { packet.payload } });

    bool parsed = false;
    for (capture::ReorderChunk& chunk : chunks) {
        if (auto* gap = std::get_if<capture::ReorderChunk::Gap>(&chunk.item)) {
            KY_WARN("{} bytes from port {} never reached the capture (on {}): reading on from the next whole packet", gap->size,
                packet.src_port, packet.device ? *packet.device : std::string("?"));
            ++m_counts.gaps;
            connection.accumulator.restart_after_gap();
            continue;
        }
        auto& run = std::get<capture::ReorderChunk::Bytes>(chunk.item);
        CapturedPacket record = packet;
        record.payload = std::move(run.bytes);
        stamp(PacketPhase::WritingPacketLog);
        m_state.packet_log->write_packet(record);
        stamp(PacketPhase::Parsing);
        m_state.packet_ring->record(record, packet_time);
        parsed = connection.accumulator.feed(record.payload, *connection.processor, record_time) || parsed;
    }

    ++m_counts.decoded_packets;

    if (sniffing && m_marker_counts[key].count >= MARKERS_TO_LOCK && !detector.locked_port()) {
        detector.observe(packet.src_port, packet.dst_port, packet.device);
        if (detector.locked_port()) {
            keep_connection(key);
            m_marker_counts.clear();
        }
    }
    if (parsed)
        detector.stream_seen_ms.store(detector.now_ms());
}

bool Dispatcher::exclude_tls_connection(CapturedPacket const& packet)
{
    PortPair const key = port_pair(packet);
    bool const first = m_seen_pairs.insert(key).second;
    auto const& p = packet.payload;
    if (first && p.size() > 4 && p[0] >= 0x14 && p[0] <= 0x17 && p[1] == 0x03 && p[2] <= 0x04) {
        unsigned const length = (p[3] << 8) | p[4];
        if (length >= 1 && length <= 0x4100) {
            KY_INFO("Connection {} -> {} carries TLS: not the game, left out", packet.src_port, packet.dst_port);
            m_tls_pairs.insert(key);
        }
    }
    return !m_tls_pairs.contains(key);
}

void Dispatcher::keep_connection(PortPair key)
{
    std::erase_if(m_connections, [&](auto const& entry) { return entry.first != key; });
}

PortPair Dispatcher::oldest_connection() const
{
    std::optional<PortPair> oldest;
    std::uint64_t oldest_ms = 0;
    for (auto const& [key, connection] : m_connections) {
        auto found = m_marker_counts.find(key);
        std::uint64_t const last = found == m_marker_counts.end() ? 0 : found->second.last_ms;
        if (!oldest || last < oldest_ms) {
            oldest = key;
            oldest_ms = last;
        }
    }
    return oldest.value_or(PortPair {});
}

PortPair Dispatcher::least_recently_fed_connection() const
{
    auto oldest = std::min_element(m_connections.begin(), m_connections.end(),
        [](auto const& a, auto const& b) { return a.second.last_fed < b.second.last_fed; });
    return oldest == m_connections.end() ? PortPair {} : oldest->first;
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
