#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// Opaque libpcap handles, so that users of the writer need not include pcap.h.
struct pcap;
struct pcap_dumper;

namespace ky::test {

// One TCP segment of an IPv4 conversation, as it goes into a capture file.
struct TcpSegment {
    std::uint32_t source_ip { 0x0a000001 }; // host order: 10.0.0.1
    std::uint32_t destination_ip { 0x0a000002 };
    std::uint16_t source_port { 0 };
    std::uint16_t destination_port { 0 };
    std::uint32_t seq { 0 };
    std::uint32_t ack { 0 };
    std::uint8_t flags { 0x18 }; // PSH|ACK
    std::int64_t time_us { 0 }; // capture time, microseconds since the Unix epoch
    std::span<const std::uint8_t> payload;
};

inline constexpr std::uint8_t TCP_FIN = 0x01;
inline constexpr std::uint8_t TCP_SYN = 0x02;
inline constexpr std::uint8_t TCP_ACK = 0x10;

// Writes an Ethernet capture file through libpcap's dump interface.
class PcapWriter {
public:
    explicit PcapWriter(const std::filesystem::path& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // False when the file could not be opened; error() then says why.
    bool is_open() const { return m_dumper != nullptr; }
    const std::string& error() const { return m_error; }

    // Appends one Ethernet/IPv4/TCP packet.
    void write_tcp(const TcpSegment& segment);

    // Flushes and closes the file; the destructor does the same.
    void close();

private:
    pcap* m_pcap { nullptr };
    pcap_dumper* m_dumper { nullptr };
    std::string m_error;
};

}
