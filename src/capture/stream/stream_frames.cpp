// The frame-cutting side of the stream processor: tunnel records, frames,
// bundles nested up to four levels and the bundles embedded in plain messages.

#include "base/byte_reader.h"
#include "base/varint.h"
#include "capture/stream/stream_processor.h"

#include <algorithm>

namespace ky::capture {

namespace {

constexpr std::uint8_t BUNDLE_MARK = 0xFF;

std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end)
{
    return bytes.subspan(start, end - start);
}

}

StreamProcessor::StreamProcessor(std::unique_ptr<MessageSink> sink)
    : m_sink(std::move(sink))
{
}

// For a tunnelled stream the count returned is of tunnel input, not of payload: payload that does
// not yet make a whole frame stays in m_tunnel and is joined to what the next records bring.
std::size_t StreamProcessor::process_bytes(std::span<const std::uint8_t> input, std::int64_t time_ms)
{
    auto const unwrapped = m_tunnel.unwrap(input);
    if (!unwrapped)
        return process_frame_stream(input, m_bare_position, time_ms);

    std::vector<std::uint8_t> const& payload = m_tunnel.payload();
    if (m_payload_resync) {
        if (auto start = framing::find_frame_start(payload)) {
            m_tunnel.consume_payload(*start);
            m_payload_resync = false;
        } else if (payload.size() < framing::RESYNC_GIVE_UP) {
            // The records' payload has been copied out by now, so their bytes count as finished
            // with even though no frame was cut; offered again, they would be appended twice.
            return *unwrapped;
        } else {
            m_payload_resync = false;
        }
    }
    std::size_t const consumed = process_frame_stream(payload, m_tunnel_position, time_ms);
    m_tunnel.consume_payload(std::min(consumed, payload.size()));
    return *unwrapped;
}

std::size_t StreamProcessor::process_frames(std::span<const std::uint8_t> buffer, std::int64_t time_ms)
{
    return process_frame_stream(buffer, m_bare_position, time_ms);
}

void StreamProcessor::restart_stream()
{
    // Marks kept from the old bytes would make the search treat records in the new ones as applied
    // already.
    m_bare_position = {};
    // Tunnel payload left unconsumed is the start of a frame whose rest went with the
    // dropped bytes: joined to the payload that comes next, it would swallow the
    // frames behind it.
    m_tunnel.consume_payload(m_tunnel.payload().size());
    m_tunnel_position = {};
}

std::size_t StreamProcessor::process_frame_stream(std::span<const std::uint8_t> buffer, StreamPosition& position, std::int64_t time_ms)
{
    framing::SplitResult const split = framing::split_frames(buffer);
    for (framing::FrameSpan const& span : split.frames) {
        // Reset for each frame of the stream but not inside process_compressed, so the bundles
        // nested in one frame share a single reset.
        framing::reset_bundle_budget();
        if (span.compressed) {
            process_compressed(slice(buffer, span.start + span.header_len, span.end), 1, time_ms);
        } else {
            auto const frame = slice(buffer, span.start, span.end);
            m_sink->message(frame, MessagePlace::Stream, time_ms);
            scan_embedded_bundles(frame, time_ms);
        }
    }

    // The unconsumed tail was searched before, as far as the stream had arrived then.
    auto const in_buffer = [&](std::uint64_t offset) {
        return offset > position.base ? static_cast<std::size_t>(std::min<std::uint64_t>(offset - position.base, buffer.size())) : 0;
    };
    SearchMarks marks { in_buffer(position.high_water), in_buffer(position.mentions_from), SIZE_MAX };
    if (split.consumed < buffer.size())
        marks.open_from = split.consumed;
    auto const spans = framing::unframed_spans(split.frames, buffer.size());
    std::size_t const held_from = search(buffer, spans, time_ms, marks);

    // With base 1000, 300 bytes offered and 200 consumed, high_water becomes 1300 and base 1200;
    // the next call then finds its first 100 bytes searched already. Both marks are worked out
    // from the old base, so base moves last, and max keeps them from falling back when a shorter
    // buffer is offered.
    position.high_water = std::max<std::uint64_t>(position.high_water, position.base + buffer.size());
    position.mentions_from = std::max<std::uint64_t>(position.mentions_from, position.base + held_from);
    position.base += split.consumed;
    return split.consumed;
}

void StreamProcessor::process_compressed(std::span<const std::uint8_t> body, int depth, std::int64_t time_ms)
{
    // Depths 1 to 4 are expanded; a bundle found inside a fourth-level one arrives here with depth
    // 5 and is dropped with all it holds.
    if (depth > MAX_BUNDLE_DEPTH || body.size() < 7)
        return;
    auto decoded = framing::decompress_bundle(body);
    if (!decoded)
        return;
    std::span<const std::uint8_t> const contents = *decoded;

    // Announced only once the body has decoded, so a bundle that fails leaves no start without a
    // finish; a nested bundle's pair falls inside its parent's.
    m_sink->bundle_started();
    framing::SplitResult const inner = framing::split_inner_frames(contents);
    for (framing::FrameSpan const& span : inner.frames) {
        if (span.compressed) {
            process_compressed(slice(contents, span.start + span.header_len, span.end), depth + 1, time_ms);
            continue;
        }
        m_sink->message(slice(contents, span.start, span.end), MessagePlace::Bundle, time_ms);
    }
    second_pass(contents, framing::unframed_spans(inner.frames, contents.size()), time_ms);
    m_sink->bundle_finished();
}

void StreamProcessor::scan_embedded_bundles(std::span<const std::uint8_t> frame, std::int64_t time_ms)
{
    std::size_t const n = frame.size();
    std::size_t h = 1;
    // A bundle starts FF FF: the search hops from one FF to the next.
    while (auto const mark = find_byte(frame, h, BUNDLE_MARK)) {
        h = *mark;
        // Nine bytes must stand from the mark on: with n = 20, h = 11 goes on and h = 12 stops. A
        // later mark would leave even fewer, so the whole search ends.
        if (h + 8 >= n)
            break;
        if (frame[h + 1] != BUNDLE_MARK) {
            ++h;
            continue;
        }
        std::optional<std::size_t> resume;
        // The lengths are tried in the order given; the first whose bytes decode is taken and the
        // rest are not tried.
        for (std::int64_t const v : varint::embedded_bundle_lengths(frame, h)) {
            if (v < 4 || h + static_cast<std::size_t>(v) - 4 > n)
                continue;
            // With h = 10 and v = 24 the bundle is the 20 bytes from 10 up to 30.
            std::size_t const end = h + static_cast<std::size_t>(v) - 4;
            auto decoded = framing::decompress_bundle(slice(frame, h, end));
            if (!decoded)
                continue;
            std::span<const std::uint8_t> const contents = *decoded;
            auto const inner = framing::split_inner_frames(contents);
            auto const ranges = framing::unframed_spans(inner.frames, contents.size());
            // Every range gives its self and player records before any range gives a party roster.
            // Whole inner messages are not handed to the sink here, unlike in process_compressed.
            for (framing::ByteRange const& range : ranges)
                m_sink->self_and_player_records(slice(contents, range.start, range.end), time_ms);
            for (framing::ByteRange const& range : ranges)
                m_sink->party_roster(slice(contents, range.start, range.end), time_ms);
            resume = end;
            break;
        }
        // A bundle of length 4 has no body and cannot decode, so a success always moves on.
        h = resume ? std::max(*resume, h + 1) : h + 1;
    }
}

}
