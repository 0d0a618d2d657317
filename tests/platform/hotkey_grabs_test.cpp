/*
 * Checks the steps between a hotkey and its key grabs in X: the key symbol, the modifier mask, the
 * modifier states to grab, and the filter that keeps a held key from firing again. num_lock_bit
 * finds the modifier bit that grab_states takes as its second argument. The functions work on
 * plain values, so no X server is needed. Only the repeat filter keeps state, which makes the
 * order of its calls matter.
 */
#include "platform/hotkey_grabs.h"
#include "platform/hotkeys.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace ky::hotkey_grabs {
namespace {

TEST(HotkeyGrabs, the_keys_the_reader_names_and_no_other_have_a_key_symbol)
{
    auto const table = nlohmann::json::parse(test::read_file(std::string(KY_SOURCE_DIR) + "/tests/platform/hotkey_key_texts.json"));
    // The third column of a row is the virtual key. A set counts a key once even when several rows
    // use it.
    std::set<std::uint32_t> named;
    for (auto const& row : table["written"])
        named.insert(row[2].get<std::uint32_t>());
    // Compares both ways: a named key without a symbol fails, and so does a symbol for a key that
    // no row names. The range runs past the one-byte key codes to cover values above 0xFF.
    for (std::uint32_t key = 0; key < 0x200; ++key)
        EXPECT_EQ(keysym_of(key).has_value(), named.contains(key)) << key;
}

TEST(HotkeyGrabs, key_symbols_on_a_us_layout)
{
    // Letters use the symbol of the lowercase letter, so A is 0x61 and not 0x41. Function keys run
    // without a gap: F1 is 0xFFBE and F24 is 23 further, 0xFFD5. The punctuation keys have their
    // ASCII code as symbol.
    struct Case {
        char const* key;
        std::uint32_t keysym;
    } const cases[] = {
        { "A", 0x61 },
        { "Z", 0x7A },
        { "0", 0x30 },
        { "9", 0x39 },
        { "F1", 0xFFBE },
        { "F12", 0xFFC9 },
        { "F13", 0xFFCA },
        { "F24", 0xFFD5 },
        { "Num0", 0xFFB0 },
        { "Num9", 0xFFB9 },
        { "NumMul", 0xFFAA },
        { "NumAdd", 0xFFAB },
        { "NumSub", 0xFFAD },
        { "NumDot", 0xFFAE },
        { "NumDiv", 0xFFAF },
        { "Up", 0xFF52 },
        { "Down", 0xFF54 },
        { "Left", 0xFF51 },
        { "Right", 0xFF53 },
        { "Home", 0xFF50 },
        { "End", 0xFF57 },
        { "PageUp", 0xFF55 },
        { "PageDown", 0xFF56 },
        { "Insert", 0xFF63 },
        { "Delete", 0xFFFF },
        { "Tab", 0xFF09 },
        { "Enter", 0xFF0D },
        { "Esc", 0xFF1B },
        { "Space", 0x20 },
        { "Backspace", 0xFF08 },
        { "Pause", 0xFF13 },
        { "ScrollLock", 0xFF14 },
        { ";", 0x3B },
        { "=", 0x3D },
        { ",", 0x2C },
        { "-", 0x2D },
        { ".", 0x2E },
        { "/", 0x2F },
        { "`", 0x60 },
        { "[", 0x5B },
        { "\\", 0x5C },
        { "]", 0x5D },
        { "'", 0x27 },
    };
    for (auto const& c : cases) {
        auto key = hotkeys::parse_key(c.key);
        // Stops here when the text does not read, since the next line dereferences the key.
        ASSERT_TRUE(key) << c.key;
        EXPECT_EQ(keysym_of(key->virtual_key), c.keysym) << c.key;
    }
}

TEST(HotkeyGrabs, modifier_masks_become_x_modifiers)
{
    // The bits translate one by one, so 0xF gives all four X modifiers together. Bits above the
    // lowest four are dropped and do not reach the X mask.
    struct Case {
        std::uint32_t modifiers;
        std::uint16_t x;
    } const cases[] = {
        { 0, 0 },
        { hotkeys::MOD_ALT, X_MOD1 },
        { hotkeys::MOD_CONTROL, X_CONTROL },
        { hotkeys::MOD_SHIFT, X_SHIFT },
        { hotkeys::MOD_WIN, X_MOD4 },
        { hotkeys::MOD_CONTROL | hotkeys::MOD_ALT, X_CONTROL | X_MOD1 },
        { 0xF, X_SHIFT | X_CONTROL | X_MOD1 | X_MOD4 },
        { 0xFFFFFFF0, 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(x_modifiers(c.modifiers), c.x) << c.modifiers;
}

TEST(HotkeyGrabs, a_key_is_grabbed_with_and_without_the_lock_keys)
{
    constexpr std::uint16_t MOD2 = 0x10;
    // X matches the modifiers of a grab exactly, so a grab for Ctrl+Alt alone would miss the key
    // while Caps Lock or Num Lock is on. Control 0x04 and Mod1 0x08 make 0x0C; with Lock 0x02 it
    // is 0x0E, with Mod2 0x1C, with both 0x1E. When the Num Lock bit is 0, is Lock itself or is
    // already held by the key, two states are left without duplicates. The order of the states is
    // compared too.
    struct Case {
        char const* name;
        std::uint16_t modifiers;
        std::uint16_t num_lock;
        std::vector<std::uint16_t> states;
    } const cases[] = {
        { "Num Lock on Mod2", X_CONTROL | X_MOD1, MOD2, { 0x0C, 0x0E, 0x1C, 0x1E } },
        { "no Num Lock modifier", X_CONTROL, 0, { 0x04, 0x06 } },
        { "Num Lock on Lock's bit", 0, X_LOCK, { 0x00, 0x02 } },
        { "Num Lock on a bit the key holds", X_MOD1, X_MOD1, { 0x08, 0x0A } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(grab_states(c.modifiers, c.num_lock), c.states) << c.name;
}

TEST(HotkeyGrabs, num_lock_modifier_from_the_modifier_map)
{
    // Eight rows of two keycodes: Shift, Lock, Control, Mod1 … Mod5.
    std::vector<std::uint8_t> const map { 50, 62, 66, 0, 37, 105, 64, 108, 77, 0, 0, 0, 133, 134, 92, 0 };
    // The row of a keycode is its index divided by the row width, and the bit is 1 shifted by that
    // row. 77 is at index 8, row 4, so 0x10; 134 is at index 13, row 6, so 0x40. A 0 only fills a
    // slot and must not match, and a map with fewer than eight rows must not be read past its end.
    struct Case {
        char const* name;
        std::vector<std::uint8_t> map;
        std::vector<std::uint8_t> num_lock;
        std::uint16_t bit;
    } const cases[] = {
        { "on Mod2", map, { 77 }, 0x10 },
        { "on Mod4 by its second keycode", map, { 1, 134 }, 0x40 },
        { "no keycode", map, {}, 0 },
        { "not a modifier", map, { 78 }, 0 },
        { "the empty slots are no keycode", map, { 0 }, 0 },
        { "a short map", { 50, 62, 66 }, { 77 }, 0 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(num_lock_bit(c.map, 2, c.num_lock), c.bit) << c.name;
}

TEST(HotkeyGrabs, a_held_key_fires_once)
{
    enum Kind { Press,
        Release };
    struct Event {
        Kind kind;
        std::uint8_t keycode;
        std::uint32_t time;
    };
    // X can report a held key as a release and a press with the same time, or as presses alone.
    // Neither may fire again. In the last case the press of 46 comes between the release and the
    // press of 27 at 300, so they are no longer a pair and 27 fires once more.
    struct Case {
        char const* name;
        std::vector<Event> events;
        std::vector<bool> fired; // one per press
    } const cases[] = {
        { "press and release", { { Press, 27, 100 }, { Release, 27, 180 } }, { true } },
        { "repeated as release and press at one time", { { Press, 27, 100 }, { Release, 27, 760 }, { Press, 27, 760 }, { Release, 27, 800 }, { Press, 27, 800 }, { Release, 27, 900 } },
            { true, false, false } },
        { "repeated as presses alone", { { Press, 27, 100 }, { Press, 27, 760 }, { Press, 27, 800 }, { Release, 27, 900 } }, { true, false, false } },
        { "pressed again later", { { Press, 27, 100 }, { Release, 27, 180 }, { Press, 27, 400 }, { Release, 27, 450 } }, { true, true } },
        { "another key at the release's time", { { Press, 27, 100 }, { Release, 27, 300 }, { Press, 46, 300 } }, { true, true } },
        { "two keys held together", { { Press, 27, 100 }, { Press, 46, 120 }, { Press, 27, 760 }, { Release, 46, 800 }, { Release, 27, 810 } },
            { true, true, false } },
        { "a repeat pair needs the release just before", { { Press, 27, 100 }, { Release, 27, 300 }, { Press, 46, 300 }, { Press, 27, 300 } },
            { true, true, true } },
    };
    for (auto const& c : cases) {
        // A new filter for each case, since held keys and the last release carry over from event
        // to event.
        RepeatFilter filter;
        std::vector<bool> fired;
        for (auto const& event : c.events) {
            // Only a press gives an answer to record. The releases must still be fed in, because
            // the next press is judged by them.
            if (event.kind == Press)
                fired.push_back(filter.press(event.keycode, event.time));
            else
                filter.release(event.keycode, event.time);
        }
        EXPECT_EQ(fired, c.fired) << c.name;
    }
}

}
}
