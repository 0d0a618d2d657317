#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The unsigned LEB128 numbers of the game's wire, one reader per place that uses
// them. They share the form (seven bits a byte, lowest first, bit 7 set while
// another byte follows) and differ in how long they may run and what the last
// byte may hold; each function says its rule. Pure; any thread.
namespace ky::varint {

struct Varint {
    std::uint32_t value { 0 };
    std::size_t length { 0 };

    bool operator==(Varint const&) const = default;
};

// A field inside a message (entity ids, kinds, amounts, part values): 1 to 5
// bytes; the fifth must be below 0x80 with bit 3 clear, and its bits 4 to 6 are
// ignored, so every value is below 2^31. Nothing when it runs past the end of
// `bytes` or breaks the rule. read_message_field applies the whole rule;
// message_field answers a one-byte field without it.
std::optional<Varint> read_message_field(std::span<const std::uint8_t> bytes);
inline std::optional<Varint> message_field(std::span<const std::uint8_t> bytes)
{
    // Kinds, results and most small fields are one byte, and a hit alone reads
    // seven fields: those are answered here, without a call.
    if (!bytes.empty() && bytes[0] < 0x80)
        return Varint { bytes[0], 1 };
    return read_message_field(bytes);
}

// The same rule at `position` of `bytes`; nothing when `position` is past the end.
std::optional<Varint> message_field_at(std::span<const std::uint8_t> bytes, std::size_t position);

// A count of a content entry (entry counts and their extras): a message field
// (above) whose value is at most 1,000,000, since no count of the game's day and
// week figures comes near that and a larger one means the bytes are something else.
inline constexpr std::uint32_t MAX_CONTENT_ENTRY_VALUE = 1'000'000;
std::optional<Varint> content_entry_value(std::span<const std::uint8_t> bytes);
std::optional<Varint> content_entry_value_at(std::span<const std::uint8_t> bytes, std::size_t position);

// A field of the records that name no narrower rule (entity ids of spawns,
// player and self records, name lists): 1 to 5 bytes, the fifth below 0x80;
// only the low 32 bits of the value are kept. Nothing when it runs past the end
// or the fifth byte says another follows.
std::optional<Varint> record_field(std::span<const std::uint8_t> bytes);
std::optional<Varint> record_field_at(std::span<const std::uint8_t> bytes, std::size_t position);

// A 64-bit field (the HP figures of a spawn): 1 to 10 bytes, the tenth must end
// it; bits past 64 are dropped, and a value that reads negative as a signed
// 64-bit number counts as 0.
struct Varint64 {
    std::int64_t value { 0 };
    std::size_t length { 0 };

    bool operator==(Varint64 const&) const = default;
};
std::optional<Varint64> wide_field(std::span<const std::uint8_t> bytes);

// A number of the black market's page (its length prefix and its count of
// goods): 1 to 6 bytes, the sixth must end it, so the value has at most 42 bits.
// Nothing when it runs past the end or a sixth byte says another follows.
std::optional<Varint64> black_market_field(std::span<const std::uint8_t> bytes);

// The length prefix in front of a message, as the decoders skip it: it must end
// within five bytes and within the message; its value is not used.
std::optional<std::size_t> message_prefix_length(std::span<const std::uint8_t> message);

// A field of the table messages (actor rows, recent entries, supply boards):
// 1 to 6 bytes, the sixth below 0x80, so every value fits 42 bits. Nothing when
// it runs past the end of `bytes` or the sixth byte says another follows.
std::optional<Varint64> table_field(std::span<const std::uint8_t> bytes);
std::optional<Varint64> table_field_at(std::span<const std::uint8_t> bytes, std::size_t position);

// The length prefix in front of a table message: as message_prefix_length, but
// it may run to six bytes, the sixth below 0x80.
std::optional<std::size_t> table_prefix_length(std::span<const std::uint8_t> message);

// A general 32-bit number (ByteReader::varint32): 1 to 5 bytes whose value fits
// 32 bits, so a fifth byte may hold at most 0x0F.
enum class Number32Status : std::uint8_t {
    Ok,
    Truncated,
    Overflow, // the fifth byte carries bits above bit 31
    TooLong, // the fifth byte says another follows
};
struct Number32 {
    Number32Status status { Number32Status::Truncated };
    Varint varint;
};
Number32 number32(std::span<const std::uint8_t> bytes);

// The length of a frame of the stream, at `at`: 1 to 5 bytes; bits of the fifth
// byte above bit 31 are dropped; a length of 0 or one with bit 31 set is invalid
// (the frame scanner treats it as noise, not as a huge frame).
enum class FrameLengthStatus : std::uint8_t {
    Ok,
    Incomplete, // the buffer ends inside the length
    Overlong, // the fifth byte says another follows
    Invalid, // 0, or bit 31 set
};
struct FrameLength {
    FrameLengthStatus status { FrameLengthStatus::Incomplete };
    std::uint32_t value { 0 };
    std::size_t bytes { 0 };
};
FrameLength frame_length(std::span<const std::uint8_t> buffer, std::size_t at);

// The length prefix of a bundle embedded in a plain message, read backwards from
// the bundle's FF FF at `mark` (which must be at least 1): the three-byte form
// (two bytes with bit 7 set, then one without), then the two-byte form, then the
// single byte before `mark` read as a signed byte. Each form is offered only when
// its bytes have that shape; the caller tries them in this order.
std::vector<std::int64_t> embedded_bundle_lengths(std::span<const std::uint8_t> frame, std::size_t mark);

}
