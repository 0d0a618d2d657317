#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ky::capture {

class StreamProcessor;

// One framed message as the dispatcher sees it: the bytes from the length
// prefix on, and where the two opcode bytes sit when the prefix is sound.
struct Message {
    std::span<const std::uint8_t> bytes;
    std::optional<std::size_t> prefix; // bytes of the length prefix; none when it does not end in time

    bool has_opcode(std::uint8_t first, std::uint8_t second) const;
    // The body starts after the two opcode bytes; only meaningful with a prefix.
    std::size_t body_start() const { return prefix.value_or(0) + 2; }
};

Message make_message(std::span<const std::uint8_t> bytes);

// How an entry relates to the one before it in the same row.
enum class Chain : std::uint8_t {
    Also, // tried whatever the entry before found
    Else, // tried only when the entries before it in the row found nothing
};

// One message kind of the dispatcher's table: its stage, its name, the test
// of its bytes and the decoder that hands its record to the store. A decoder
// answers true when it applied a record.
struct KindEntry {
    int stage { 0 };
    Chain chain { Chain::Also };
    std::string_view name;
    bool (*matches)(Message const&) { nullptr };
    bool (*decode)(StreamProcessor&, Message const&) { nullptr };
};

// The kinds of stages 10 to 45 in dispatch order. Any thread (read-only).
std::span<const KindEntry> kind_table();

// The stage of the hp update, whose result the damage-over-time fallback reads.
constexpr int HP_UPDATE_STAGE = 10;

}
