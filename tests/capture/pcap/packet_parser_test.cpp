#include "capture/pcap/packet_parser.h"

#include "support/pcap_writer.h"

#include <gtest/gtest.h>

namespace ky::capture {
namespace {

using Bytes = std::vector<std::uint8_t>;

test::TcpSegment segment_with(Bytes payload)
{
    test::TcpSegment segment;
    segment.src_ip = { 192, 168, 1, 20 };
    segment.dst_ip = { 10, 1, 2, 3 };
    segment.src_port = 50123;
    segment.dst_port = 7777;
    segment.seq = 0x01020304;
    segment.ack = 0xA0B0C0D0;
    segment.payload = std::move(payload);
    return segment;
}

Bytes concat(Bytes head, Bytes const& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes const PAYLOAD = { 0x10, 0x20, 0x30 };
Bytes const IP = test::ipv4_tcp_packet(segment_with(PAYLOAD));

TEST(PacketParser, finds_ipv4_behind_every_link_layer)
{
    Bytes sll(16, 0);
    sll[14] = 0x08;
    sll[15] = 0x00;
    Bytes sll2(20, 0);
    sll2[0] = 0x08;
    struct Case {
        char const* name;
        Bytes frame;
        std::int32_t link_type;
        std::size_t offset;
    } const cases[] = {
        { "ethernet", test::ethernet_frame(IP), LINK_ETHERNET, 14 },
        { "one 802.1Q tag", test::ethernet_frame(IP, 0x0800, { 0x8100 }), LINK_ETHERNET, 18 },
        { "802.1ad then 802.1Q", test::ethernet_frame(IP, 0x0800, { 0x88A8, 0x8100 }), LINK_ETHERNET, 22 },
        { "null loopback", concat({ 2, 0, 0, 0 }, IP), LINK_NULL, 4 },
        { "raw 12", IP, LINK_RAW_BSD, 0 },
        { "raw 14", IP, LINK_RAW_OPENBSD, 0 },
        { "raw 101", IP, LINK_RAW, 0 },
        { "ipv4 228", IP, LINK_IPV4, 0 },
        { "linux cooked", concat(sll, IP), LINK_LINUX_SLL, 16 },
        { "linux cooked v2", concat(sll2, IP), LINK_LINUX_SLL2, 20 },
        { "unknown type guessed as ethernet", test::ethernet_frame(IP), 147, 14 },
        { "unknown type guessed as null header", concat({ 2, 0, 0, 0 }, IP), 147, 4 },
        { "unknown type guessed as raw ip", IP, 147, 0 },
        { "ethernet type that is not IPv4 with raw IP after", IP, LINK_ETHERNET, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto offset = ipv4_offset(c.frame, c.link_type);
        ASSERT_TRUE(offset);
        EXPECT_EQ(*offset, c.offset);
        auto packet = parse_packet(c.frame, c.link_type, "eth0");
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->payload, PAYLOAD);
    }
}

TEST(PacketParser, fills_every_field_in_host_order)
{
    auto packet = parse_packet(test::ethernet_tcp_frame(segment_with(PAYLOAD)), LINK_ETHERNET, "Wired (eth0)");
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->device, "Wired (eth0)");
    EXPECT_EQ(packet->src_port, 50123);
    EXPECT_EQ(packet->dst_port, 7777);
    EXPECT_EQ(packet->seq, 0x01020304u);
    EXPECT_EQ(packet->ack, 0xA0B0C0D0u);
    EXPECT_EQ(packet->src_ip, (capture::Ipv4Address { 192, 168, 1, 20 }));
    EXPECT_EQ(packet->dst_ip, (capture::Ipv4Address { 10, 1, 2, 3 }));
    EXPECT_GT(packet->time_ms, 0);
}

TEST(PacketParser, loopback_capture_keeps_localhost_addresses)
{
    auto segment = segment_with(PAYLOAD);
    segment.src_ip = { 127, 0, 0, 1 };
    segment.dst_ip = { 127, 0, 0, 1 };
    auto packet = parse_packet(concat({ 2, 0, 0, 0 }, test::ipv4_tcp_packet(segment)), LINK_NULL, "lo (loopback)");
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->src_ip, (capture::Ipv4Address { 127, 0, 0, 1 }));
    EXPECT_EQ(packet->dst_ip, (capture::Ipv4Address { 127, 0, 0, 1 }));
}

TEST(PacketParser, payload_ends_at_the_ipv4_total_length_when_it_is_sane)
{
    auto one_byte = test::ethernet_tcp_frame(segment_with({ 0x42 }));
    ASSERT_EQ(one_byte.size(), 55u);
    auto padded = one_byte;
    padded.resize(60, 0xEE); // the Ethernet minimum, padded by the sender

    auto too_small = padded;
    too_small[14 + 2] = 0;
    too_small[14 + 3] = 39; // smaller than the two headers
    auto too_large = padded;
    too_large[14 + 2] = 0x05;
    too_large[14 + 3] = 0xDC; // 1500, past the captured bytes

    struct Case {
        char const* name;
        Bytes frame;
        Bytes payload;
    } const cases[] = {
        { "padding cut off", padded, { 0x42 } },
        { "total length below the headers runs to the end", too_small, { 0x42, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE } },
        { "total length past the frame runs to the end", too_large, { 0x42, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto packet = parse_packet(c.frame, LINK_ETHERNET, "eth0");
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->payload, c.payload);
    }
}

TEST(PacketParser, drops_what_is_not_a_tcp_segment_with_payload)
{
    auto bare_ack = test::ethernet_tcp_frame(segment_with({}));
    auto udp = test::ethernet_tcp_frame(segment_with(PAYLOAD));
    udp[14 + 9] = 17;
    auto far_data_offset = test::ethernet_tcp_frame(segment_with(PAYLOAD));
    far_data_offset[14 + 20 + 12] = 0xF0; // 60-byte TCP header, past the frame
    auto ipv6 = test::ethernet_frame(Bytes(60, 0x60), 0x86DD);
    auto cut_ip = test::ethernet_tcp_frame(segment_with(PAYLOAD));
    cut_ip.resize(14 + 19);
    auto cut_tcp = test::ethernet_tcp_frame(segment_with(PAYLOAD));
    cut_tcp.resize(14 + 20 + 19);
    auto bad_null = concat({ 2, 1, 0, 0 }, IP);

    struct Case {
        char const* name;
        Bytes frame;
        std::int32_t link_type;
    } const cases[] = {
        { "empty", {}, LINK_ETHERNET },
        { "three bytes", { 0x45, 0, 0 }, LINK_RAW },
        { "bare acknowledgement", bare_ack, LINK_ETHERNET },
        { "udp", udp, LINK_ETHERNET },
        { "data offset past the frame", far_data_offset, LINK_ETHERNET },
        { "ipv6 on ethernet", ipv6, LINK_ETHERNET },
        { "ipv4 header cut", cut_ip, LINK_ETHERNET },
        { "tcp header cut", cut_tcp, LINK_ETHERNET },
        { "guessed null header with non-zero bytes", bad_null, 147 },
        { "cooked capture shorter than its header", Bytes(15, 0x45), LINK_LINUX_SLL },
        { "garbage", Bytes(64, 0xFF), LINK_ETHERNET },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_packet(c.frame, c.link_type, "eth0"));
    }
}

TEST(PacketParser, jumbo_frame_keeps_its_whole_payload)
{
    Bytes payload(9000);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i);
    auto packet = parse_packet(test::ethernet_tcp_frame(segment_with(payload)), LINK_ETHERNET, "eth0");
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload, payload);
}

