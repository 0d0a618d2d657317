/*
 * Walks captured bytes frame by frame and keeps what a slice needs, with names blinded.
 * walk_frames splits the stream; a plain frame goes to keep_plain, which keeps it whole when
 * allowlisted or else cuts out the records found inside it and wraps each in a carrier frame. A
 * compressed frame is decoded, walked by walk_bundle and packed again by rebundle. The context and
 * the counters are shared by all these steps and change as they go. plain_frames and flatten
 * unpack a kept message again.
 */
#include "capture/evidence_slice_walk.h"

#include "base/varint.h"
#include "capture/stream/framing.h"

#include <lz4.h>

#include <algorithm>
#include <string_view>

namespace ky::capture::evidence_slice {

namespace {

// Nesting deeper than this is not walked: the budget bounds the bytes, this the depth.
constexpr int DEEPEST_BUNDLE = 4;
// A damage record is carried with this many bytes from its opcode on.
constexpr std::size_t DAMAGE_RECORD_REACH = 160;
// A spawn record whose length cannot be read is carried with this many bytes.
constexpr std::size_t SPAWN_RECORD_REACH = 512;
// Both limits count from the record's kind byte to its end.
constexpr std::size_t SHORTEST_SPAWN_RECORD = 16;
constexpr std::size_t LONGEST_SPAWN_RECORD = 4'096;
// Both entity limits are inclusive.
constexpr std::uint32_t LOWEST_ENTITY = 100;
constexpr std::uint32_t HIGHEST_ENTITY = 9'999'999;

std::span<const std::uint8_t> span_bytes(std::span<const std::uint8_t> buffer, framing::FrameSpan const& span)
{
    return buffer.subspan(span.start, span.end - span.start);
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Reads two bytes, so callers must make sure that at + 1 lies inside the buffer.
bool is_damage_at(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] == 0x04 && bytes[at + 1] == 0x38; }

// A skill record of the game, 08 3B|3D 38 00 00 ... 38 <entity>, inside a bundled
// message: carried up to four bytes past the entity id.
std::optional<Bytes> find_marker_record(std::span<const std::uint8_t> frame)
{
    auto const start = body_start(frame);
    if (!start || *start >= frame.size())
        return std::nullopt;
    std::span<const std::uint8_t> const body = frame.subspan(*start);
    std::size_t marker = 0;
    // The bound keeps all five pattern bytes inside the body; running into it means there is no
    // marker.
    while (marker + 4 < body.size()
        && !(body[marker] == 0x08 && (body[marker + 1] == 0x3B || body[marker + 1] == 0x3D) && body[marker + 2] == 0x38 && body[marker + 3] == 0
            && body[marker + 4] == 0))
        ++marker;
    if (marker + 4 >= body.size())
        return std::nullopt;
    // Takes the first 38 behind the five marker bytes as the one before the entity id. If what
    // follows is no plausible id, the search gives up and does not try a later 38.
    auto const found = std::find(body.begin() + static_cast<std::ptrdiff_t>(marker + 5), body.end(), 0x38);
    auto const owner = static_cast<std::size_t>(found - body.begin());
    if (found == body.end() || owner + 2 >= body.size())
        return std::nullopt;
    auto const entity = varint::record_field_at(body, owner + 1);
    if (!entity || entity->value < LOWEST_ENTITY || owner + 5 + entity->length > body.size())
        return std::nullopt;
    // With owner at 20 and a three-byte id at 21 to 23, the body must hold at least 28 bytes, and
    // the record ends at 29 or at the body's end, whichever comes first.
    std::size_t const end = std::min(owner + 6 + entity->length, body.size());
    return carrier_frame(body.subspan(marker, end - marker));
}

// Where a spawn or player record at `at` ends: its own length read backwards
// when plausible, else a fixed reach; never past a damage record that follows.
std::size_t spawn_record_end(std::span<const std::uint8_t> frame, std::size_t at)
{
    std::optional<std::size_t> end;
    for (std::int64_t const length : varint::embedded_bundle_lengths(frame, at)) {
        // The stated length counts four bytes more than the record, as in encode_frame: 60 for a
        // record at 100 gives an end of 156. Lengths under 4 must go before the cast, where a
        // negative value would become a huge one.
        if (length < 4 || length - 4 > static_cast<std::int64_t>(LONGEST_SPAWN_RECORD))
            continue;
        std::size_t const candidate = at + static_cast<std::size_t>(length) - 4;
        if (candidate >= at + SHORTEST_SPAWN_RECORD && candidate <= frame.size()) {
            end = candidate;
            break;
        }
    }
    std::size_t stop = end.value_or(std::min(frame.size(), at + SPAWN_RECORD_REACH));
    // The scan starts behind the record's own two opening bytes. Ending at the damage record
    // leaves that one to its own range in find_embedded.
    for (std::size_t k = at + 2; k < stop && k + 1 < frame.size(); ++k) {
        if (is_damage_at(frame, k))
            return k;
    }
    return stop;
}

// Reads the bytes on both sides of `at`, so `at` must be at least 1 and not the last position;
// find_embedded starts its search far enough in for that.
bool starts_spawn_record(std::span<const std::uint8_t> frame, std::size_t at)
{
    std::uint8_t const kind = frame[at];
    if (frame[at + 1] != 0x36 || !(kind == 0x40 || kind == 0x41 || kind == 0x44 || kind == 0x45) || frame[at - 1] == 0)
        return false;
    auto const entity = varint::record_field_at(frame, at + 2);
    return entity && entity->value >= LOWEST_ENTITY && entity->value <= HIGHEST_ENTITY;
}

// Takes over the carrier's bytes. Carriers add to bytes_kept, measured with their header, but not
// to packets_kept.
void blind_carrier(Bytes& carrier, BlindContext& context, SliceStats& stats, std::vector<Bytes>& out)
{
    stats.names_blinded += blind_message(context, carrier);
    stats.bytes_kept += carrier.size();
    out.push_back(std::move(carrier));
}

// What a slice keeps of one plain frame: the frame blinded when allowlisted,
// else the carriers of the records found in it.
std::vector<Bytes> keep_plain(std::span<const std::uint8_t> frame, Allowlist allowlist, bool inside_bundle, BlindContext& context, SliceStats& stats)
{
    ++stats.packets_seen;
    stats.bytes_seen += frame.size();
    std::vector<Bytes> kept;
    if (is_allowlisted(frame, allowlist)) {
        // Blinding writes in place, and the frame is a view of bytes that belong to the caller.
        Bytes copy(frame.begin(), frame.end());
        stats.names_blinded += blind_message(context, copy);
        ++stats.packets_kept;
        stats.bytes_kept += copy.size();
        kept.push_back(std::move(copy));
        return kept;
    }
    // The marker record is cut separately from the embedded ones and not merged with them, so
    // bytes in both may be carried twice.
    if (inside_bundle && allowlist == Allowlist::Full) {
        if (auto marker = find_marker_record(frame))
            blind_carrier(*marker, context, stats, kept);
    }
    for (Bytes& carrier : find_embedded(frame, allowlist))
        blind_carrier(carrier, context, stats, kept);
    return kept;
}

// Does not reset the budget: nested bundles draw on the one that plain_frames reset for the
// outermost. The outermost contents count as depth 1, so depth 4 is still read and depth 5 is not.
void collect_plain_frames(std::span<const std::uint8_t> decoded, int depth, std::vector<Bytes>& out)
{
    if (depth > DEEPEST_BUNDLE)
        return;
    for (framing::FrameSpan const& span : framing::split_inner_frames(decoded).frames) {
        auto const frame = span_bytes(decoded, span);
        if (!span.compressed) {
            out.emplace_back(frame.begin(), frame.end());
        } else if (auto inner = framing::decompress_bundle(frame.subspan(span.header_len))) {
            collect_plain_frames(*inner, depth + 1, out);
        }
    }
}

}

bool is_allowlisted(std::span<const std::uint8_t> frame, Allowlist allowlist)
{
    auto const opcode = opcode_of(frame);
    if (!opcode)
        return false;
    auto const kind = std::find_if(SLICE_ALLOWLIST.begin(), SLICE_ALLOWLIST.end(), [&](SliceKind const& k) { return k.opcode == *opcode; });
    if (kind == SLICE_ALLOWLIST.end() || (allowlist == Allowlist::Context && !kind->in_context))
        return false;
    if (*opcode != OWN_STATS_CHANGED)
        return true;
    // An own-stats change whose first value byte is 00 changes nothing worth keeping.
    std::size_t const after_opcode = *body_start(frame) + 2;
    auto const first = varint::record_field_at(frame, after_opcode);
    // The value byte stands right behind the first field: with the opcode ending at 4 and a
    // two-byte field, it is byte 6. A frame that ends before it is not kept either.
    return first && after_opcode + first->length < frame.size() && frame[after_opcode + first->length] != 0;
}

std::optional<std::uint32_t> entity_after_opcode(std::span<const std::uint8_t> frame, std::span<const Opcode> opcodes)
{
    auto const opcode = opcode_of(frame);
    if (!opcode || std::find(opcodes.begin(), opcodes.end(), *opcode) == opcodes.end())
        return std::nullopt;
    // A found opcode implies a body start, so the dereference is valid.
    auto const entity = varint::record_field_at(frame, *body_start(frame) + 2);
    if (!entity)
        return std::nullopt;
    return entity->value;
}

std::vector<Bytes> find_embedded(std::span<const std::uint8_t> frame, Allowlist allowlist)
{
    std::vector<framing::ByteRange> ranges;
    // Every record sought has 38 or 36 as its second byte: the search jumps from
    // one such byte to the next, the bytes between cannot start a record.
    std::string_view const text(reinterpret_cast<char const*>(frame.data()), frame.size());
    // Turns "not found" into the frame's size, which ends the loop once both searches have run
    // out.
    auto next_of = [&](char byte, std::size_t from) { return std::min(text.find(byte, from), text.size()); };
    // Starting at 3 puts the earliest record at 2, so the byte in front of it can be read.
    std::size_t next_36 = next_of('\x36', 3);
    std::size_t next_38 = next_of('\x38', 3);
    while (std::min(next_36, next_38) < frame.size()) {
        // The hit is the record's second byte, so a 38 at 7 means a possible record at 6. Taking
        // the nearer hit each time visits positions in ascending order.
        std::size_t const at = std::min(next_36, next_38) - 1;
        if (next_36 < next_38)
            next_36 = next_of('\x36', next_36 + 1);
        else
            next_38 = next_of('\x38', next_38 + 1);
        if (is_damage_at(frame, at)) {
            if (allowlist == Allowlist::Full)
                ranges.push_back({ at, std::min(frame.size(), at + DAMAGE_RECORD_REACH) });
        } else if (starts_spawn_record(frame, at)) {
            ranges.push_back({ at, spawn_record_end(frame, at) });
        }
    }
    std::stable_sort(ranges.begin(), ranges.end(), [](auto const& a, auto const& b) { return a.start < b.start; });
    std::vector<framing::ByteRange> merged;
    for (framing::ByteRange const& range : ranges) {
        // Overlapping ranges become one, so no byte is carried twice: [10, 170) and [120, 280)
        // give [10, 280). Ranges that merely touch stay apart, as when a spawn record ends where a
        // damage record starts.
        if (!merged.empty() && range.start < merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    std::vector<Bytes> carriers;
    for (framing::ByteRange const& range : merged)
        carriers.push_back(carrier_frame(frame.subspan(range.start, range.end - range.start)));
    return carriers;
}

WalkResult walk_frames(std::span<const std::uint8_t> bytes, Allowlist allowlist, BlindContext& context, SliceStats& stats)
{
    framing::SplitResult const split = framing::split_frames(bytes);
    WalkResult result;
    result.consumed = split.consumed;
    for (framing::FrameSpan const& span : split.frames) {
        auto const frame = span_bytes(bytes, span);
        if (!span.compressed) {
            for (Bytes& kept : keep_plain(frame, allowlist, false, context, stats))
                result.kept.push_back(std::move(kept));
            continue;
        }
        // Reset once for each outermost bundle; the bundles nested in it share that budget, since
        // walk_bundle does not reset it.
        framing::reset_bundle_budget();
        auto const decoded = framing::decompress_bundle(frame.subspan(span.header_len));
        // A bundle that cannot be decoded is dropped and not counted in bundles_seen.
        if (!decoded)
            continue;
        ++stats.bundles_seen;
        Bytes const inner = walk_bundle(*decoded, 1, allowlist, context, stats);
        // When nothing inside was kept, no empty bundle is written.
        if (!inner.empty())
            result.kept.push_back(rebundle(inner));
    }
    return result;
}

// Returns the kept frames back to back. Frames from nested bundles are appended at the same level,
// so a rebuilt bundle holds no bundle it has unpacked, however deep the original went.
Bytes walk_bundle(std::span<const std::uint8_t> decoded, int depth, Allowlist allowlist, BlindContext& context, SliceStats& stats)
{
    Bytes kept;
    if (depth > DEEPEST_BUNDLE)
        return kept;
    for (framing::FrameSpan const& span : framing::split_inner_frames(decoded).frames) {
        auto const frame = span_bytes(decoded, span);
        if (!span.compressed) {
            for (Bytes const& frame_kept : keep_plain(frame, allowlist, true, context, stats))
                append(kept, frame_kept);
            continue;
        }
        auto const inner = framing::decompress_bundle(frame.subspan(span.header_len));
        if (!inner)
            continue;
        ++stats.bundles_seen;
        append(kept, walk_bundle(*inner, depth + 1, allowlist, context, stats));
    }
    return kept;
}

Bytes encode_frame(std::span<const std::uint8_t> body)
{
    Bytes frame;
    // Five bytes are the most a 32-bit length can take at seven bits each.
    frame.reserve(body.size() + 5);
    // The length counts the body and four more, not its own bytes.
    auto length = static_cast<std::uint32_t>(body.size() + 4);
    // Low seven bits first, the high bit set while more follow: a body of 200 bytes has length
    // 204, written CC 01.
    do {
        std::uint8_t byte = length & 0x7F;
        length >>= 7;
        frame.push_back(length != 0 ? static_cast<std::uint8_t>(byte | 0x80) : byte);
    } while (length != 0);
    append(frame, body);
    return frame;
}

// The carrier's opening bytes take the place of an opcode in front of the record, and the length
// covers both.
Bytes carrier_frame(std::span<const std::uint8_t> bytes)
{
    Bytes body(CARRIER.begin(), CARRIER.end());
    append(body, bytes);
    return encode_frame(body);
}

Bytes rebundle(std::span<const std::uint8_t> inner)
{
    // LZ4 gives a bound of 0 for input beyond its size limit; the max calls here and below keep
    // the body at its six header bytes or more.
    int const bound = LZ4_compressBound(static_cast<int>(inner.size()));
    Bytes body(6 + static_cast<std::size_t>(std::max(bound, 0)));
    auto const size = static_cast<std::uint32_t>(inner.size());
    body[0] = 0xFF;
    body[1] = 0xFF;
    // The size of the decoded bytes, lowest byte first: 300 gives 2C 01 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        body[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    // bundle_contents compresses decoded bytes again through this function and compares frames, so
    // the same input has to give the same output here.
    int const written = LZ4_compress_default(
        reinterpret_cast<char const*>(inner.data()), reinterpret_cast<char*>(body.data() + 6), static_cast<int>(inner.size()), bound);
    body.resize(6 + static_cast<std::size_t>(std::max(written, 0)));
    return encode_frame(body);
}

std::vector<Bytes> plain_frames(std::span<const std::uint8_t> message)
{
    std::vector<Bytes> frames;
    // A kept message is one whole frame of the slice's own making; a rebuilt
    // bundle may be longer than the live stream's frames, so the inner splitter
    // (no size limit) reads it.
    for (framing::FrameSpan const& span : framing::split_inner_frames(message).frames) {
        auto const frame = span_bytes(message, span);
        if (!span.compressed) {
            frames.emplace_back(frame.begin(), frame.end());
            continue;
        }
        framing::reset_bundle_budget();
        // A bundle that cannot be decoded adds no frames, while the frames around it are still
        // returned.
        if (auto inner = framing::decompress_bundle(frame.subspan(span.header_len)))
            collect_plain_frames(*inner, 1, frames);
    }
    return frames;
}

// Each frame keeps its own length bytes, so the joined result can be split into frames again.
Bytes flatten(std::span<const std::uint8_t> message)
{
    Bytes flat;
    for (Bytes const& frame : plain_frames(message))
        append(flat, frame);
    return flat;
}

}
