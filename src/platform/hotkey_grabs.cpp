/*
 * Translates hotkeys into the values an X11 key grab needs and filters the key events that come
 * back. keysym_of gives the key symbol and x_modifiers the state bits; num_lock_bit finds the bit
 * that grab_states combines with those to cover the lock keys. These functions keep no state,
 * while RepeatFilter remembers held keys from one event to the next.
 */
#include "platform/hotkey_grabs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ky::hotkey_grabs {

namespace {

// Key symbols (X11 keysymdef.h) of the named virtual keys; letters, digits,
// function and keypad digit keys are reckoned.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 33> NAMED_KEYSYMS { {
    { 0x08, 0xFF08 }, // BackSpace
    { 0x09, 0xFF09 }, // Tab
    { 0x0D, 0xFF0D }, // Return
    { 0x13, 0xFF13 }, // Pause
    { 0x1B, 0xFF1B }, // Escape
    { 0x20, 0x0020 }, // space
    { 0x21, 0xFF55 }, // Prior
    { 0x22, 0xFF56 }, // Next
    { 0x23, 0xFF57 }, // End
    { 0x24, 0xFF50 }, // Home
    { 0x25, 0xFF51 }, // Left
    { 0x26, 0xFF52 }, // Up
    { 0x27, 0xFF53 }, // Right
    { 0x28, 0xFF54 }, // Down
    { 0x2D, 0xFF63 }, // Insert
    { 0x2E, 0xFFFF }, // Delete
    { 0x6A, 0xFFAA }, // KP_Multiply
    { 0x6B, 0xFFAB }, // KP_Add
    { 0x6D, 0xFFAD }, // KP_Subtract
    { 0x6E, 0xFFAE }, // KP_Decimal
    { 0x6F, 0xFFAF }, // KP_Divide
    { 0x91, 0xFF14 }, // Scroll_Lock
    { 0xBA, 0x003B }, // semicolon
    { 0xBB, 0x003D }, // equal
    { 0xBC, 0x002C }, // comma
    { 0xBD, 0x002D }, // minus
    { 0xBE, 0x002E }, // period
    { 0xBF, 0x002F }, // slash
    { 0xC0, 0x0060 }, // grave
    { 0xDB, 0x005B }, // bracketleft
    { 0xDC, 0x005C }, // backslash
    { 0xDD, 0x005D }, // bracketright
    { 0xDE, 0x0027 }, // apostrophe
} };

}

std::optional<std::uint32_t> keysym_of(std::uint32_t virtual_key)
{
    if (virtual_key >= 0x41 && virtual_key <= 0x5A)
        return virtual_key + 0x20; // the lower-case letter, as the keyboard map's first column holds it
    if (virtual_key >= 0x30 && virtual_key <= 0x39)
        return virtual_key;
    // Both ranges run in step, so the offset carries over: 0x87 gives 0xFFBE + 0x17 = 0xFFD5.
    if (virtual_key >= 0x70 && virtual_key <= 0x87)
        return 0xFFBE + (virtual_key - 0x70); // F1 … F24
    if (virtual_key >= 0x60 && virtual_key <= 0x69)
        return 0xFFB0 + (virtual_key - 0x60); // KP_0 … KP_9
    for (auto const& [key, keysym] : NAMED_KEYSYMS) {
        if (key == virtual_key)
            return keysym;
    }
    return std::nullopt;
}

std::uint16_t x_modifiers(std::uint32_t modifiers)
{
    std::uint16_t bits = 0;
    if (modifiers & 0x1)
        bits |= X_MOD1;
    if (modifiers & 0x2)
        bits |= X_CONTROL;
    if (modifiers & 0x4)
        bits |= X_SHIFT;
    if (modifiers & 0x8)
        bits |= X_MOD4;
    return bits;
}

std::vector<std::uint16_t> grab_states(std::uint16_t modifiers, std::uint16_t num_lock)
{
    std::vector<std::uint16_t> states;
    // Modifiers 0x04 with Num Lock on 0x10 give 0x04, 0x06, 0x14 and 0x16; with num_lock 0 the
    // last two repeat the first two and are dropped.
    for (std::uint16_t extra : { std::uint16_t(0), X_LOCK, num_lock, static_cast<std::uint16_t>(X_LOCK | num_lock) }) {
        std::uint16_t const state = modifiers | extra;
        if (std::find(states.begin(), states.end(), state) == states.end())
            states.push_back(state);
    }
    return states;
}

std::uint16_t num_lock_bit(std::vector<std::uint8_t> const& modifier_map, std::size_t keycodes_per_modifier, std::vector<std::uint8_t> const& num_lock_keycodes)
{
    // The row index is the bit's position: with 4 keycodes per modifier, a match at index 17 lies
    // in row 4 and gives 0x10.
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < keycodes_per_modifier; ++column) {
            std::size_t const at = row * keycodes_per_modifier + column;
            // A map shorter than eight full rows ends the search instead of being read past its
            // end.
            if (at >= modifier_map.size())
                return 0;
            std::uint8_t const keycode = modifier_map[at];
            // Keycode 0 marks an empty slot in the map, so it must not match even if the list
            // holds a 0.
            if (keycode != 0 && std::find(num_lock_keycodes.begin(), num_lock_keycodes.end(), keycode) != num_lock_keycodes.end())
                return static_cast<std::uint16_t>(1u << row);
        }
    }
    return 0;
}

bool RepeatFilter::press(std::uint8_t keycode, std::uint32_t time)
{
    // Compared before the reset below clears it: release(38, 500) then press(38, 500) is a repeat,
    // while press(38, 501) fires.
    bool const repeat_pair = m_released == keycode && m_released_time == time;
    m_released.reset();
    // The insert runs for a repeat pair too, because its release took the key out; without it a
    // following press alone would fire.
    bool const held = !m_down.insert(keycode).second;
    return !held && !repeat_pair;
}

void RepeatFilter::release(std::uint8_t keycode, std::uint32_t time)
{
    m_down.erase(keycode);
    m_released = keycode;
    m_released_time = time;
}

}
