/*
 * Moves packets from many sending threads to one receiving thread through a ring of slots. A
 * sender claims a position by advancing m_enqueue, fills the slot and publishes it through the
 * slot's sequence number; the receiver empties slots in position order and frees each for the next
 * lap. The sleep mutex and condition variable come into play when the receiver finds the ring
 * empty. Sender and Receiver share ownership of the channel, and the count of senders tells the
 * receiver when no more can come.
 */
#include "capture/pcap/packet_channel.h"

#include <bit>

namespace ky::capture {

// A power-of-two size lets a mask stand in for the modulo: a capacity of 5 gives 8 slots and mask
// 7. At least two slots are needed, because with one the number for "filled at position 0" would
// equal the number for "free for position 1", and a sender would overwrite an unread packet.
PacketChannel::PacketChannel(std::size_t capacity)
    : m_slots(std::bit_ceil(std::max<std::size_t>(capacity, 2)))
    , m_mask(m_slots.size() - 1)
{
    // A slot whose sequence equals a position is free for the sender that claims that position.
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

std::pair<PacketChannel::Sender, PacketChannel::Receiver> PacketChannel::create(std::size_t capacity)
{
    auto channel = std::make_shared<PacketChannel>(capacity);
    return { Sender(channel), Receiver(channel) };
}

bool PacketChannel::push(CapturedPacket& packet)
{
    std::size_t position = m_enqueue.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[position & m_mask];
        std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
        // With 4 slots, position 5 falls on slot 1. Sequence 5 means free; sequence 2 means the
        // packet of position 1 is still there, so the difference is -3 and the ring is full. A
        // positive difference means another sender took the position first, so it is read again.
        auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            // A failed exchange loads the current value into position, and the loop tries again
            // with that. Relaxed order is enough here because the slot's sequence, not m_enqueue,
            // publishes the packet.
            if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                // Moved only once the position is claimed, so a push that returns false leaves the
                // caller's packet intact.
                slot.packet = std::move(packet);
                // The release pairs with the acquire in pop(): a receiver that sees this number
                // also sees the whole packet.
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            return false; // full
        } else {
            position = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

std::optional<CapturedPacket> PacketChannel::pop()
{
    std::size_t position = m_dequeue.load(std::memory_order_relaxed);
    Slot& slot = m_slots[position & m_mask];
    std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    if (static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position + 1) < 0)
        return std::nullopt; // empty
    // One receiver: nobody else moves m_dequeue.
    m_dequeue.store(position + 1, std::memory_order_relaxed);
    CapturedPacket packet = std::move(slot.packet);
    // Clears what the move may have left, so that a used slot holds nothing until its next turn.
    slot.packet = CapturedPacket {};
    // Frees the slot for the next lap: with 4 slots, position 1 stores 5. This must come after the
    // packet is taken out, since a sender may write to the slot at once.
    slot.sequence.store(position + m_mask + 1, std::memory_order_release);
    return packet;
}

void PacketChannel::wake_receiver()
{
    // Pairs with the fence in receive_for: either the receiver sees the new
    // packet on its second look, or this sees it sleeping.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_receiver_sleeping.load(std::memory_order_relaxed)) {
        // The receiver holds this mutex from announcing its sleep until it waits, so the
        // notification cannot fall between its second look and the wait.
        std::lock_guard lock(m_sleep_mutex);
        m_wake.notify_one();
    }
}

PacketChannel::Sender::Sender(std::shared_ptr<PacketChannel> channel)
    : m_channel(std::move(channel))
{
    m_channel->m_senders.fetch_add(1);
}

PacketChannel::Sender::Sender(Sender const& other)
    : m_channel(other.m_channel)
{
    if (m_channel)
        m_channel->m_senders.fetch_add(1);
}

PacketChannel::Sender& PacketChannel::Sender::operator=(Sender const& other)
{
    if (this != &other) {
        release();
        m_channel = other.m_channel;
        if (m_channel)
            m_channel->m_senders.fetch_add(1);
    }
    return *this;
}

PacketChannel::Sender& PacketChannel::Sender::operator=(Sender&& other) noexcept
{
    if (this != &other) {
        release();
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

PacketChannel::Sender::~Sender() { release(); }

void PacketChannel::Sender::release()
{
    if (!m_channel)
        return;
    if (m_channel->m_senders.fetch_sub(1) == 1) {
        m_channel->m_receiver_sleeping.store(true); // make sure the wake is delivered
        // Taken for the same reason as in wake_receiver(): a receiver that just read a non-zero
        // sender count is already waiting when the notification comes.
        std::lock_guard lock(m_channel->m_sleep_mutex);
        m_channel->m_wake.notify_all();
    }
    m_channel.reset();
}

std::optional<PacketChannel::SendError> PacketChannel::Sender::try_send(CapturedPacket& packet)
{
    // A default-made or moved-from sender has no channel and reports Closed as well.
    if (!m_channel || m_channel->m_receiver_gone.load(std::memory_order_relaxed))
        return SendError::Closed;
    if (!m_channel->push(packet))
        return SendError::Full;
    m_channel->wake_receiver();
    return std::nullopt;
}

PacketChannel::Receiver::Receiver(std::shared_ptr<PacketChannel> channel)
    : m_channel(std::move(channel))
{
}

PacketChannel::Receiver& PacketChannel::Receiver::operator=(Receiver&& other) noexcept
{
    if (this != &other) {
        if (m_channel)
            m_channel->m_receiver_gone.store(true);
        m_channel = std::move(other.m_channel);
    }
    return *this;
}

PacketChannel::Receiver::~Receiver()
{
    if (m_channel)
        m_channel->m_receiver_gone.store(true);
}

std::optional<CapturedPacket> PacketChannel::Receiver::try_receive()
{
    if (!m_channel)
        return std::nullopt;
    return m_channel->pop();
}

std::optional<CapturedPacket> PacketChannel::Receiver::receive_for(std::chrono::milliseconds timeout)
{
    if (!m_channel)
        return std::nullopt;
    if (auto packet = m_channel->pop())
        return packet;
    // One fixed deadline for the whole call, so wake-ups that bring no packet do not lengthen the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_channel->m_sleep_mutex);
    for (;;) {
        m_channel->m_receiver_sleeping.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (auto packet = m_channel->pop()) {
            m_channel->m_receiver_sleeping.store(false, std::memory_order_relaxed);
            return packet;
        }
        if (m_channel->m_senders.load() == 0) {
            m_channel->m_receiver_sleeping.store(false, std::memory_order_relaxed);
            return std::nullopt;
        }
        if (m_channel->m_wake.wait_until(lock, deadline) == std::cv_status::timeout) {
            m_channel->m_receiver_sleeping.store(false, std::memory_order_relaxed);
            // One last look, for a packet that arrived as the time ran out.
            return m_channel->pop();
        }
    }
}

std::optional<CapturedPacket> PacketChannel::Receiver::receive(std::stop_token stop)
{
    // A stop requested beforehand wins over packets still queued.
    if (!m_channel || stop.stop_requested())
        return std::nullopt;
    if (auto packet = m_channel->pop())
        return packet;
    auto& channel = *m_channel;
    // Made before the lock is taken and ended after it is let go: the callback
    // takes the lock, and its end waits for a callback that is running.
    std::stop_callback wake_on_stop(stop, [&channel] {
        std::lock_guard lock(channel.m_sleep_mutex);
        channel.m_wake.notify_all();
    });
    std::unique_lock lock(channel.m_sleep_mutex);
    for (;;) {
        channel.m_receiver_sleeping.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        std::optional<CapturedPacket> packet = channel.pop();
        // A packet already popped is returned even if a stop was requested, because it is no
        // longer in the ring and would be lost.
        if (packet || stop.stop_requested() || channel.m_senders.load() == 0) {
            channel.m_receiver_sleeping.store(false, std::memory_order_relaxed);
            return packet;
        }
        channel.m_wake.wait(lock);
    }
}

bool PacketChannel::Receiver::closed() const
{
    if (!m_channel)
        return true;
    // The senders are checked first: once none is left nobody can push, so the slot read below
    // gives a lasting answer.
    if (m_channel->m_senders.load() != 0)
        return false;
    std::size_t position = m_channel->m_dequeue.load(std::memory_order_relaxed);
    Slot const& slot = m_channel->m_slots[position & m_channel->m_mask];
    return slot.sequence.load(std::memory_order_acquire) != position + 1;
}

std::size_t PacketChannel::Receiver::capacity() const { return m_channel ? m_channel->m_slots.size() : 0; }

}
