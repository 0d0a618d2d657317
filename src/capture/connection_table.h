#pragma once

#include "capture/pcap/captured_packet.h"
#include "capture/stream/packet_accumulator.h"
#include "capture/stream/stream_processor.h"
#include "capture/stream/tcp_order.h"

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>

// The dispatcher's bookkeeping of TCP connections: one reorder buffer, byte
// accumulator and stream processor per connection, the runs of game markers
// that decide a lock, the handshakes that tell where a stream starts, and the
// connections left out as TLS. Owned and called by the dispatcher's thread.
namespace ky::capture {

// A TCP connection: its lower and its higher port.
struct PortPair {
    std::uint16_t low { 0 };
    std::uint16_t high { 0 };
    auto operator<=>(PortPair const&) const = default;
};

PortPair port_pair(CapturedPacket const& packet);

class ConnectionTable {
public:
    static constexpr std::uint64_t MARKER_RUN_GAP_MS = 3'000;
    static constexpr std::size_t MAX_SEARCH_CONNECTIONS = 16;
    // While locked, every client port the locked server port talks to is a connection
    // of its own; the least recently fed goes once this many are held, so a stream
    // of packets to ever new client ports cannot pile up receive buffers.
    static constexpr std::size_t MAX_LOCKED_CONNECTIONS = 16;
    // Handshakes remembered so that a connection's first bytes can be recognised.
    static constexpr std::size_t MAX_HANDSHAKES = 64;

    struct Connection {
        std::unique_ptr<StreamProcessor> processor;
        PacketAccumulator accumulator;
        TcpReorderBuffer reorder;
        std::uint64_t last_fed { 0 }; // the packet count when it was last fed
    };

    // Whether a connection is opened while searching for the game's stream or on
    // the locked port: each road lets a different one go when the table is full.
    enum class Road {
        Search,
        Locked,
    };

    // A connection's opening handshake tells where its byte stream starts; the
    // packet is moved onto its first byte. True when the packet carries nothing else.
    bool note_handshake(CapturedPacket& packet);

    // False when the packet's connection carries TLS, judged by its first packet.
    bool admits(CapturedPacket const& packet);

    // The packet's connection, made when it is new (a full table lets one go first).
    // A new one has no processor yet: `created` tells the caller to give it one.
    struct Found {
        Connection& connection;
        bool created;
    };
    Found connection_for(CapturedPacket const& packet, Road road, std::uint64_t packet_count);

    // Counts one more marker packet of the connection; a new run starts after a
    // pause of more than MARKER_RUN_GAP_MS. Gives the run's length.
    std::uint32_t count_marker(PortPair key, std::uint64_t now);
    std::uint32_t marker_run(PortPair key) const;
    void clear_markers() { m_markers.clear(); }

    // Keeps only the locked connection, and forgets every marker run.
    void keep_only(PortPair key);
    // Forgets every connection and marker run.
    void drop_all();
    // Forgets every connection; marker runs stay.
    void drop_connections() { m_connections.clear(); }

    std::size_t size() const { return m_connections.size(); }

private:
    struct MarkerRun {
        std::uint32_t count { 0 };
        std::uint64_t last_ms { 0 };
    };
    // One direction of a connection, as its sender's port and its receiver's.
    struct Direction {
        std::uint16_t from { 0 };
        std::uint16_t to { 0 };
        auto operator<=>(Direction const&) const = default;
    };
    struct Handshake {
        Direction direction;
        // The sequence number of the direction's first byte: the handshake takes one.
        std::uint32_t first_seq { 0 };
    };

    bool starts_in_step(CapturedPacket const& packet) const;
    PortPair oldest_search() const;
    PortPair least_recently_fed() const;

    std::map<PortPair, Connection> m_connections;
    std::map<PortPair, MarkerRun> m_markers;
    std::set<PortPair> m_seen_pairs;
    std::set<PortPair> m_tls_pairs;
    // The latest handshakes, oldest first.
    std::deque<Handshake> m_handshakes;
};

}
