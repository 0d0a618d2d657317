#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The game's frame format. A frame is an unsigned LEB128 length L (1..5 bytes) and a
// body of L − 4 bytes: the length counts the body plus four, not its own bytes. A
// bundle is a frame whose body starts FF FF, then the decoded size (u32 little-endian)
// and one LZ4 block holding more frames in the same format.
//
// The scanners are pure and may run on any thread. Bundle decoding charges a
// per-thread budget, so each thread that walks frames resets its own.
namespace ky::framing {

// A frame found in a buffer; offsets are into the scanned buffer.
struct FrameSpan {
    std::size_t start { 0 }; // first length byte
    std::size_t end { 0 }; // just past the last byte
    std::size_t header_len { 0 }; // number of length bytes; the body starts at start + header_len
    bool compressed { false }; // the body is at least 2 bytes and starts FF FF

    bool operator==(const FrameSpan&) const = default;
};

// A half-open range of buffer offsets.
struct ByteRange {
    std::size_t start { 0 };
    std::size_t end { 0 };

    bool operator==(const ByteRange&) const = default;
};

struct SplitResult {
    std::vector<FrameSpan> frames;
    // Where scanning stopped: everything before it is a frame, a skipped TLS record or
    // skipped noise; everything from it on must be offered again with more bytes.
    std::size_t consumed { 0 };
};

inline constexpr std::size_t MAX_LIVE_FRAME_SIZE = 0xFFFF;
inline constexpr std::uint32_t MAX_BUNDLE_RAW_SIZE = 1'000'000;
inline constexpr std::size_t BUNDLE_BUDGET = 8'000'000;
inline constexpr std::size_t FRAME_START_SEARCH_LIMIT = 8'192;
// After a hole, the search for a frame start gives up once this much has gathered.
inline constexpr std::size_t RESYNC_GIVE_UP = 0x4000;

// Splits the live stream. Zero bytes, TLS records and bytes that cannot start a frame
// are skipped; an incomplete frame (or a plausible bundle still arriving) stops the scan.
SplitResult split_frames(std::span<const std::uint8_t> buffer);

// Splits the decoded contents of a bundle: no TLS records, no size limit; anything
// that is not a whole frame ends the scan. `consumed` is where it ended.
SplitResult split_inner_frames(std::span<const std::uint8_t> buffer);

// A plausible frame start among the first 8,192 offsets, confirmed by the frames that
// follow it; nothing when none is found.
std::optional<std::size_t> find_frame_start(std::span<const std::uint8_t> buffer);

// Decodes a bundle's body (from its FF FF on). Gives nothing for a body too short, a
// decoded size of 0 or above 1,000,000, a size above the thread's remaining budget
// (nothing is charged then) or a block that breaks the LZ4 format (the size is charged).
// The result may be shorter than the announced size.
std::optional<std::vector<std::uint8_t>> decompress_bundle(std::span<const std::uint8_t> body);

// The ranges between frames and the ranges of plain (not compressed) frames, in order,
// and the tail from the last frame's end to `total`.
std::vector<ByteRange> unframed_spans(std::span<const FrameSpan> spans, std::size_t total);

// Gives the calling thread a fresh budget of 8,000,000 decoded bytes. Called before
// each top-level frame.
void reset_bundle_budget();

// What the calling thread may still decode.
std::size_t bundle_budget();

}
