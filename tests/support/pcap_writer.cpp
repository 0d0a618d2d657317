/*
 * Builds TCP packets byte by byte, wraps them in Ethernet frames and stores frames in a pcap file.
 * A segment becomes an IPv4 packet with both checksums filled in, the frame builder puts
 * addresses, tags and the type in front, and the writer stamps the result with a time. The writer
 * owns two libpcap handles: a dead capture that fixes the link type, and the dump file opened from
 * it. When either cannot be opened, the test gets a failed expectation and later writes do
 * nothing.
 */
#include "support/pcap_writer.h"

#include <pcap/pcap.h>

#include <gtest/gtest.h>

namespace ky::test {

namespace {

// Network byte order, high byte first: 0x1234 is stored as 12 34. Both bytes must already exist in
// `out`, as nothing here grows it.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    put16(out, at, static_cast<std::uint16_t>(value >> 16));
    put16(out, at + 2, static_cast<std::uint16_t>(value));
}

// The Internet checksum: ones' complement of the ones' complement sum of 16-bit words.
std::uint16_t checksum(std::vector<std::uint8_t> const& bytes, std::size_t begin, std::size_t end, std::uint32_t sum = 0)
{
    // An odd last byte counts as the high half of a word padded with zero: a lone 0x41 adds
    // 0x4100.
    for (std::size_t i = begin; i < end; i += 2) {
        std::uint16_t word = static_cast<std::uint16_t>(bytes[i] << 8);
        if (i + 1 < end)
            word |= bytes[i + 1];
        sum += word;
    }
    // Carries go back into the low 16 bits until none is left. One pass may not be enough: 0x1FFFF
    // becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}

std::vector<std::uint8_t> ipv4_tcp_packet(TcpSegment const& segment)
{
    std::size_t total = 40 + segment.payload.size();
    std::vector<std::uint8_t> out(total, 0);
    out[0] = 0x45;
    put16(out, 2, static_cast<std::uint16_t>(total));
    put16(out, 4, 0x1234); // identification
    out[6] = 0x40; // don't fragment
    out[8] = 64; // TTL
    out[9] = 6; // TCP
    for (int i = 0; i < 4; ++i) {
        out[12 + i] = segment.src_ip[i];
        out[16 + i] = segment.dst_ip[i];
    }
    // The sum must run after the other header fields are set and while bytes 10 and 11 are still
    // zero.
    put16(out, 10, checksum(out, 0, 20));

    put16(out, 20, segment.src_port);
    put16(out, 22, segment.dst_port);
    put32(out, 24, segment.seq);
    put32(out, 28, segment.ack);
    out[32] = 0x50; // data offset 5 words
    out[33] = segment.flags;
    put16(out, 34, 0xFFFF); // window
    std::copy(segment.payload.begin(), segment.payload.end(), out.begin() + 40);

    // The TCP checksum covers a pseudo header of addresses, protocol and TCP length.
    std::uint32_t pseudo = 0;
    for (int i = 0; i < 4; i += 2) {
        pseudo += static_cast<std::uint32_t>(segment.src_ip[i] << 8 | segment.src_ip[i + 1]);
        pseudo += static_cast<std::uint32_t>(segment.dst_ip[i] << 8 | segment.dst_ip[i + 1]);
    }
    pseudo += 6;
    pseudo += static_cast<std::uint32_t>(total - 20);
    // Runs once the payload is in place and while the checksum field at 36 is still zero; `pseudo`
    // seeds the sum.
    put16(out, 36, checksum(out, 20, total, pseudo));
    return out;
}

std::vector<std::uint8_t> ethernet_frame(std::vector<std::uint8_t> const& inner, std::uint16_t ether_type, std::vector<std::uint16_t> const& tag_types)
{
    std::vector<std::uint8_t> out = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x02, // destination
        0x02, 0x00, 0x00, 0x00, 0x00, 0x01, // source
    };
    // Each tag takes four bytes, so with one tag `ether_type` moves from offset 12 to 16.
    for (auto tag : tag_types) {
        out.push_back(static_cast<std::uint8_t>(tag >> 8));
        out.push_back(static_cast<std::uint8_t>(tag));
        out.push_back(0x00); // priority and VLAN id 5
        out.push_back(0x05);
    }
    out.push_back(static_cast<std::uint8_t>(ether_type >> 8));
    out.push_back(static_cast<std::uint8_t>(ether_type));
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

std::vector<std::uint8_t> ethernet_tcp_frame(TcpSegment const& segment) { return ethernet_frame(ipv4_tcp_packet(segment)); }

PcapWriter::PcapWriter(std::filesystem::path const& path, int link_type)
{
    m_dead = pcap_open_dead_with_tstamp_precision(link_type, 65535, PCAP_TSTAMP_PRECISION_MICRO);
    EXPECT_NE(m_dead, nullptr);
    if (m_dead) {
        m_dumper = pcap_dump_open(m_dead, path.c_str());
        if (!m_dumper)
            m_error = pcap_geterr(m_dead);
        EXPECT_NE(m_dumper, nullptr) << m_error;
    } else {
        m_error = "pcap_open_dead failed";
    }
}

PcapWriter::~PcapWriter() { close(); }

void PcapWriter::write(std::vector<std::uint8_t> const& frame, std::int64_t time_us)
{
    if (!m_dumper)
        return;
    pcap_pkthdr header {};
    // 1'234'567 becomes 1 s and 234'567 us.
    header.ts.tv_sec = time_us / 1'000'000;
    header.ts.tv_usec = time_us % 1'000'000;
    header.caplen = static_cast<bpf_u_int32>(frame.size());
    header.len = static_cast<bpf_u_int32>(frame.size());
    pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, frame.data());
}

void PcapWriter::close()
{
    // The dump file goes first, since it was opened from m_dead. The cleared pointers let the
    // destructor run after an explicit close().
    if (m_dumper)
        pcap_dump_close(m_dumper);
    m_dumper = nullptr;
    if (m_dead)
        pcap_close(m_dead);
    m_dead = nullptr;
}

}
