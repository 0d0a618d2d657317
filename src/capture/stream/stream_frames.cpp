// The frame-cutting side of the stream processor: tunnel records, frames,
// bundles nested up to four levels, the skill hint of a bundle and the bundles
// embedded in plain messages.

#include "capture/messages/hit_bytes.h"
#include "capture/messages/skill_checks.h"
#include "capture/stream/stream_processor.h"

#include <algorithm>

namespace ky::capture {

using capture::read_u32_at;
using capture::read_varint_at;

namespace {

constexpr std::uint8_t BUNDLE_MARK = 0xFF;

std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t end)
{
    return bytes.subspan(start, end - start);
}

// A length prefix that ends right before a bundle's FF FF at `h`: three bytes, then
// two, then one (read as a signed byte), each only when its form holds.
std::vector<std::int64_t> embedded_length_candidates(std::span<const std::uint8_t> frame, std::size_t h)
{
    std::vector<std::int64_t> values;
    auto high = [&](std::size_t at) { return (frame[at] & 0x80) != 0; };
    if (h >= 3 && high(h - 3) && high(h - 2) && !high(h - 1))
        values.push_back((frame[h - 3] & 0x7F) + (frame[h - 2] & 0x7F) * 128 + frame[h - 1] * 16'384);
    if (h >= 2 && high(h - 2) && !high(h - 1))
        values.push_back((frame[h - 2] & 0x7F) + frame[h - 1] * 128);
    values.push_back(static_cast<std::int8_t>(frame[h - 1]));
    return values;
}

}

std::size_t StreamProcessor::process_bytes(std::span<const std::uint8_t> input)
{
    auto const unwrapped = m_tunnel.unwrap(input);
    if (!unwrapped)
        return process_frame_stream(input, m_bare_position);

    std::vector<std::uint8_t> const& payload = m_tunnel.payload();
    std::size_t const consumed = process_frame_stream(payload, m_tunnel_position);
    m_tunnel.consume_payload(std::min(consumed, payload.size()));
    return *unwrapped;
}

std::size_t StreamProcessor::process_frames(std::span<const std::uint8_t> buffer)
{
    return process_frame_stream(buffer, m_bare_position);
}

void StreamProcessor::restart_stream()
{
    m_bare_position = {};
    // Tunnel payload left unconsumed is the start of a frame whose rest went with the
    // dropped bytes: joined to the payload that comes next, it would swallow the
    // frames behind it.
    m_tunnel.consume_payload(m_tunnel.payload().size());
    m_tunnel_position = {};
}

std::size_t StreamProcessor::process_frame_stream(std::span<const std::uint8_t> buffer, StreamPosition& position)
{
    framing::SplitResult const split = framing::split_frames(buffer);
    for (framing::FrameSpan const& span : split.frames) {
        framing::reset_bundle_budget();
        if (span.compressed) {
            process_compressed(slice(buffer, span.start + span.header_len, span.end), 1);
        } else {
            auto const frame = slice(buffer, span.start, span.end);
            dispatch_message(frame);
            scan_embedded_bundles(frame);
        }
    }

    // The unconsumed tail was searched before, as far as the stream had arrived then.
    std::size_t fresh_from = 0;
    if (position.high_water > position.base)
        fresh_from = static_cast<std::size_t>(std::min<std::uint64_t>(position.high_water - position.base, buffer.size()));
    auto const spans = framing::unframed_spans(split.frames, buffer.size());
    second_pass(buffer, spans, fresh_from);

    position.high_water = std::max<std::uint64_t>(position.high_water, position.base + buffer.size());
    position.base += split.consumed;
    return split.consumed;
}

void StreamProcessor::process_compressed(std::span<const std::uint8_t> body, int depth)
{
    if (depth > MAX_BUNDLE_DEPTH || body.size() < 7)
        return;
    auto decoded = framing::decompress_bundle(body);
    if (!decoded)
        return;
    std::span<const std::uint8_t> const contents = *decoded;

    m_pending_skill.reset();
    framing::SplitResult const inner = framing::split_inner_frames(contents);
    for (framing::FrameSpan const& span : inner.frames) {
        if (span.compressed) {
            process_compressed(slice(contents, span.start + span.header_len, span.end), depth + 1);
            continue;
        }
        auto const frame = slice(contents, span.start, span.end);
        if (auto hint = find_skill_hint(frame))
            m_pending_skill = hint;
        dispatch_message(frame);
    }
    second_pass(contents, framing::unframed_spans(inner.frames, contents.size()));
    m_pending_skill.reset();
}

void StreamProcessor::scan_embedded_bundles(std::span<const std::uint8_t> frame)
{
    std::size_t const n = frame.size();
    std::size_t h = 1;
    while (h + 8 < n) {
        if (frame[h] != BUNDLE_MARK || frame[h + 1] != BUNDLE_MARK) {
            ++h;
            continue;
        }
        std::optional<std::size_t> resume;
        for (std::int64_t const v : embedded_length_candidates(frame, h)) {
            if (v < 4 || h + static_cast<std::size_t>(v) - 4 > n)
                continue;
            std::size_t const end = h + static_cast<std::size_t>(v) - 4;
            auto decoded = framing::decompress_bundle(slice(frame, h, end));
            if (!decoded)
                continue;
            std::span<const std::uint8_t> const contents = *decoded;
            auto const inner = framing::split_inner_frames(contents);
            auto const ranges = framing::unframed_spans(inner.frames, contents.size());
            for (framing::ByteRange const& range : ranges)
                m_spawn_decoders->self_and_player_records(*this, slice(contents, range.start, range.end));
            for (framing::ByteRange const& range : ranges)
                m_spawn_decoders->party_roster(*this, slice(contents, range.start, range.end));
            resume = end;
            break;
        }
        // A bundle of length 4 has no body and cannot decode, so a success always moves on.
        h = resume ? std::max(*resume, h + 1) : h + 1;
    }
}

std::optional<PendingSkill> StreamProcessor::find_skill_hint(std::span<const std::uint8_t> frame) const
{
    auto const prefix = capture::prefix_length(frame);
    if (!prefix)
        return std::nullopt;
    auto const p = frame.subspan(*prefix);
    std::size_t const m = p.size();
    if (m < 5)
        return std::nullopt;

    // The marker 08 3B|3D 38 00 00, then the first 38 after it.
    std::optional<std::size_t> k;
    for (std::size_t i = 0; i + 5 <= m; ++i) {
        if (p[i] == 0x08 && (p[i + 1] == 0x3B || p[i + 1] == 0x3D) && p[i + 2] == 0x38 && p[i + 3] == 0x00 && p[i + 4] == 0x00) {
            k = i;
            break;
        }
    }
    if (!k || *k + 5 == m)
        return std::nullopt;
    auto const q_at = std::find(p.begin() + static_cast<std::ptrdiff_t>(*k + 5), p.end(), std::uint8_t { 0x38 });
    if (q_at == p.end())
        return std::nullopt;
    std::size_t const q = static_cast<std::size_t>(q_at - p.begin());
    if (q + 2 >= m)
        return std::nullopt;

    auto const actor = read_varint_at(p, q + 1);
    if (!actor)
        return std::nullopt;
    std::size_t const w = actor->length;
    if (static_cast<std::int32_t>(actor->value) < 100 || q + 1 + w >= m || q + 5 + w > m)
        return std::nullopt;

    std::vector<std::uint32_t> candidates;
    if (q + 6 + w <= m) {
        if (auto value = read_u32_at(p, q + 2 + w))
            candidates.push_back(*value);
    }
    std::size_t const s = q + 2 + w;
    candidates.push_back(p[s] | (p[s + 1] << 8) | (p[s + 2] << 16));

    for (std::uint32_t skill : candidates) {
        if (!capture::is_known_skill(*m_skill_names, skill))
            continue;
        if (skill / 10'000 == 1'704 && skill % 10 == 7)
            skill = 17'049'993 + skill % 10'000;
        return PendingSkill { actor->value, capture::canonical_code(*m_skill_names, skill) };
    }
    return std::nullopt;
}

}
