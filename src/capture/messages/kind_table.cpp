#include "capture/messages/kind_table.h"

#include "capture/messages/hit_bytes.h"

#include <array>

namespace ky::capture {

bool Message::has_opcode(std::uint8_t first, std::uint8_t second) const
{
    return prefix && capture::bytes_at(bytes, *prefix, first, second);
}

Message make_message(std::span<const std::uint8_t> bytes) { return Message { bytes, capture::prefix_length(bytes) }; }

namespace {

template<std::uint8_t A, std::uint8_t B>
bool opcode(Message const& message)
{
    return message.has_opcode(A, B);
}

// Party left: the opcode and two zero bytes, and nothing else after the prefix.
template<std::uint8_t A, std::uint8_t B>
bool opcode_then_two_zeros_alone(Message const& message)
{
    return message.has_opcode(A, B) && message.bytes.size() - *message.prefix == 4
        && capture::bytes_at(message.bytes, *message.prefix + 2, 0x00, 0x00);
}

bool login_started(Message const& message)
{
    return message.bytes.size() == 8 && capture::bytes_at(message.bytes, 1, 0x63, 0xE2);
}

bool loot_roll(Message const& message)
{
    if (!message.prefix || message.bytes.size() < *message.prefix + 2)
        return false;
    std::uint8_t first = message.bytes[*message.prefix];
    return first >= 0x21 && first <= 0x2B && message.bytes[*message.prefix + 1] == 0x57;
}

bool reward_cards(Message const& message)
{
    return message.has_opcode(0x0A, 0x57) && capture::bytes_at(message.bytes, *message.prefix + 2, 0x00, 0x00);
}

// The decoder of a kind that is recognised but not decoded yet.
// TODO: each such row gets its decoder as its message kind is taken on.
bool not_decoded(StreamProcessor&, Message const&) { return false; }

constexpr std::array KINDS = {
    KindEntry { 10, Chain::Also, "hp update", opcode<0x1B, 0x92>, not_decoded },
    KindEntry { 11, Chain::Also, "party-scope record", opcode<0x06, 0x38>, not_decoded },
    KindEntry { 12, Chain::Also, "party left", opcode_then_two_zeros_alone<0x13, 0x92>, not_decoded },
    KindEntry { 12, Chain::Also, "party left", opcode_then_two_zeros_alone<0x1D, 0x97>, not_decoded },
    KindEntry { 13, Chain::Also, "party join", opcode<0x0B, 0x97>, not_decoded },
    KindEntry { 14, Chain::Also, "content counts", opcode<0x0C, 0x61>, not_decoded },
    KindEntry { 14, Chain::Else, "content board", opcode<0x0B, 0x61>, not_decoded },
    KindEntry { 15, Chain::Also, "membership", opcode<0x3B, 0xE3>, not_decoded },
    KindEntry { 16, Chain::Also, "daily duty given up", opcode<0x0D, 0x8D>, not_decoded },
    KindEntry { 16, Chain::Also, "daily duty taken", opcode<0x20, 0x8D>, not_decoded },
    KindEntry { 16, Chain::Also, "daily duty board", opcode<0x1C, 0x8D>, not_decoded },
    KindEntry { 17, Chain::Also, "craft count", opcode<0x8B, 0x8D>, not_decoded },
    KindEntry { 17, Chain::Also, "shop limit", opcode<0x8F, 0x56>, not_decoded },
    KindEntry { 17, Chain::Also, "craft counts", opcode<0x8F, 0x8D>, not_decoded },
    KindEntry { 17, Chain::Also, "shop limits", opcode<0x8E, 0x56>, not_decoded },
    KindEntry { 18, Chain::Also, "Kinah at login", opcode<0xA5, 0xFF>, not_decoded },
    KindEntry { 18, Chain::Also, "Kinah", opcode<0xA6, 0xFF>, not_decoded },
    KindEntry { 18, Chain::Also, "Abyss Points", opcode<0xA9, 0xFF>, not_decoded },
    KindEntry { 18, Chain::Also, "Abyss Points with kill counts", opcode<0xAB, 0xFF>, not_decoded },
    KindEntry { 19, Chain::Also, "stagger gauge", opcode<0x05, 0xE0>, not_decoded },
    KindEntry { 20, Chain::Also, "own-stats record", opcode<0x4A, 0x36>, not_decoded },
    KindEntry { 21, Chain::Also, "server move", opcode<0x16, 0x36>, not_decoded },
    KindEntry { 22, Chain::Also, "login started", login_started, not_decoded },
    KindEntry { 22, Chain::Else, "login record", opcode<0x53, 0x20>, not_decoded },
    KindEntry { 23, Chain::Also, "despawn and kill notices", opcode<0x41, 0x36>, not_decoded },
    KindEntry { 23, Chain::Also, "despawn and kill notices", opcode<0x42, 0x36>, not_decoded },
    KindEntry { 24, Chain::Also, "zone change", opcode<0x23, 0x36>, not_decoded },
    KindEntry { 25, Chain::Also, "map load", opcode<0x21, 0x36>, not_decoded },
    KindEntry { 26, Chain::Also, "dungeon state", opcode<0x00, 0x61>, not_decoded },
    KindEntry { 27, Chain::Also, "timed event", opcode<0x01, 0x60>, not_decoded },
    KindEntry { 28, Chain::Also, "server pairing", opcode<0x0A, 0x40>, not_decoded },
    KindEntry { 29, Chain::Also, "combat power", opcode<0x56, 0x36>, not_decoded },
    KindEntry { 31, Chain::Also, "gear score", opcode<0x1D, 0x56>, not_decoded },
    KindEntry { 32, Chain::Also, "skill levels", opcode<0x00, 0x51>, not_decoded },
    KindEntry { 33, Chain::Also, "specialities", opcode<0x00, 0x39>, not_decoded },
    KindEntry { 34, Chain::Also, "genus", opcode<0x00, 0x90>, not_decoded },
    KindEntry { 35, Chain::Also, "actor row", opcode<0x01, 0x91>, not_decoded },
    KindEntry { 36, Chain::Also, "recent entry", opcode<0x55, 0x8D>, not_decoded },
    KindEntry { 37, Chain::Also, "Abyss siege", opcode<0x05, 0xE3>, not_decoded },
    KindEntry { 37, Chain::Also, "Abyss siege", opcode<0x07, 0xE3>, not_decoded },
    KindEntry { 38, Chain::Also, "flight power", opcode<0x00, 0x8D>, not_decoded },
    KindEntry { 39, Chain::Also, "life values", opcode<0x00, 0x8D>, not_decoded },
    KindEntry { 40, Chain::Also, "black market", opcode<0x91, 0x56>, not_decoded },
    KindEntry { 41, Chain::Also, "loot roll", loot_roll, not_decoded },
    KindEntry { 43, Chain::Also, "inventory bag", opcode<0x11, 0x56>, not_decoded },
    KindEntry { 43, Chain::Else, "inventory changes", opcode<0x1B, 0x56>, not_decoded },
    KindEntry { 44, Chain::Also, "item totals", opcode<0x1B, 0x56>, not_decoded },
    KindEntry { 44, Chain::Else, "gathering", opcode<0x31, 0x8D>, not_decoded },
    KindEntry { 44, Chain::Else, "gathering", opcode<0x33, 0x8D>, not_decoded },
    KindEntry { 44, Chain::Else, "loot drops", opcode<0x1E, 0x56>, not_decoded },
    KindEntry { 44, Chain::Else, "reward cards", reward_cards, not_decoded },
    KindEntry { 45, Chain::Also, "supply boards", opcode<0x56, 0xE2>, not_decoded },
};

}

std::span<const KindEntry> kind_table() { return KINDS; }

}
