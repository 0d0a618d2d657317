#include "capture/messages/profile_reader.h"

#include "base/byte_reader.h"
#include "base/text.h"
#include "capture/messages/character_records.h"
#include "combat/store/servers/servers.h"
#include "i18n/characters.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace ky::capture {

namespace {

// Only so much of a long tail is searched for the legion.
constexpr std::size_t LEGION_WINDOW = 200;
constexpr std::size_t MAX_LEGION = 24;
// The marker of the combat power and Abyss grade lies near the tail's end.
constexpr std::size_t MARKER_WINDOW = 40;
constexpr std::int32_t LEVEL_MARKER = -3000;

// Letters and numbers of any script, and plain spaces.
bool is_legion_text(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto const character = decode_utf8_at(text, i);
        if (!character || (character->code != U' ' && !i18n::is_letter_or_number(character->code)))
            return false;
        i += character->length;
    }
    return true;
}

// A u16 that is not 0, a u32 of 0, the server id (u16) and the legion text.
void read_server_and_legion(std::span<const std::uint8_t> tail, combat::ActorProfile& profile)
{
    std::size_t const w = std::min(tail.size(), LEGION_WINDOW);
    for (std::size_t i = 0; i + 10 < w; ++i) {
        if (u16_le_at(tail, i) == 0u || u32_le_at(tail, i + 2) != 0u)
            continue;
        auto const server = u16_le_at(tail, i + 6);
        if (!server || !combat::is_valid_server_id(*server))
            continue;
        std::size_t const length = tail[i + 8];
        if (length < 1 || length > MAX_LEGION || i + 9 + length > w)
            continue;
        std::string_view const text(reinterpret_cast<char const*>(tail.data() + i + 9), length);
        if (!is_valid_utf8(text) || !is_legion_text(text))
            continue;
        profile.server_id = *server;
        profile.legion = std::string(text);
        return;
    }
}

// -3000, the level (1..99), 0, the gear score (1..10,000), as i32 each.
void read_level_and_gear_score(std::span<const std::uint8_t> tail, combat::ActorProfile& profile)
{
    for (std::size_t p = 0; p + 16 < tail.size(); ++p) {
        if (u32_le_at(tail, p) != static_cast<std::uint32_t>(LEVEL_MARKER) || u32_le_at(tail, p + 8) != 0u)
            continue;
        auto const level = static_cast<std::int32_t>(*u32_le_at(tail, p + 4));
        auto const gear_score = static_cast<std::int32_t>(*u32_le_at(tail, p + 12));
        if (level < 1 || level > 99 || gear_score < 1 || gear_score > 10'000)
            continue;
        profile.level = static_cast<std::uint32_t>(level);
        profile.gear_score = static_cast<std::uint32_t>(gear_score);
        return;
    }
}

// The index just past the last F4 CB 1F of the tail's last 40 bytes.
std::optional<std::size_t> marker_end(std::span<const std::uint8_t> tail)
{
    std::size_t const n = tail.size();
    std::size_t const window = std::min(n, MARKER_WINDOW);
    if (window < 3)
        return std::nullopt;
    for (std::size_t m = n - 3 + 1; m-- > n - window;) {
        if (tail[m] == 0xF4 && tail[m + 1] == 0xCB && tail[m + 2] == 0x1F)
            return m + 3;
    }
    return std::nullopt;
}

// After the marker: a byte of 1..64 at E+4 and three zero bytes, then a u64 of
// 1,000..3,000,000 that ends one or two bytes before the tail's end, at E+8,
// E+9, E+12 or E+13.
void read_combat_power(std::span<const std::uint8_t> tail, std::size_t e, combat::ActorProfile& profile)
{
    std::size_t const n = tail.size();
    if (n - e < 17 || tail[e + 4] < 1 || tail[e + 4] > 64 || tail[e + 5] != 0 || tail[e + 6] != 0 || tail[e + 7] != 0)
        return;
    for (std::size_t offset : { 8, 9, 12, 13 }) {
        std::size_t const end = e + offset + 8;
        if (end > n || (n - end != 1 && n - end != 2))
            continue;
        auto const power = u64_le_at(tail, e + offset);
        if (power && *power >= 1'000 && *power <= 3'000'000) {
            profile.combat_power = *power;
            return;
        }
    }
}

}

combat::ActorProfile read_profile(std::span<const std::uint8_t> tail)
{
    combat::ActorProfile profile;
    auto const class_code = u32_le_at(tail, 0);
    profile.class_index = class_code ? class_from_code(*class_code) : UNKNOWN_CLASS;
    if (tail.size() >= 11)
        read_server_and_legion(tail, profile);
    if (tail.size() >= 17)
        read_level_and_gear_score(tail, profile);
    if (auto const e = marker_end(tail)) {
        read_combat_power(tail, *e, profile);
        if (tail.size() - *e >= 8) {
            auto const grade = u32_le_at(tail, *e + 4);
            if (*grade >= 1 && *grade <= 19)
                profile.abyss_grade = static_cast<std::uint8_t>(*grade);
        }
    }
    return profile;
}

}
