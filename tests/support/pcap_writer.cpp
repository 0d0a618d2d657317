#include "pcap_writer.h"

#include <pcap/pcap.h>
#include <vector>

namespace ky::test {

namespace {

void put_u16_be(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put_u16_be(out, static_cast<std::uint16_t>(value >> 16));
    put_u16_be(out, static_cast<std::uint16_t>(value));
}

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2)
        sum += static_cast<std::uint32_t>(bytes.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}

PcapWriter::PcapWriter(const std::filesystem::path& path)
{
    m_pcap = pcap_open_dead(DLT_EN10MB, 65535);
    if (!m_pcap) {
        m_error = "pcap_open_dead failed";
        return;
    }
    m_dumper = pcap_dump_open(m_pcap, path.c_str());
    if (!m_dumper)
        m_error = pcap_geterr(m_pcap);
}

PcapWriter::~PcapWriter() { close(); }

void PcapWriter::close()
{
    if (m_dumper) {
        pcap_dump_close(m_dumper);
        m_dumper = nullptr;
    }
    if (m_pcap) {
        pcap_close(m_pcap);
        m_pcap = nullptr;
    }
}

void PcapWriter::write_tcp(const TcpSegment& segment)
{
    if (!m_dumper)
        return;
    std::vector<std::uint8_t> packet;
    // Ethernet: two locally administered addresses, IPv4.
    for (std::uint8_t byte : { 0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01 })
        packet.push_back(byte);
    put_u16_be(packet, 0x0800);

    std::size_t ip_start = packet.size();
    put_u16_be(packet, 0x4500); // version 4, 20-byte header
    put_u16_be(packet, static_cast<std::uint16_t>(20 + 20 + segment.payload.size()));
    put_u16_be(packet, 0); // identification
    put_u16_be(packet, 0x4000); // don't fragment
    packet.push_back(64); // TTL
    packet.push_back(6); // TCP
    put_u16_be(packet, 0); // checksum, filled below
    put_u32_be(packet, segment.source_ip);
    put_u32_be(packet, segment.destination_ip);
    std::uint16_t ip_checksum = internet_checksum(std::span(packet).subspan(ip_start, 20));
    packet[ip_start + 10] = static_cast<std::uint8_t>(ip_checksum >> 8);
    packet[ip_start + 11] = static_cast<std::uint8_t>(ip_checksum);

    put_u16_be(packet, segment.source_port);
    put_u16_be(packet, segment.destination_port);
    put_u32_be(packet, segment.seq);
    put_u32_be(packet, segment.ack);
    packet.push_back(0x50); // 20-byte header
    packet.push_back(segment.flags);
    put_u16_be(packet, 0xffff); // window
    put_u16_be(packet, 0); // checksum: left 0, readers do not check it by default
    put_u16_be(packet, 0); // urgent pointer
    packet.insert(packet.end(), segment.payload.begin(), segment.payload.end());

    pcap_pkthdr header {};
    header.ts.tv_sec = static_cast<time_t>(segment.time_us / 1'000'000);
    header.ts.tv_usec = static_cast<suseconds_t>(segment.time_us % 1'000'000);
    header.caplen = static_cast<bpf_u_int32>(packet.size());
    header.len = header.caplen;
    pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, packet.data());
}

}
