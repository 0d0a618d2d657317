/*
 * Cuts a byte stream into length-prefixed frames, finds where frames begin when the position is
 * lost, and unpacks compressed bundles. split_frames steps over noise byte by byte and stops at
 * data that more bytes may still complete; the consumed offset marks where the unread rest begins.
 * Decoding draws on a per-thread budget, and once that is spent bundles are refused until it is
 * reset. A frame list can also be turned into the ranges that lie outside compressed frames, for
 * searching the raw bytes.
 */
#include "capture/stream/framing.h"

#include "base/varint.h"
#include "capture/stream/known_kinds.h"
#include "capture/stream/lz4_block.h"
#include "capture/stream/tls_record.h"

#include <algorithm>

namespace ky::framing {

namespace {

// Each thread has its own budget, so a reset affects only bundles decoded on the calling thread.
thread_local std::size_t t_bundle_budget = BUNDLE_BUDGET;

constexpr std::size_t MAX_LENGTH_BYTES = 5;
// An incomplete plain frame claiming more than this is taken for noise.
constexpr std::size_t MAX_INCOMPLETE_FRAME_SIZE = 0x4000;

using LengthStatus = varint::FrameLengthStatus;
using Length = varint::FrameLength;

// Has no bounds check: four bytes must be present at `at`. Each byte is widened before its shift,
// since a promoted int shifted by 24 could reach the sign bit.
std::uint32_t u32_le_inside(std::span<const std::uint8_t> buffer, std::size_t at)
{
    return static_cast<std::uint32_t>(buffer[at]) | static_cast<std::uint32_t>(buffer[at + 1]) << 8
        | static_cast<std::uint32_t>(buffer[at + 2]) << 16 | static_cast<std::uint32_t>(buffer[at + 3]) << 24;
}

// The total size of the frame a length announces: L − 4 body bytes after c length bytes.
std::size_t frame_total(const Length& length)
{
    // Callers first make sure the value is at least 4, or the unsigned sum could wrap. A one-byte
    // length of 20 gives 17 bytes in all: the length byte and 16 of body.
    return static_cast<std::size_t>(length.value) + length.bytes - 4;
}

// Both marker bytes must belong to the frame, so with a one-byte length the total has to be 3 or
// more. The frame must already be known to lie whole in the buffer, as only its total is tested
// here.
bool is_compressed(std::span<const std::uint8_t> buffer, std::size_t start, std::size_t header_len, std::size_t total)
{
    return total > header_len + 1 && buffer[start + header_len] == 0xFF && buffer[start + header_len + 1] == 0xFF;
}

// At least six body bytes present, FF FF and a decoded size of 1..1,000,000.
bool is_plausible_bundle(std::span<const std::uint8_t> buffer, std::size_t body)
{
    if (body + 6 > buffer.size())
        return false;
    if (buffer[body] != 0xFF || buffer[body + 1] != 0xFF)
        return false;
    std::uint32_t raw = u32_le_inside(buffer, body + 2);
    return raw >= 1 && raw <= MAX_BUNDLE_RAW_SIZE;
}

// A frame that may open the stream after a gap: its second opcode byte is one
// of the busy families (bundles among them), or both bytes name a kind the
// dispatcher decodes (a stagger gauge, an HP update, a party join...).
bool is_start_kind(std::span<const std::uint8_t> buffer, std::size_t body)
{
    // Reads two body bytes unchecked; accepts_start_at makes sure that both are present before it
    // asks.
    std::uint8_t const second = buffer[body + 1];
    if (second == 0x36 || second == 0x37 || second == 0x38 || second == 0x8D || second == 0xFF)
        return true;
    return capture::is_decoded_kind(buffer[body], second);
}

std::size_t skip_zero_bytes(std::span<const std::uint8_t> buffer, std::size_t at)
{
    while (at < buffer.size() && buffer[at] == 0)
        ++at;
    return at;
}

// Guards against chance matches by following up to three frames from i, skipping zero bytes
// between them. The first must be whole. If nothing follows it, it must be a plausible bundle; a
// second frame that is cut short must be one too, while a second that ends the buffer exactly is
// proof enough.
bool accepts_start_at(std::span<const std::uint8_t> buffer, std::size_t i)
{
    std::size_t size = buffer.size();

    // First frame: a valid length, the first two body bytes, an opcode family byte.
    Length first = varint::frame_length(buffer, i);
    if (first.status != LengthStatus::Ok || first.value < 4)
        return false;
    std::size_t first_total = frame_total(first);
    if (first_total < 1 || first_total > MAX_LIVE_FRAME_SIZE)
        return false;
    if (i + first.bytes + 1 >= size || !is_start_kind(buffer, i + first.bytes))
        return false;
    bool first_bundle = is_plausible_bundle(buffer, i + first.bytes);
    if (i + first_total > size)
        return false;

    std::size_t second_start = skip_zero_bytes(buffer, i + first_total);
    if (second_start == size)
        return first_bundle;

    Length second = varint::frame_length(buffer, second_start);
    if (second.status != LengthStatus::Ok || second.value < 4)
        return false;
    std::size_t second_total = frame_total(second);
    if (second_total > MAX_LIVE_FRAME_SIZE)
        return false;
    if (second_start + second.bytes + 1 >= size || !is_start_kind(buffer, second_start + second.bytes))
        return false;
    bool second_bundle = is_plausible_bundle(buffer, second_start + second.bytes);
    if (second_start + second_total > size)
        return second_bundle;
    if (second_start + second_total == size)
        return true;

    std::size_t third_start = skip_zero_bytes(buffer, second_start + second_total);
    if (third_start == size)
        return true;
    Length third = varint::frame_length(buffer, third_start);
    if (third.status != LengthStatus::Ok || third.value < 4)
        return false;
    std::size_t third_total = frame_total(third);
    if (third_total > MAX_LIVE_FRAME_SIZE)
        return false;
    if (third_start + third_total <= size)
        return true;
    // The third frame is cut short and its kind is not tested, so its claimed size decides: a
    // plausible bundle may be as long as any live frame, anything else at most 16384 bytes.
    std::size_t limit = is_plausible_bundle(buffer, third_start + third.bytes) ? MAX_LIVE_FRAME_SIZE : MAX_INCOMPLETE_FRAME_SIZE;
    return third_total <= limit;
}

}

SplitResult split_frames(std::span<const std::uint8_t> buffer)
{
    SplitResult result;
    std::size_t size = buffer.size();
    // Room for the frames of a packet's worth of short messages, so that most calls
    // allocate the list once.
    result.frames.reserve(std::min<std::size_t>(size / 16 + 1, 64));
    std::size_t i = 0;
    while (i < size) {
        std::uint8_t byte = buffer[i];
        if (byte == 0) {
            ++i;
            continue;
        }
        // These four values are the TLS record types. A record size of zero means there is no
        // record here, and the byte is then read as the start of a frame length.
        if (byte >= 0x14 && byte <= 0x17) {
            if (std::size_t record = capture::tls_record_size(buffer.subspan(i))) {
                if (i + record > size)
                    break;
                i += record;
                continue;
            }
        }

        Length length = varint::frame_length(buffer, i);
        if (length.status != LengthStatus::Ok) {
            // With fewer than five bytes left the length may only be cut short, so the walk stops
            // and waits; otherwise the byte is noise and is skipped. In a buffer of 10, offset 6
            // stops and offset 5 is skipped.
            if (i + MAX_LENGTH_BYTES > size)
                break;
            ++i;
            continue;
        }
        if (length.value < 4) {
            ++i;
            continue;
        }
        std::size_t total = frame_total(length);
        if (total == 0 || total > MAX_LIVE_FRAME_SIZE) {
            ++i;
            continue;
        }
        if (i + total <= size) {
            result.frames.push_back({ i, i + total, length.bytes, is_compressed(buffer, i, length.bytes, total) });
            i += total;
            continue;
        }
        // The frame runs past the buffer.
        if (is_plausible_bundle(buffer, i + length.bytes))
            break;
        // A frame not recognised as a bundle is waited for only up to this claimed size. Beyond it
        // one byte is skipped, so that a bogus length cannot hold up the stream.
        if (total > MAX_INCOMPLETE_FRAME_SIZE) {
            ++i;
            continue;
        }
        break;
    }
    result.consumed = std::min(i, size);
    return result;
}

// Stricter than split_frames: a bad length or a frame running past the end stops the walk instead
// of moving on by a byte. TLS records are not looked for, and no size limit applies but the
// buffer's end.
SplitResult split_inner_frames(std::span<const std::uint8_t> buffer)
{
    SplitResult result;
    std::size_t size = buffer.size();
    std::size_t i = 0;
    while (i < size) {
        if (buffer[i] == 0) {
            ++i;
            continue;
        }
        Length length = varint::frame_length(buffer, i);
        if (length.status != LengthStatus::Ok)
            break;
        if (length.value < 4) {
            ++i;
            continue;
        }
        std::size_t total = frame_total(length);
        if (total > size - i)
            break;
        result.frames.push_back({ i, i + total, length.bytes, is_compressed(buffer, i, length.bytes, total) });
        i += total;
    }
    result.consumed = i;
    return result;
}

std::optional<std::size_t> find_frame_start(std::span<const std::uint8_t> buffer)
{
    // Limits only where a start may lie; the frames that prove it are checked against the whole
    // buffer.
    std::size_t limit = std::min(buffer.size(), FRAME_START_SEARCH_LIMIT);
    for (std::size_t i = 0; i < limit; ++i) {
        if (buffer[i] != 0 && accepts_start_at(buffer, i))
            return i;
    }
    return std::nullopt;
}

// The body is two marker bytes, four bytes of decoded size, then the block. The marker is not
// tested here, so the caller must pass only bodies of compressed frames.
std::optional<std::vector<std::uint8_t>> decompress_bundle(std::span<const std::uint8_t> body)
{
    if (body.size() <= 6)
        return std::nullopt;
    std::uint32_t raw = u32_le_inside(body, 2);
    if (raw == 0 || raw > MAX_BUNDLE_RAW_SIZE)
        return std::nullopt;
    // A bundle too large for what is left is refused without charge, so a smaller one may still
    // fit: with 1000 left, 1500 is refused and 600 then leaves 400.
    if (t_bundle_budget < raw)
        return std::nullopt;
    // Charged before decoding and kept on failure, so broken bundles cost as much as good ones.
    t_bundle_budget -= raw;
    return capture::decode_block(body.subspan(6), raw);
}

// Spans must be in ascending order without overlap, as both splitters produce them. With a total
// of 100, a plain frame at 10 to 30 and a compressed one at 30 to 60, the ranges are 0 to 10, 10
// to 30 and 60 to 100.
std::vector<ByteRange> unframed_spans(std::span<const FrameSpan> spans, std::size_t total)
{
    std::vector<ByteRange> ranges;
    // Each span adds at most the gap before it and itself, and the tail adds one more.
    ranges.reserve(spans.size() * 2 + 1);
    std::size_t previous_end = 0;
    for (const FrameSpan& span : spans) {
        if (previous_end < span.start)
            ranges.push_back({ previous_end, span.start });
        previous_end = span.end;
        if (!span.compressed)
            ranges.push_back({ span.start, span.end });
    }
    if (previous_end < total)
        ranges.push_back({ previous_end, total });
    return ranges;
}

void reset_bundle_budget() { t_bundle_budget = BUNDLE_BUDGET; }

std::size_t bundle_budget() { return t_bundle_budget; }

}
