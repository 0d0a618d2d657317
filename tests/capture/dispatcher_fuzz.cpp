// Scripted packets through the capture dispatcher on the packets' own clock, as a
// replay hands them over: ports, sequence numbers, times and payloads all come
// from the input, with the packet ring, the not-locked summary and the stream
// sniffing in place. Nothing may crash, and the connections held stay bounded.
#include "base/clock.h"
#include "capture/capture_diagnostics.h"
#include "capture/capture_dispatcher.h"
#include "capture/packet_ring.h"
#include "capture/stream_sniff.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto store = std::make_shared<ky::combat::DataStorage>();
    auto detector = std::make_shared<ky::capture::CombatPortDetector>();
    auto ping = std::make_shared<ky::combat::PingTracker>([] { return ky::combat::PingTracker::ClockReading { 0, 0 }; });
    auto state = ky::capture::new_state(store, std::make_shared<ky::i18n::SkillNames>(), nullptr, detector, ping);
    // The game window comes and goes with the packets' flags, so the not-locked summary runs both ways.
    bool window_open = true;
    state.find_window_title = [&window_open] { return window_open ? std::optional<std::string>("AION2 - Fuzz") : std::nullopt; };
    state.diagnostics = std::make_shared<ky::capture::CaptureDiagnostics>(
        [] { return std::vector<std::string> { "title=\"aion wiki\" exe=\"chrome.exe\" visible=true" }; });
    state.sniffer = std::make_shared<ky::capture::HeldStreams>();
    auto ring = std::make_shared<ky::capture::PacketRing>();
    state.packet_ring = ring;
    ky::capture::Dispatcher dispatcher(std::move(state));

    // Each packet: flags (0x40 an opening handshake, 0x80 the game window closed), port choice, sequence step (u16), time step (u8), length, payload.
    std::int64_t time_ms = 1'700'000'000'000;
    std::uint32_t seq = 1'000;
    std::size_t at = 0;
    while (at + 6 <= size) {
        std::uint8_t const flags = data[at];
        std::uint8_t const port_choice = data[at + 1];
        std::uint32_t const seq_step = static_cast<std::uint32_t>(data[at + 2] | data[at + 3] << 8);
        time_ms += data[at + 4] * 16;
        std::size_t const length = std::min<std::size_t>(data[at + 5], size - at - 6);
        at += 6;

        ky::capture::CapturedPacket packet;
        packet.payload.assign(data + at, data + at + length);
        at += length;
        packet.device = (flags & 0x10) != 0 ? "eth1" : "lo";
        packet.time_ms = time_ms;
        std::uint16_t const server = (flags & 0x20) != 0 ? 8'888 : 7'777;
        std::uint16_t const client = static_cast<std::uint16_t>(50'000 + port_choice);
        bool const from_server = (flags & 1) == 0;
        packet.src_port = from_server ? server : client;
        packet.dst_port = from_server ? client : server;
        packet.src_ip = ky::capture::Ipv4Address { 10, 0, 0, static_cast<std::uint8_t>(from_server ? 1 : 2) };
        packet.dst_ip = ky::capture::Ipv4Address { 10, 0, 0, static_cast<std::uint8_t>(from_server ? 2 : 1) };
        seq = (flags & 2) != 0 ? seq - seq_step : seq + seq_step;
        packet.seq = (flags & 4) != 0 ? 0 : seq;
        packet.syn = (flags & 0x40) != 0;
        window_open = (flags & 0x80) == 0;

        ky::ScopedReplayTime replay_time(static_cast<std::uint64_t>(time_ms));
        dispatcher.handle(std::move(packet));
        check(dispatcher.connection_count() <= ky::capture::Dispatcher::MAX_SEARCH_CONNECTIONS);
        check(ring->total_bytes() <= ky::capture::PacketRing::MAX_BYTES);
    }
    return 0;
}
