#pragma once

#include "capture/stream/framing.h"
#include "capture/stream/message_sink.h"
#include "capture/stream/player_ids.h"
#include "capture/stream/tunnel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ky::capture {

// Turns the ordered bytes of one stream direction into game messages: unwraps
// tunnel records, cuts frames, expands bundles (four levels at most), hands every
// message to its message sink, and searches the bytes outside frames a second
// time for records that do not come as whole messages. Every call carries the
// time of the packet being processed, which it hands on unchanged.
// Owned and called by one thread (the capture dispatcher's, or a replay's own
// thread), so it needs no lock. It reads bytes only: what the records mean is
// the sink's business.
class StreamProcessor {
public:
    static constexpr int MAX_BUNDLE_DEPTH = 4;

    explicit StreamProcessor(std::unique_ptr<MessageSink> sink);

    // Offered a direction's whole receive buffer; gives how many leading bytes it is
    // finished with. Never fails: what cannot be read is skipped or left.
    std::size_t process_bytes(std::span<const std::uint8_t> input, std::int64_t time_ms);

    // Cuts and handles the frames of a bare frame stream; gives the bytes consumed.
    std::size_t process_frames(std::span<const std::uint8_t> buffer, std::int64_t time_ms);

    // Expands one bundle body (from its FF FF on) at nesting depth `depth` (1 for a
    // bundle of the stream itself) and handles what it holds.
    void process_compressed(std::span<const std::uint8_t> body, int depth, std::int64_t time_ms);

    // The search for records outside whole messages over `buffer` and its `spans`.
    // Records that end at or before `fresh_from` were applied when the same bytes were
    // searched before, and are not applied again.
    void second_pass(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms,
        std::size_t fresh_from = 0);

    // The bytes offered next do not continue those offered before (the owner dropped
    // its buffer): forget how far the bare stream had been searched, and drop the
    // tunnel payload still waiting for the rest of its frame.
    void restart_stream();

    // After a hole in a tunnelled stream: the payload that comes next may start
    // inside a frame, so frames are cut only from the first plausible frame start
    // in it (given up once RESYNC_GIVE_UP bytes wait, as in a bare stream).
    void resync_tunnel_payload() { m_payload_resync = true; }

    TunnelReader const& tunnel() const { return m_tunnel; }
    MessageSink& sink() { return *m_sink; }

private:
    // Where a frame stream stands: the stream offset of the buffer's first byte, how
    // far the stream has been searched by the second pass, and from where on spawn
    // and actor mentions are still to be handed on. A frame still arriving is
    // searched once per call; records found in it are applied once.
    struct StreamPosition {
        std::uint64_t base { 0 };
        std::uint64_t high_water { 0 };
        std::uint64_t mentions_from { 0 };
    };

    // What one search of a buffer is to leave out or hold back (buffer offsets).
    struct SearchMarks {
        std::size_t fresh_from { 0 }; // records ending here or before were applied
        std::size_t mentions_from { 0 }; // mentions starting before here were handed on
        std::size_t open_from { SIZE_MAX }; // the frame still arriving starts here
    };

    std::size_t process_frame_stream(std::span<const std::uint8_t> buffer, StreamPosition& position, std::int64_t time_ms);
    void scan_embedded_bundles(std::span<const std::uint8_t> frame, std::int64_t time_ms);
    // The second pass; gives the buffer offset from which mentions are still to be
    // handed on (the buffer's size when none is held back).
    std::size_t search(std::span<const std::uint8_t> buffer, std::span<const framing::ByteRange> spans, std::int64_t time_ms, SearchMarks marks);
    void hand_on_spawn_lists(std::span<const std::uint8_t> span, std::size_t fresh_from, std::int64_t time_ms);
    void hand_on_hp_records(std::span<const std::uint8_t> buffer, std::size_t fresh_from);
    std::optional<std::size_t> hand_on_mentions(std::span<const std::uint8_t> span, std::size_t from, std::size_t open_from, std::int64_t time_ms);

    std::unique_ptr<MessageSink> m_sink;
    TunnelReader m_tunnel;
    StreamPosition m_bare_position;
    StreamPosition m_tunnel_position;
    bool m_payload_resync { false };
};

}
