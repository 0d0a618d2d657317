#pragma once

#include "base/varint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the slice code reads of a whole frame: where its body starts and its
// two opcode bytes. Pure; any thread.
namespace ky::capture {

// Two bytes in wire order.
using Opcode = std::array<std::uint8_t, 2>;

namespace evidence_slice {

// The bytes of a frame or a slice as they are built.
using Bytes = std::vector<std::uint8_t>;

// The kinds more than one step of the slice code looks at.
constexpr Opcode DUNGEON_STATE { 0x00, 0x61 };
constexpr Opcode OWN_STATS_CHANGED { 0x4A, 0x36 };
// A dungeon state of this body length carries two times (not names).
constexpr std::size_t DUNGEON_TIMES_BODY = 23;

// Where the body starts: after a length that ends within five bytes and
// within the frame, whatever its value. Nothing otherwise.
inline std::optional<std::size_t> body_start(std::span<const std::uint8_t> frame)
{
    varint::FrameLength const length = varint::frame_length(frame, 0);
    if (length.status != varint::FrameLengthStatus::Ok && length.status != varint::FrameLengthStatus::Invalid)
        return std::nullopt;
    return length.bytes;
}

// The first two body bytes; nothing when the length is incomplete or the body
// is shorter.
inline std::optional<Opcode> opcode_of(std::span<const std::uint8_t> frame)
{
    auto const start = body_start(frame);
    if (!start || *start + 2 > frame.size())
        return std::nullopt;
    return Opcode { frame[*start], frame[*start + 1] };
}

}

}
