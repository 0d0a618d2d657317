#pragma once

#include "capture/evidence_slice_blinding.h"
#include "capture/evidence_slice_opcode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// What of the replayed traffic enters an evidence slice: allowlisted game
// messages, blinded in place; records of interest found inside other messages,
// wrapped in carrier frames; and the kept contents of bundles, packed again
// into rebuilt bundles. Runs on the builder's thread; the only shared state is
// that thread's bundle budget.
namespace ky::capture {

// Counters of a slice build's replay, every packet counted whatever its time.
struct SliceStats {
    std::uint64_t packets_seen { 0 }; // plain frames examined, at top level and inside bundles
    std::uint64_t packets_kept { 0 }; // allowlisted plain frames kept
    std::uint64_t bytes_seen { 0 };
    std::uint64_t bytes_kept { 0 }; // of the allowlisted frames kept and the carrier frames made
    std::uint64_t names_blinded { 0 };
    std::uint64_t bundles_seen { 0 }; // decoded, nested ones included

    bool operator==(SliceStats const&) const = default;
};

struct SliceKind {
    Opcode opcode;
    std::string_view name;
    bool in_context; // also kept long before the fight
};

// The message kinds a slice keeps, in the order of the file's header.
inline constexpr std::array<SliceKind, 19> SLICE_ALLOWLIST { {
    { { 0x04, 0x38 }, "damage", false },
    { { 0x05, 0x38 }, "damage over time", false },
    { { 0x1B, 0x92 }, "hp/mp update", false },
    { { 0x04, 0x8D }, "summon ownership", true },
    { { 0x23, 0x36 }, "zone change", true },
    { { 0x21, 0x36 }, "map load", true },
    { { 0x41, 0x36 }, "death / spawn", true },
    { { 0x42, 0x36 }, "death (post 2026-06 opcode shift)", true },
    { { 0x40, 0x36 }, "summon spawn", true },
    { { 0x44, 0x36 }, "player spawn", true },
    { { 0x45, 0x36 }, "player spawn", true },
    { { 0x33, 0x36 }, "self identity", true },
    { { 0x02, 0x97 }, "party roster", true },
    { { 0x00, 0x61 }, "dungeon state", true },
    { { 0x2A, 0x38 }, "buff/debuff added", true },
    { { 0x2B, 0x38 }, "buff/debuff changed", false },
    { { 0x2C, 0x38 }, "buff/debuff removed", true },
    // Kept only when the byte after the varint that follows the opcode is not 00.
    { { 0x4A, 0x36 }, "own stats changed", true },
    { { 0x49, 0x36 }, "own stats, the whole sheet", true },
} };

// The full allowlist for the fight and the minute before it; the context
// allowlist, without damage, HP and buff changes, for the half hour before that.
enum class Allowlist {
    Full,
    Context,
};

namespace evidence_slice {

// The opcode of a carrier frame: no game message has it.
inline constexpr Opcode CARRIER = { 0xC4, 0xB7 };

struct WalkResult {
    std::vector<std::vector<std::uint8_t>> kept;
    std::size_t consumed { 0 }; // the bytes to drop from the front of the walked buffer
};

// Splits a reassembled stream into frames and keeps what a slice takes of them,
// blinded. An incomplete frame at the end is left for the next call.
WalkResult walk_frames(std::span<const std::uint8_t> bytes, Allowlist allowlist, BlindContext& context, SliceStats& stats);

// The kept inner frames of a bundle's decoded bytes, concatenated; nothing past
// the fourth level of nesting.
std::vector<std::uint8_t> walk_bundle(
    std::span<const std::uint8_t> decoded, int depth, Allowlist allowlist, BlindContext& context, SliceStats& stats);

// Carrier frames for the records found inside a message that is not kept:
// damage records and spawn or player records, overlapping ranges merged.
std::vector<std::vector<std::uint8_t>> find_embedded(std::span<const std::uint8_t> frame, Allowlist allowlist);

bool is_allowlisted(std::span<const std::uint8_t> frame, Allowlist allowlist);

// The entity id that follows the frame's opcode when the opcode is one of `opcodes`.
std::optional<std::uint32_t> entity_after_opcode(std::span<const std::uint8_t> frame, std::span<const Opcode> opcodes);

// A frame: the length (body + 4) as LEB128, then the body.
std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> body);
// A frame carrying bytes found inside another message.
std::vector<std::uint8_t> carrier_frame(std::span<const std::uint8_t> bytes);
// A bundle frame of `inner`, compressed as one LZ4 block. The compressor is
// deterministic, so compressing the decoded bytes again gives the same frame.
std::vector<std::uint8_t> rebundle(std::span<const std::uint8_t> inner);

// Every plain frame of a kept message, bundles decoded down to the fourth level.
std::vector<std::vector<std::uint8_t>> plain_frames(std::span<const std::uint8_t> message);
// The same frames concatenated.
std::vector<std::uint8_t> flatten(std::span<const std::uint8_t> message);

}

}
