#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// The decisions of the X11 hotkey thread as plain values, apart from the
// connection: which key symbol a virtual key names, which modifier states a key
// is grabbed under, and which presses fire. Values are the X protocol's own
// (key symbols, keycodes, modifier state bits). Any thread.
namespace ky::hotkey_grabs {

// X modifier state bits.
inline constexpr std::uint16_t X_SHIFT = 0x01;
inline constexpr std::uint16_t X_LOCK = 0x02;
inline constexpr std::uint16_t X_CONTROL = 0x04;
inline constexpr std::uint16_t X_MOD1 = 0x08;
inline constexpr std::uint16_t X_MOD4 = 0x40;

// The key symbol of a virtual key that the key reader names, on a US layout;
// nothing for any other virtual key.
std::optional<std::uint32_t> keysym_of(std::uint32_t virtual_key);

// The X modifier bits of a hotkey's modifier mask: Alt Mod1, Ctrl Control,
// Shift Shift, Win Mod4.
std::uint16_t x_modifiers(std::uint32_t modifiers);

// The states a key is grabbed under so that Caps Lock and Num Lock do not stop
// it: the modifiers alone, with Lock, with Num Lock's bit and with both; no
// state twice (Num Lock's bit may be 0 or one of the others).
std::vector<std::uint16_t> grab_states(std::uint16_t modifiers, std::uint16_t num_lock);

// The bit of the modifier that holds `num_lock_keycodes`, from the server's
// modifier map: eight rows (Shift, Lock, Control, Mod1 … Mod5) of
// `keycodes_per_modifier` keycodes each. 0 when none does.
std::uint16_t num_lock_bit(std::vector<std::uint8_t> const& modifier_map, std::size_t keycodes_per_modifier, std::vector<std::uint8_t> const& num_lock_keycodes);

// A held key fires once. The server repeats a held key either as presses alone
// or as a release followed by a press with the same time; both are repeats.
// Feed it the key events of the grabbed keys in order.
class RepeatFilter {
public:
    // Whether this press is a new one (fires).
    bool press(std::uint8_t keycode, std::uint32_t time);
    void release(std::uint8_t keycode, std::uint32_t time);

private:
    std::set<std::uint8_t> m_down;
    std::optional<std::uint8_t> m_released; // the last release, while it may be a repeat's
    std::uint32_t m_released_time { 0 };
};

}
