#pragma once

#include "capture/pcap/captured_packet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace ky::capture {

// The hand-over from the capture threads to the capture dispatcher: a bounded
// queue with many senders and one receiver. A send never waits: when the queue
// is full, or the receiver is gone, the packet is handed back to the sender.
//
// The ring is the bounded multi-producer queue of D. Vyukov: each slot carries a
// sequence number that tells producers and the consumer whose turn it is, so a
// sender only ever does a compare-and-swap and two atomic stores. The receiver
// sleeps on a condition variable that a sender touches only while the receiver
// has said it sleeps.
class PacketChannel {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 4096;
    // The program's channel: room for a burst of the game's traffic on every
    // device (the same frames show on both ends of a virtual pair) while the
    // dispatcher catches up; some 2 MB.
    static constexpr std::size_t PROGRAM_CAPACITY = 16384;

    class Sender;
    class Receiver;

    // A channel of `capacity` packets (rounded up to a power of two).
    static std::pair<Sender, Receiver> create(std::size_t capacity = DEFAULT_CAPACITY);

    enum class SendError {
        Full,
        Closed,
    };

    // One sending end; copies are further senders. The channel closes for the
    // receiver when the last sender is gone. Any thread.
    class Sender {
    public:
        Sender() = default;
        Sender(Sender const& other);
        Sender& operator=(Sender const& other);
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender&& other) noexcept;
        ~Sender();

        // Offers a packet without waiting. On failure the packet is left in
        // `packet` and the reason is returned.
        std::optional<SendError> try_send(CapturedPacket& packet);

    private:
        friend class PacketChannel;
        explicit Sender(std::shared_ptr<PacketChannel> channel);
        void release();
        std::shared_ptr<PacketChannel> m_channel;
    };

    // The one receiving end. Dropping it closes the channel for the senders.
    // One thread at a time.
    class Receiver {
    public:
        Receiver() = default;
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept;
        ~Receiver();

        // The next packet, if one is queued.
        std::optional<CapturedPacket> try_receive();
        // Waits up to `timeout` for a packet; nothing on time-out and when the
        // channel is closed and empty (see closed()).
        std::optional<CapturedPacket> receive_for(std::chrono::milliseconds timeout);
        // Waits for a packet as long as it takes; nothing when a stop is
        // requested (at once, even while it waits) and when the channel is
        // closed and empty.
        std::optional<CapturedPacket> receive(std::stop_token stop);
        // Every sender is gone and nothing is left to take.
        bool closed() const;
        std::size_t capacity() const;

    private:
        friend class PacketChannel;
        explicit Receiver(std::shared_ptr<PacketChannel> channel);
        std::shared_ptr<PacketChannel> m_channel;
    };

    explicit PacketChannel(std::size_t capacity);

private:
    struct Slot {
        std::atomic<std::size_t> sequence { 0 };
        CapturedPacket packet;
    };

    bool push(CapturedPacket& packet);
    std::optional<CapturedPacket> pop();
    void wake_receiver();

    std::vector<Slot> m_slots;
    std::size_t m_mask;
    alignas(64) std::atomic<std::size_t> m_enqueue { 0 };
    alignas(64) std::atomic<std::size_t> m_dequeue { 0 };
    std::atomic<std::size_t> m_senders { 0 };
    std::atomic<bool> m_receiver_gone { false };
    std::atomic<bool> m_receiver_sleeping { false };
    // Guards nothing but the receiver's sleep; a sender takes it only to wake a
    // receiver that said it sleeps.
    std::mutex m_sleep_mutex;
    std::condition_variable m_wake;
};

using PacketSender = PacketChannel::Sender;
using PacketReceiver = PacketChannel::Receiver;

}
