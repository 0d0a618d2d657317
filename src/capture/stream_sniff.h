#pragma once

#include "capture/capture_dispatcher.h"
#include "capture/connection_table.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// While the locked server has fallen silent, the traffic of other connections is
// held until one of them shows a run of game markers; that connection's packets
// then come back to be handled from their start. Owned and called by the
// dispatcher's thread.
namespace ky::capture {

// The packets held for one connection (both directions).
struct StreamSniff {
    std::vector<CapturedPacket> packets;
    // Their payload bytes, never above MAX_SNIFF_BYTES.
    std::uint64_t bytes { 0 };
    // Marker packets in the current run.
    std::uint32_t hits { 0 };
    std::uint64_t last_hit_ms { 0 };
};

using SniffMap = std::map<PortPair, StreamSniff>;

inline constexpr std::size_t MAX_SNIFF_PAIRS = 6;
inline constexpr std::uint64_t MAX_SNIFF_BYTES = 0x400000;
inline constexpr std::uint32_t SNIFF_HITS_TO_RELEASE = 12;
inline constexpr std::uint64_t SNIFF_HIT_GAP_MS = 3'000;

// Takes the packet into its connection's entry. TLS records, a seventh connection
// and a packet over the entry's 4 MiB are dropped. The twelfth marker packet of a
// run (each within 3 s of the one before) empties the map and gives that
// connection's packets, in arrival order, with the twelfth's source port.
std::optional<StreamSniffer::Found> sniff_stream(SniffMap& sniffs, CapturedPacket packet, std::uint64_t now_ms);

class HeldStreams final : public StreamSniffer {
public:
    std::optional<Found> sniff_stream(CapturedPacket packet, std::uint64_t now_ms) override;
    void clear() override { m_sniffs.clear(); }

    SniffMap const& sniffs() const { return m_sniffs; }

private:
    SniffMap m_sniffs;
};

}
