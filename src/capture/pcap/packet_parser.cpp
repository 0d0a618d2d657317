/*
 * Turns one captured frame into a TCP segment with its addresses, ports and payload.
 * parse_packet() first asks ipv4_offset() where the IPv4 header starts; that tries the place the
 * link type names and falls back to a guess from the bytes. From there the header lengths are read
 * in turn, each giving the start of the next part. Multi-byte fields are read in network byte
 * order, except the address family of the null link layer. No state is kept between frames.
 */
#include "capture/pcap/packet_parser.h"

#include "base/byte_reader.h"
#include "base/clock.h"

namespace ky::capture {

namespace {

constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETHERTYPE_VLAN = 0x8100;
constexpr std::uint16_t ETHERTYPE_QINQ = 0x88A8;
constexpr std::size_t ETHERNET_HEADER = 14;
constexpr std::size_t MINIMAL_IPV4_HEADER = 20;
constexpr std::size_t MINIMAL_TCP_HEADER = 20;
constexpr std::uint8_t PROTOCOL_TCP = 6;
// In the TCP header's flags byte (its byte 13).
constexpr std::uint8_t TCP_FLAG_SYN = 0x02;
constexpr std::uint32_t AF_INET_VALUE = 2;

// Reads at absolute offsets of one frame; every read is bounds-checked.
class Frame {
public:
    explicit Frame(std::span<const std::uint8_t> bytes)
        : m_reader(bytes)
    {
    }

    std::size_t size() const { return m_reader.size(); }

    std::optional<std::uint8_t> u8(std::size_t offset) const
    {
        auto value = m_reader.peek(offset);
        if (!value)
            return std::nullopt;
        return *value;
    }

    std::optional<std::uint16_t> u16_be(std::size_t offset) const
    {
        auto high = u8(offset);
        auto low = u8(offset + 1);
        if (!high || !low)
            return std::nullopt;
        return static_cast<std::uint16_t>((*high << 8) | *low);
    }

    std::optional<std::uint32_t> u32_be(std::size_t offset) const
    {
        auto high = u16_be(offset);
        auto low = u16_be(offset + 2);
        if (!high || !low)
            return std::nullopt;
        return (static_cast<std::uint32_t>(*high) << 16) | *low;
    }

    // Reverses the bytes of the big-endian reading: 02 00 00 00 reads as 0x02000000 and comes out
    // as 2.
    std::optional<std::uint32_t> u32_le(std::size_t offset) const
    {
        auto value = u32_be(offset);
        if (!value)
            return std::nullopt;
        std::uint32_t v = *value;
        return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    }

