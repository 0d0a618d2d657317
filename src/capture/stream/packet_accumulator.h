#pragma once

#include "capture/stream/framing.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ky::capture {

class StreamProcessor;

// The receive buffer of one stream direction: collects the ordered bytes until
// they form whole frames, offers them to the direction's stream processor and
// keeps what it has not consumed yet. After a hole in the stream it waits for a
// plausible frame start before processing again; in a tunnelled stream the tunnel
// reader finds the next record itself, and the processor looks for the frame
// start in the payload.
//
// Owned and called by one thread (the capture dispatcher's, or a replay's).
class PacketAccumulator {
public:
    // A backlog beyond this is dropped whole: the processor never consumes it.
    static constexpr std::size_t BUFFER_LIMIT = 0x200000;
    // After a hole, the search for a frame start gives up once this much has gathered.
    static constexpr std::size_t RESYNC_GIVE_UP = framing::RESYNC_GIVE_UP;
    static constexpr std::size_t INITIAL_CAPACITY = 0x10000;

    PacketAccumulator();

    // Appends bytes; a buffer already over BUFFER_LIMIT is emptied first.
    void push(std::span<const std::uint8_t> bytes);

    // Pushes the bytes, resynchronises when asked to, and runs the processor until it
    // stops consuming; `time_ms` is the packet's time, handed to the processor.
    // True when the first processing pass consumed something.
    bool feed(std::span<const std::uint8_t> bytes, StreamProcessor& processor, std::int64_t time_ms);

    // The owner's reaction to bytes that never arrived: forget the buffer and wait
    // for the next plausible frame start.
    void restart_after_gap();

    std::span<const std::uint8_t> buffer() const { return m_buffer; }
    bool needs_resync() const { return m_needs_resync; }
    void set_needs_resync(bool needs) { m_needs_resync = needs; }
    // Drops the first `count` bytes (all of them when count is larger), for an
    // owner that splits the buffer itself.
    void consume(std::size_t count);
    void clear();

private:
    std::vector<std::uint8_t> m_buffer;
    bool m_needs_resync { false };
    // The buffer no longer continues the bytes the processor saw last.
    bool m_discontinuous { false };
};

}
