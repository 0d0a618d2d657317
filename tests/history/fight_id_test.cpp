/*
 * Pins down which fight ids may serve as file names, with one table row per id and its verdict.
 * Only is_valid_fight_id runs, so no file is touched. Many rows come in pairs on either side of a
 * boundary, and a change to the rule should keep both sides.
 */
#include "history/fight_id.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::history::fight_history {
namespace {

using namespace std::string_literals;

// A device name counts only as the whole part before the first dot: "con.png" is refused,
// "CONSOLE" and "x.CON" pass. COM and LPT need exactly one digit after them, so COM0 is refused
// while LPT and COM10 are ordinary names.
TEST(FightId, file_name_rule)
{
    struct Case {
        char const* name;
        // A std::string and not a char pointer, so that the row with an embedded NUL keeps all
        // three of its bytes.
        std::string id;
        bool valid;
    } const cases[] = {
        // Reserved device names, by their stem and without regard to ASCII case.
        { "CON", "CON", false },
        { "con", "con", false },
        { "Con.json", "Con.json", false },
        { "lpt9", "lpt9", false },
        { "COM0.x", "COM0.x", false },
        { "nul.txt", "nul.txt", false },
        { "PRN", "PRN", false },
        { "aux.png", "aux.png", false },
        { "Com1.png", "Com1.png", false },
        { "LPT9", "LPT9", false },
        { "con.png", "con.png", false },
        { "CONSOLE", "CONSOLE", true },
        { "COM10", "COM10", true },
        { "COM10.png", "COM10.png", true },
        { "CONX.png", "CONX.png", true },
        { "LPT", "LPT", true },
        { "COMX", "COMX", true },
        { "CON1", "CON1", true },
        { "a device name after the first dot", "x.CON", true },
        // Dots and spaces.
        { "empty stem", ".png", true },
        { "a dot and a space inside", "a b.c d.png", true },
        { "two dots", "a..b", false },
        { "two dots at the start", "../x.png", false },
        { "ends in a dot", "x.png.", false },
        { "ends in a space", "x.png ", false },
        { "a lone dot", ".", false },
        { "starts with a space", " x", true },
        // Separators and NUL.
        { "slash", "a/b.png", false },
        { "backslash", "a\\b.png", false },
        { "colon", "c:x.png", false },
        { "NUL character", "a\0b"s, false },
        { "asterisk and question mark", "a*b?.png", true },
        { "the signs Windows refuses but this rule lets through", "a<b>|\"c", true },
        // Control characters (the ruling's addition) and malformed UTF-8.
        { "a tab", "a\tb", false },
        { "U+0001", "\x01", false },
        { "U+001F", "a\x1F", false },
        { "DEL", "a\x7F", false },
        { "U+0085", "a\xC2\x85", false },
        { "U+00A0 is no control", "a\xC2\xA0", true },
        { "a stray continuation byte", "a\x80", false },
        { "a truncated sequence", "a\xE2\x82", false },
        { "an overlong slash", "a\xC0\xAF", false },
        // Length, in bytes.
        { "empty", "", false },
        { "200 bytes", std::string(196, 'a') + ".png", true },
        { "201 bytes", std::string(197, 'a') + ".png", false },
        { "200 bytes ending in two three-byte characters", std::string(194, 'x') + "\xEA\xB2\x80\xEC\x84\xB1", true },
        { "201 bytes ending in two three-byte characters", std::string(195, 'x') + "\xEA\xB2\x80\xEC\x84\xB1", false },
        { "non-ASCII", "\xEA\xB2\x80\xEC\x84\xB1 \xF0\x9F\x98\x80.png", true },
        // What finished fights are named.
        { "letters, digits and underscores", "fight_1700000000000_7100_2100003", true },
    };
    // Length is counted in bytes, not characters: 194 letters and two three-byte characters make
    // 200 and pass, and one letter more makes 201 and fails.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_fight_id(c.id), c.valid);
    }
}

}
}
