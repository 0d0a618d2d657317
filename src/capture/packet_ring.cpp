#include "capture/packet_ring.h"

#include "base/clock.h"
#include "capture/stream_key.h"

#include <limits>

namespace ky::capture {

namespace {

// Capture times outside 2001-09-09 .. 2033-05-18 are taken for a broken clock.
constexpr std::int64_t CAPTURE_TIME_FROM_MS = 1'000'000'000'000;
constexpr std::int64_t CAPTURE_TIME_UNTIL_MS = 2'000'000'000'000;

std::int64_t recording_time(CapturedPacket const& packet, std::optional<std::int64_t> explicit_ms)
{
    if (explicit_ms)
        return *explicit_ms;
    if (packet.time_ms >= CAPTURE_TIME_FROM_MS && packet.time_ms < CAPTURE_TIME_UNTIL_MS)
        return packet.time_ms;
    return static_cast<std::int64_t>(ky::unix_time_ms());
}

}

PacketRing& PacketRing::the() { return *shared(); }

std::shared_ptr<PacketRing> PacketRing::shared()
{
    // Never destroyed: the dispatcher may still record while the program exits.
    static auto* ring = new std::shared_ptr<PacketRing>(std::make_shared<PacketRing>());
    return *ring;
}

void PacketRing::record(CapturedPacket const& packet, std::optional<std::int64_t> explicit_ms)
{
    std::int64_t const at_ms = recording_time(packet, explicit_ms);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(packet.payload.begin(), packet.payload.end());
    std::lock_guard lock(m_mutex);
    push_locked(at_ms, m_last_key.of(packet), std::move(bytes));
}

void PacketRing::push(std::int64_t at_ms, std::string key, std::span<const std::uint8_t> bytes)
{
    auto shared_key = std::make_shared<const std::string>(std::move(key));
    auto shared_bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    std::lock_guard lock(m_mutex);
    // A key given as text is not taken for a pair of ports.
    m_last_key = LastStreamKey {};
    push_locked(at_ms, std::move(shared_key), std::move(shared_bytes));
}

void PacketRing::push_locked(std::int64_t at_ms, std::shared_ptr<const std::string> key, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
{
    m_total_bytes += bytes->size();
    m_entries.push_back(Entry { std::move(key), std::move(bytes), at_ms });
    // Saturates: a time near the bottom of the range evicts nothing by age.
    constexpr std::int64_t LOWEST = std::numeric_limits<std::int64_t>::min();
    std::int64_t const oldest_kept = at_ms < LOWEST + MAX_AGE_MS ? LOWEST : at_ms - MAX_AGE_MS;
    while (!m_entries.empty()) {
        Entry const& front = m_entries.front();
        if (front.at_ms >= oldest_kept && m_total_bytes <= MAX_BYTES)
            break;
        m_total_bytes -= front.bytes->size();
        m_entries.pop_front();
    }
}

std::vector<RingPacket> PacketRing::snapshot() const
{
    std::vector<Entry> held;
    {
        std::lock_guard lock(m_mutex);
        held.assign(m_entries.begin(), m_entries.end());
    }
    // The chunks are never changed once recorded, so their bytes are copied
    // with the recording going on.
    std::vector<RingPacket> copy;
    copy.reserve(held.size());
    for (Entry const& entry : held)
        copy.push_back(RingPacket { *entry.key, *entry.bytes, entry.at_ms });
    return copy;
}

std::uint64_t PacketRing::total_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_total_bytes;
}

}