TEST(PacketParser, ip_header_options_are_skipped_by_the_header_length)
{
    auto ip = IP;
    // Grow the IPv4 header by four option bytes (NOP NOP NOP EOL).
    ip.insert(ip.begin() + 20, { 1, 1, 1, 0 });
    ip[0] = 0x46;
    ip[2] = 0;
    ip[3] = static_cast<std::uint8_t>(ip.size());
    auto packet = parse_packet(ip, LINK_RAW, "tun0");
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload, PAYLOAD);
    EXPECT_EQ(packet->dst_port, 7777);
}
TEST(PacketParser, an_opening_handshake_is_kept_with_or_without_payload)
{
    struct Case {
        char const* name;
        std::uint8_t flags;
        Bytes payload;
        bool kept;
        bool syn;
    } const cases[] = {
        { "syn", test::TCP_SYN, {}, true, true },
        { "syn and ack", test::TCP_SYN | test::TCP_ACK, {}, true, true },
        { "syn with payload", test::TCP_SYN, PAYLOAD, true, true },
        { "bare acknowledgement", test::TCP_ACK, {}, false, false },
        { "fin without payload", test::TCP_FIN | test::TCP_ACK, {}, false, false },
        { "payload without syn", test::TCP_ACK, PAYLOAD, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto segment = segment_with(c.payload);
        segment.flags = c.flags;
        auto packet = parse_packet(test::ethernet_tcp_frame(segment), LINK_ETHERNET, "eth0");
        ASSERT_EQ(packet.has_value(), c.kept);
        if (!packet)
            continue;
        EXPECT_EQ(packet->syn, c.syn);
        EXPECT_EQ(packet->payload, c.payload);
        EXPECT_EQ(packet->seq, 0x01020304u);
    }
}

}
}