    // The high half of the first IPv4 byte is the version: 0x45 >> 4 is 4. A read past the end
    // counts as no match.
    bool has_ipv4_nibble(std::size_t offset) const
    {
        auto byte = u8(offset);
        return byte && (*byte >> 4) == 4;
    }

private:
    ByteReader m_reader;
};

// The guess for link layers we could not place: plain Ethernet, then a BSD null
// header, then raw IPv4. Frames shorter than an Ethernet header go straight to
// the raw-IP test.
std::optional<std::size_t> guess(Frame const& frame)
{
    if (frame.size() >= ETHERNET_HEADER) {
        if (frame.u16_be(12) == ETHERTYPE_IPV4)
            return ETHERNET_HEADER;
        // The bytes 2, 0, 0, 0 are the IPv4 address family in little-endian order, a four-byte
        // header. Any other frame starting with 2 can be refused at once, since its high nibble is
        // 0 and the raw test would fail too.
        if (frame.u8(0) == 2) {
            if (frame.u8(1) == 0 && frame.u8(2) == 0 && frame.u8(3) == 0)
                return 4;
            return std::nullopt;
        }
    }
    if (frame.has_ipv4_nibble(0))
        return 0;
    return std::nullopt;
}

std::optional<std::size_t> ethernet_offset(Frame const& frame)
{
    // Lets the type at bytes 12 and 13 be dereferenced below without a test of its own.
    if (frame.size() < ETHERNET_HEADER)
        return std::nullopt;
    auto ether_type = *frame.u16_be(12);
    std::size_t type_position = 12;
    if (ether_type == ETHERTYPE_VLAN || ether_type == ETHERTYPE_QINQ) {
        if (frame.size() < 18)
            return std::nullopt;
        // Each tag moves the type on by four bytes, and up to two are followed. One tag puts the
        // type at 16 and the IPv4 header at 18; two put them at 20 and 22. If the frame ends
        // before byte 22, the read at 20 gives nothing and the comparison below refuses it.
        auto inner = *frame.u16_be(16);
        type_position = (inner == ETHERTYPE_VLAN || inner == ETHERTYPE_QINQ) ? 20 : 16;
    }
    if (frame.u16_be(type_position) != ETHERTYPE_IPV4)
        return std::nullopt;
    return type_position + 2;
}

// The offset that the link type names; nothing means "guess". Every way a known
// link layer can fail ends in the guess, which is the same for all of them.
std::optional<std::size_t> link_offset(Frame const& frame, std::int32_t link_type)
{
    switch (link_type) {
    case LINK_NULL:
        if (frame.u32_le(0) == AF_INET_VALUE)
            return 4;
        return std::nullopt;
    case LINK_ETHERNET:
        return ethernet_offset(frame);
    case LINK_RAW_BSD:
    case LINK_RAW_OPENBSD:
    case LINK_RAW:
    case LINK_IPV4:
        // These link types have no header of their own, so the frame starts with IPv4.
        return 0;
    case LINK_LINUX_SLL:
        if (frame.u16_be(14) == ETHERTYPE_IPV4)
            return 16;
        return std::nullopt;
    case LINK_LINUX_SLL2:
        if (frame.u16_be(0) == ETHERTYPE_IPV4)
            return 20;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}

std::optional<std::size_t> ipv4_offset(std::span<const std::uint8_t> bytes, std::int32_t link_type)
{
    Frame frame(bytes);
    // The shortest header that can be recognised by its bytes has four of them.
    if (frame.size() < 4)
        return std::nullopt;
    // A named offset counts only when a version-4 byte stands there.
    if (auto offset = link_offset(frame, link_type); offset && frame.has_ipv4_nibble(*offset))
        return offset;
    return guess(frame);
}

std::optional<capture::CapturedPacket> parse_packet(std::span<const std::uint8_t> bytes, std::int32_t link_type, std::string_view device)
{
    auto ip_offset = ipv4_offset(bytes, link_type);
    if (!ip_offset)
        return std::nullopt;
    Frame frame(bytes);
    std::size_t g = *ip_offset;
    // The fixed header reaches to g + 19, which covers the length, protocol and address reads
    // below.
    if (frame.size() < g + MINIMAL_IPV4_HEADER)
        return std::nullopt;
    auto version_ihl = *frame.u8(g);
    if ((version_ihl >> 4) != 4 || frame.u8(g + 9) != PROTOCOL_TCP)
        return std::nullopt;
    // The low nibble counts four-byte words: 0x45 gives 5 words, or 20 bytes, and 0x46 gives 24
    // with options.
    std::size_t ip_header_length = 4u * (version_ihl & 0x0F);
    std::size_t tcp_start = g + ip_header_length;
    if (frame.size() < tcp_start + MINIMAL_TCP_HEADER)
        return std::nullopt;

    // The high nibble of this byte is the TCP header length in words: 0x80 gives 32 bytes, options
    // included.
    std::size_t tcp_header_length = 4u * (*frame.u8(tcp_start + 12) >> 4);
    std::size_t total_length = *frame.u16_be(g + 2);
    // Trailing link padding is cut off whenever the IPv4 total length is sane.
    std::size_t payload_end = frame.size();
    // A 60-byte Ethernet frame with a total length of 40 ends at 14 + 40 = 54, so its 6 padding
    // bytes are not taken for payload. A length that is zero or runs past the captured bytes is
    // ignored, and the payload then reaches to the end of the frame.
    if (g + total_length <= frame.size() && total_length >= ip_header_length + MINIMAL_TCP_HEADER)
        payload_end = g + total_length;
    std::size_t payload_start = tcp_start + tcp_header_length;
    bool const syn = (*frame.u8(tcp_start + 13) & TCP_FLAG_SYN) != 0;
    // A TCP header length that points past the end is refused here, before the range is copied. An
    // empty payload passes only with SYN set.
    if (payload_start > payload_end || (payload_start == payload_end && !syn))
        return std::nullopt;

    capture::CapturedPacket packet;
    packet.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(payload_start), bytes.begin() + static_cast<std::ptrdiff_t>(payload_end));
    packet.device = std::string(device);
    packet.time_ms = static_cast<std::int64_t>(ky::unix_time_ms());
    packet.src_port = *frame.u16_be(tcp_start);
    packet.dst_port = *frame.u16_be(tcp_start + 2);
    packet.seq = *frame.u32_be(tcp_start + 4);
    packet.ack = *frame.u32_be(tcp_start + 8);
    packet.src_ip = capture::Ipv4Address { *frame.u8(g + 12), *frame.u8(g + 13), *frame.u8(g + 14), *frame.u8(g + 15) };
    packet.dst_ip = capture::Ipv4Address { *frame.u8(g + 16), *frame.u8(g + 17), *frame.u8(g + 18), *frame.u8(g + 19) };
    packet.syn = syn;
    return packet;
}

}
