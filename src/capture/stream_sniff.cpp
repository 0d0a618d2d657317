/*
 * Collects packets by port pair until enough marker hits have come in a run, then gives out that
 * pair's packets with the source port of the last one and forgets all pairs. Packets that look
 * like TLS or would pass a limit are neither kept nor counted.
 */
#include "capture/stream_sniff.h"

#include "capture/stream/tls_record.h"

namespace ky::capture {

std::optional<StreamSniffer::Found> sniff_stream(SniffMap& sniffs, CapturedPacket packet, std::uint64_t now_ms)
{
    if (starts_like_tls_record(packet.payload))
        return std::nullopt;
    PortPair const pair = port_pair(packet);
    auto entry = sniffs.find(pair);
    if (entry == sniffs.end()) {
        if (sniffs.size() >= MAX_SNIFF_PAIRS)
            return std::nullopt;
        entry = sniffs.emplace(pair, StreamSniff {}).first;
    }
    StreamSniff& sniff = entry->second;
    // sniff.bytes grows only after this test, by no more than the room left, so the subtraction
    // does not wrap.
    if (packet.payload.size() > MAX_SNIFF_BYTES - sniff.bytes)
        return std::nullopt;
    bool const marker = has_game_marker(packet.payload);
    if (marker) {
        // A clock that stepped back counts as no pause.
        bool const in_run = now_ms <= sniff.last_hit_ms || now_ms - sniff.last_hit_ms <= SNIFF_HIT_GAP_MS;
        sniff.hits = in_run ? sniff.hits + 1 : 1;
        sniff.last_hit_ms = now_ms;
    }
    std::uint16_t const source = packet.src_port;
    sniff.bytes += packet.payload.size();
    sniff.packets.push_back(std::move(packet));
    if (!marker || sniff.hits < SNIFF_HITS_TO_RELEASE)
        return std::nullopt;
    StreamSniffer::Found found { source, std::move(sniff.packets) };
    // Destroys the entry that sniff refers to, so its packets are moved out first.
    sniffs.clear();
    return found;
}

std::optional<StreamSniffer::Found> HeldStreams::sniff_stream(CapturedPacket packet, std::uint64_t now_ms)
{
    return capture::sniff_stream(m_sniffs, std::move(packet), now_ms);
}

}
