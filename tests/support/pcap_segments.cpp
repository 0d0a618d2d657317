/*
 * Reads an Ethernet capture back into the TCP segments that carry data. The reading loop hands the
 * captured bytes of each packet to the parser, which walks the Ethernet, IPv4 and TCP headers and
 * gives nothing for a packet it cannot follow. The loop then drops empty payloads and adds the
 * capture time, which the parser does not know.
 */
#include "pcap_segments.h"

#include "base/byte_reader.h"

#include <optional>
#include <pcap/pcap.h>

namespace ky::test {

namespace {

std::optional<ReadSegment> parse_packet(std::span<const std::uint8_t> packet)
{
    ByteReader reader(packet);
    if (!reader.skip(12) || reader.u16_be().value_or(0) != 0x0800)
        return std::nullopt;
    auto version = reader.peek();
    if (!version || (*version >> 4) != 4)
        return std::nullopt;
    // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes, the least that is accepted.
    std::size_t ip_header = (*version & 0x0f) * 4u;
    auto ip = reader.sub(ip_header);
    if (!ip || ip_header < 20)
        return std::nullopt;
    (void)ip->skip(2);
    auto total = ip->u16_be();
    (void)ip->skip(5);
    auto protocol = ip->u8();
    if (!total || !protocol || *protocol != 6 || *total < ip_header)
        return std::nullopt;
    // Sized by the IP total length, not the captured length, so Ethernet padding after a short
    // packet stays out of the payload.
    auto tcp_and_payload = reader.sub(*total - ip_header);
    if (!tcp_and_payload)
        return std::nullopt;
    ByteReader& tcp = *tcp_and_payload;
    ReadSegment segment;
    segment.source_port = tcp.u16_be().value_or(0);
    segment.destination_port = tcp.u16_be().value_or(0);
    segment.seq = tcp.u32_be().value_or(0);
    (void)tcp.skip(4);
    auto offset = tcp.u8();
    if (!offset)
        return std::nullopt;
    std::size_t tcp_header = (*offset >> 4) * 4u;
    // Thirteen header bytes are read by now (2 + 2 + 4 + 4 + 1), so a 20-byte header has 7 left
    // before the payload.
    if (tcp_header < 20 || !tcp.skip(tcp_header - 13))
        return std::nullopt;
    auto payload = tcp.rest();
    segment.payload.assign(payload.begin(), payload.end());
    return segment;
}

}

std::vector<ReadSegment> read_tcp_segments(const std::filesystem::path& path, std::string* error)
{
    std::vector<ReadSegment> segments;
    char error_buffer[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(path.c_str(), error_buffer);
    if (!handle) {
        if (error)
            *error = error_buffer;
        return segments;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(handle, &header, &data) == 1) {
        auto segment = parse_packet(std::span(data, header->caplen));
        if (!segment || segment->payload.empty())
            continue;
        // Whole milliseconds, rounded down: 1 s and 234567 us give 1234.
        segment->time_ms = static_cast<std::int64_t>(header->ts.tv_sec) * 1000 + header->ts.tv_usec / 1000;
        segments.push_back(std::move(*segment));
    }
    pcap_close(handle);
    return segments;
}

}
