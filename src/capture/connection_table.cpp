/*
 * Keeps the state of captured TCP connections under an unordered port pair, so that both
 * directions share one entry. A handshake drops what the pair held and records where that
 * direction's bytes begin. Admission judges a pair by its first packet and remembers a TLS
 * verdict. The lookup then finds or makes the connection, letting one go first when the table is
 * full for its road. Marker runs live in a map of their own, and their times choose which
 * connection a full search gives up.
 */
#include "capture/connection_table.h"

#include "capture/stream/tls_record.h"
#include "logging/log.h"

#include <algorithm>
#include <optional>

namespace ky::capture {

PortPair port_pair(CapturedPacket const& packet)
{
    // Packets 50000 -> 6000 and 6000 -> 50000 both give {6000, 50000}.
    return { std::min(packet.src_port, packet.dst_port), std::max(packet.src_port, packet.dst_port) };
}

bool ConnectionTable::note_handshake(CapturedPacket& packet)
{
    Direction const direction { packet.src_port, packet.dst_port };
    // Unsigned arithmetic wraps as TCP sequence numbers do: after 0xFFFFFFFF the first byte is
    // number 0.
    std::uint32_t const first_seq = packet.seq + 1;
    auto known = std::find_if(m_handshakes.begin(), m_handshakes.end(), [&](Handshake const& h) { return h.direction == direction; });
    // A repeat of the same handshake has an equal first_seq and skips this block, so bytes already
    // buffered survive it.
    if (known == m_handshakes.end() || known->first_seq != first_seq) {
        // The ports opened a connection again: what is held of the old one belongs to another stream.
        if (known != m_handshakes.end())
            m_handshakes.erase(known);
        m_connections.erase(port_pair(packet));
        if (m_handshakes.size() >= MAX_HANDSHAKES)
            m_handshakes.pop_front();
        m_handshakes.push_back({ direction, first_seq });
    }
    packet.seq = first_seq;
    packet.syn = false;
    return packet.payload.empty();
}

bool ConnectionTable::admits(CapturedPacket const& packet)
{
    PortPair const key = port_pair(packet);
    bool const first = m_seen_pairs.insert(key).second;
    auto const& p = packet.payload;
    // Unlike a record between frames, a connection's opening record may name version 03 00.
    if (first && p.size() > 4 && starts_like_tls_record(p)) {
        // The record's length is big-endian in bytes 3 and 4: 02 00 gives 512. The size test above
        // makes both bytes readable.
        unsigned const length = (p[3] << 8) | p[4];
        if (length >= 1 && length <= 0x4100) {
            KY_INFO("Connection {} -> {} carries TLS: not the game, left out", packet.src_port, packet.dst_port);
            m_tls_pairs.insert(key);
        }
    }
    return !m_tls_pairs.contains(key);
}

ConnectionTable::Found ConnectionTable::connection_for(CapturedPacket const& packet, Road road, std::uint64_t packet_count)
{
    PortPair const key = port_pair(packet);
    // Room is made only for a pair not yet held, and before the insertion, so the new entry cannot
    // be the one let go.
    if (!m_connections.contains(key)) {
        if (road == Road::Search && m_connections.size() >= MAX_SEARCH_CONNECTIONS) {
            PortPair const oldest = oldest_search();
            m_connections.erase(oldest);
            m_markers.erase(oldest);
        } else if (road == Road::Locked && m_connections.size() >= MAX_LOCKED_CONNECTIONS) {
            m_connections.erase(least_recently_fed());
        }
    }
    auto [entry, created] = m_connections.try_emplace(key);
    Connection& connection = entry->second;
    connection.last_fed = packet_count;
    if (created) {
        // Bytes first seen mid-stream may lie anywhere in a message: read as a
        // length, a message's tail would swallow the frames behind it.
        connection.accumulator.set_needs_resync(!starts_in_step(packet));
    }
    return { connection, created };
}

std::uint32_t ConnectionTable::count_marker(PortPair key, std::uint64_t now)
{
    auto [entry, is_new] = m_markers.try_emplace(key);
    MarkerRun& run = entry->second;
    // Markers at 1000, 3500 and 7000 ms give 1, 2 and 1 again, since the last pause is 3500 ms. A
    // clock that steps back counts as no pause.
    if (is_new || (now > run.last_ms ? now - run.last_ms : 0) > MARKER_RUN_GAP_MS)
        run.count = 1;
    else
        run.count += 1;
    run.last_ms = now;
    return run.count;
}

std::uint32_t ConnectionTable::marker_run(PortPair key) const
{
    auto found = m_markers.find(key);
    return found == m_markers.end() ? 0 : found->second.count;
}

void ConnectionTable::keep_only(PortPair key)
{
    // If the key is not held, the table ends up empty.
    std::erase_if(m_connections, [&](auto const& entry) { return entry.first != key; });
    m_markers.clear();
}

void ConnectionTable::drop_all()
{
    m_connections.clear();
    m_markers.clear();
}

// The packet holds its direction's first byte, as the handshake told.
bool ConnectionTable::starts_in_step(CapturedPacket const& packet) const
{
    Direction const direction { packet.src_port, packet.dst_port };
    return std::any_of(m_handshakes.begin(), m_handshakes.end(),
        [&](Handshake const& h) { return h.direction == direction && h.first_seq == packet.seq; });
}

// The search connection whose marker run was fed longest ago.
PortPair ConnectionTable::oldest_search() const
{
    std::optional<PortPair> oldest;
    std::uint64_t oldest_ms = 0;
    for (auto const& [key, connection] : m_connections) {
        auto found = m_markers.find(key);
        // A connection without any marker counts as time 0 and so goes before those with a run; on
        // a tie the lowest pair goes.
        std::uint64_t const last = found == m_markers.end() ? 0 : found->second.last_ms;
        if (!oldest || last < oldest_ms) {
            oldest = key;
            oldest_ms = last;
        }
    }
    return oldest.value_or(PortPair {});
}

PortPair ConnectionTable::least_recently_fed() const
{
    // Compares packet counts, not times.
    auto oldest = std::min_element(m_connections.begin(), m_connections.end(),
        [](auto const& a, auto const& b) { return a.second.last_fed < b.second.last_fed; });
    return oldest == m_connections.end() ? PortPair {} : oldest->first;
}

}
