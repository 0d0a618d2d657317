#pragma once

#include "base/varint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What the slice code reads of a whole frame: where its body starts and its
// two opcode bytes. Pure; any thread.
namespace ky::capture {

// Two bytes in wire order.
using Opcode = std::array<std::uint8_t, 2>;

namespace evidence_slice {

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
