#pragma once

#include <cstdint>
#include <optional>

namespace ky::combat {

// Why a buff piece ended. The values are the tracker's own; the fight views
// translate them into their end codes.
enum class BuffEndTag : std::uint8_t {
    Expired = 0, // the game removed it saying it ran out
    TakenOff = 1, // the game removed it naming a skill
    Removed = 2, // another removal code, or a new buff took its instance
    Recast = 3, // the same instance is now held from another caster
    Gone = 4, // the entity died or left
    MapLoad = 5, // the map changed, or the live table overflowed
    NotListed = 6, // a spawn list of the entity no longer names it
    PushedOut = 7, // a newer stack displaced it
    Unseen = 8, // its expected end passed without an end message
    StillOn = 9, // every live entry
};

// An end tag with its payload: the skill for TakenOff, the removal code for
// Removed (0 when the tracker itself replaced the buff); both 0 otherwise.
struct BuffEnd {
    BuffEndTag tag { BuffEndTag::StillOn };
    std::uint32_t skill { 0 };
    std::uint8_t code { 0 };

    static BuffEnd of(BuffEndTag tag) { return { tag, 0, 0 }; }
    static BuffEnd taken_off(std::uint32_t skill) { return { BuffEndTag::TakenOff, skill, 0 }; }
    static BuffEnd removed(std::uint8_t code) { return { BuffEndTag::Removed, 0, code }; }

    bool operator==(BuffEnd const&) const = default;
};

// A live buff, and, once ended, a finished piece: the same record.
struct BuffEntry {
    std::optional<std::int64_t> ended_at; // local Unix ms; none while live
    std::optional<std::int64_t> expected_end; // the server's end time of the buff
    std::optional<std::uint32_t> stacks;
    BuffEnd end;
    std::int64_t start { 0 }; // local Unix ms
    std::uint32_t entity { 0 };
    std::uint32_t instance { 0 };
    std::uint32_t abnormal { 0 };
    std::uint32_t caster { 0 };
    bool passive { false }; // the record that made it had no duration
    std::uint8_t category { 0 };

    bool operator==(BuffEntry const&) const = default;
};

}
