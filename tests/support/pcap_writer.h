#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

namespace ky::test {

inline constexpr std::uint8_t TCP_FIN = 0x01;
inline constexpr std::uint8_t TCP_SYN = 0x02;
inline constexpr std::uint8_t TCP_ACK = 0x10;

// One TCP segment to put on the wire in a test.
struct TcpSegment {
    std::array<std::uint8_t, 4> src_ip { 10, 0, 0, 1 };
    std::array<std::uint8_t, 4> dst_ip { 10, 0, 0, 2 };
    std::uint16_t src_port { 7777 };
    std::uint16_t dst_port { 50000 };
    std::uint32_t seq { 1 };
    std::uint32_t ack { 1 };
    std::uint8_t flags { 0x18 }; // PSH, ACK
    std::vector<std::uint8_t> payload;
};

// The IPv4 packet (20-byte header, 20-byte TCP header) with correct checksums.
std::vector<std::uint8_t> ipv4_tcp_packet(TcpSegment const& segment);

// An Ethernet II frame around `inner`: the given 802.1Q/802.1ad tag types come
// first (each followed by a tag value), then `ether_type`.
std::vector<std::uint8_t> ethernet_frame(std::vector<std::uint8_t> const& inner, std::uint16_t ether_type = 0x0800, std::vector<std::uint16_t> const& tag_types = {});

// Ethernet II / IPv4 / TCP in one step.
std::vector<std::uint8_t> ethernet_tcp_frame(TcpSegment const& segment);

// Writes a pcap file of one link type through libpcap's own dump writer.
// Test thread only.
class PcapWriter {
public:
    explicit PcapWriter(std::filesystem::path const& path, int link_type = 1);
    ~PcapWriter();
    PcapWriter(PcapWriter const&) = delete;
    PcapWriter& operator=(PcapWriter const&) = delete;

    // False when the file could not be opened; error() then says why.
    bool is_open() const { return m_dumper != nullptr; }
    std::string const& error() const { return m_error; }

    // Appends one frame captured at `time_us` microseconds since 1970.
    void write(std::vector<std::uint8_t> const& frame, std::int64_t time_us);
    // Appends one Ethernet/IPv4/TCP frame.
    void write_tcp(TcpSegment const& segment, std::int64_t time_us) { write(ethernet_tcp_frame(segment), time_us); }
    // Flushes and closes the file; further writes are ignored.
    void close();

private:
    pcap_t* m_dead { nullptr };
    pcap_dumper_t* m_dumper { nullptr };
    std::string m_error;
};

}
