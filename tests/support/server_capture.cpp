/*
 * Lays the server's messages out as one gapless TCP stream, the marker run first and then the
 * caller's messages, each frame stamped from its offset.
 */
#include "support/server_capture.h"

#include "support/pcap_writer.h"

#include <algorithm>

namespace ky::test {

bool write_server_capture(std::filesystem::path const& path, std::int64_t start_ms, std::vector<TimedMessage> const& messages, std::string* error)
{
    PcapWriter writer(path);
    if (!writer.is_open()) {
        if (error)
            *error = writer.error();
        return false;
    }
    std::uint32_t seq = 100'000;
    auto send = [&](std::int64_t at, Bytes const& payload) {
        TcpSegment segment;
        segment.seq = seq;
        segment.payload = payload;
        // The next segment starts where this payload ends: after 20 bytes, 100,000 becomes
        // 100,020.
        seq += static_cast<std::uint32_t>(payload.size());
        Bytes frame = ethernet_tcp_frame(segment);
        std::fill(frame.begin(), frame.begin() + 6, 0xFF); // broadcast, as the synthetic fight's
        writer.write(frame, (start_ms + at) * 1000);
    };
    // A game marker: length 0E, opcode 00 36.
    for (int i = 0; i < 14; ++i)
        send(i * 250, message(0x3600, Bytes(8, static_cast<std::uint8_t>(i))));
    // Written in the order given; nothing here sorts by offset.
    for (auto const& [at, bytes] : messages)
        send(at, bytes);
    writer.close();
    return true;
}

}
