#include "capture/packet_ring.h"

#include "base/clock.h"
#include "capture/stream_key.h"

#include <algorithm>
#include <cassert>
#include <cstring>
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
    std::lock_guard lock(m_mutex);
    push_locked(at_ms, key_slot_locked(m_last_key.of(packet)), packet.payload);
}

void PacketRing::push(std::int64_t at_ms, std::string key, std::span<const std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    // A key given as text is not taken for a pair of ports.
    m_last_key = LastStreamKey {};
    push_locked(at_ms, key_slot_locked(std::move(key)), bytes);
}

std::uint32_t PacketRing::key_slot_locked(std::shared_ptr<const std::string> const& text)
{
    if (text == m_cached_text)
        return m_cached_slot;
    auto const found = m_key_slots.find(*text);
    std::uint32_t const slot = found != m_key_slots.end() ? found->second : new_key_slot_locked(text);
    m_cached_text = text;
    m_cached_slot = slot;
    return slot;
}

std::uint32_t PacketRing::key_slot_locked(std::string&& text)
{
    auto const found = m_key_slots.find(text);
    if (found != m_key_slots.end())
        return found->second;
    return new_key_slot_locked(std::make_shared<const std::string>(std::move(text)));
}

std::uint32_t PacketRing::new_key_slot_locked(std::shared_ptr<const std::string> text)
{
    std::uint32_t slot = 0;
    if (m_free_key_slots.empty()) {
        slot = static_cast<std::uint32_t>(m_keys.size());
        m_keys.emplace_back();
    } else {
        slot = m_free_key_slots.back();
        m_free_key_slots.pop_back();
    }
    m_keys[slot].text = std::move(text);
    m_key_slots.emplace(*m_keys[slot].text, slot);
    return slot;
}

void PacketRing::release_key_locked(std::uint32_t slot)
{
    Key& key = m_keys[slot];
    assert(key.chunks > 0);
    if (--key.chunks > 0)
        return;
    m_key_slots.erase(*key.text);
    key.text.reset();
    m_free_key_slots.push_back(slot);
    if (slot == m_cached_slot)
        m_cached_text.reset();
}

void PacketRing::push_locked(std::int64_t at_ms, std::uint32_t key, std::span<const std::uint8_t> bytes)
{
    // Counted first, so that evicting the key's older chunks keeps the slot.
    ++m_keys[key].chunks;
    if (bytes.size() > MAX_BYTES) {
        // Over the budget on its own: everything goes, this chunk too, so its
        // bytes are never copied.
        while (!m_chunks.empty())
            evict_front_locked();
        release_key_locked(key);
        free_evicted_blocks_locked();
        return;
    }
    Chunk chunk = place_locked(bytes);
    chunk.key = key;
    chunk.at_ms = at_ms;
    m_chunks.push_back(chunk);
    m_total_bytes += bytes.size();
    // Saturates: a time near the bottom of the range evicts nothing by age.
    constexpr std::int64_t LOWEST = std::numeric_limits<std::int64_t>::min();
    std::int64_t const oldest_kept = at_ms < LOWEST + MAX_AGE_MS ? LOWEST : at_ms - MAX_AGE_MS;
    while (!m_chunks.empty()) {
        Chunk const& front = m_chunks.front();
        if (front.at_ms >= oldest_kept && m_total_bytes <= MAX_BYTES)
            break;
        evict_front_locked();
    }
    free_evicted_blocks_locked();
}

PacketRing::Chunk PacketRing::place_locked(std::span<const std::uint8_t> bytes)
{
    // No longer than the budget, so its length and offset fit.
    assert(bytes.size() <= MAX_BYTES);
    Chunk chunk;
    chunk.length = static_cast<std::uint32_t>(bytes.size());
    if (bytes.empty()) {
        // It reads no block, but takes the last one's serial (the next one's when
        // there is none) so that the serials stay in order for freeing.
        chunk.block = m_front_block + static_cast<std::uint32_t>(m_blocks.empty() ? 0 : m_blocks.size() - 1);
        return chunk;
    }
    if (m_blocks.empty() || m_blocks.back().capacity - m_back_used < bytes.size()) {
        std::size_t const capacity = std::max(BLOCK_BYTES, bytes.size());
        // Not zeroed: a block's bytes are read only where they have been written.
        m_blocks.push_back(Block { std::make_shared_for_overwrite<std::uint8_t[]>(capacity), capacity });
        m_block_bytes += capacity;
        m_back_used = 0;
    }
    chunk.block = m_front_block + static_cast<std::uint32_t>(m_blocks.size() - 1);
    chunk.offset = static_cast<std::uint32_t>(m_back_used);
    std::memcpy(m_blocks.back().bytes.get() + m_back_used, bytes.data(), bytes.size());
    m_back_used += bytes.size();
    return chunk;
}

void PacketRing::evict_front_locked()
{
    Chunk const& front = m_chunks.front();
    m_total_bytes -= front.length;
    release_key_locked(front.key);
    m_chunks.pop_front();
}

void PacketRing::free_evicted_blocks_locked()
{
    while (!m_blocks.empty() && (m_chunks.empty() || m_chunks.front().block != m_front_block)) {
        m_block_bytes -= m_blocks.front().capacity;
        m_blocks.pop_front();
        ++m_front_block;
    }
    if (m_blocks.empty())
        m_back_used = 0;
}

std::vector<RingPacket> PacketRing::snapshot() const
{
    std::vector<Chunk> chunks;
    std::vector<std::shared_ptr<std::uint8_t[]>> blocks;
    std::vector<std::shared_ptr<const std::string>> keys;
    std::uint32_t front_block = 0;
    {
        std::lock_guard lock(m_mutex);
        chunks.assign(m_chunks.begin(), m_chunks.end());
        blocks.reserve(m_blocks.size());
        for (Block const& block : m_blocks)
            blocks.push_back(block.bytes);
        keys.reserve(m_keys.size());
        for (Key const& key : m_keys)
            keys.push_back(key.text);
        front_block = m_front_block;
    }
    // The chunks are never changed once recorded, so their bytes are copied
    // with the recording going on.
    std::vector<RingPacket> copy;
    copy.reserve(chunks.size());
    for (Chunk const& chunk : chunks) {
        RingPacket packet { *keys[chunk.key], {}, chunk.at_ms };
        if (chunk.length > 0) {
            std::uint8_t const* start = blocks[chunk.block - front_block].get() + chunk.offset;
            packet.bytes.assign(start, start + chunk.length);
        }
        copy.push_back(std::move(packet));
    }
    return copy;
}

std::uint64_t PacketRing::total_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_total_bytes;
}

std::uint64_t PacketRing::block_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_block_bytes;
}

}
