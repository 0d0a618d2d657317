/*
 * Judges whether a name may become a file name. One walk over the decoded characters rejects bad
 * UTF-8 and forbidden characters; tests on the whole string follow, and rely on the earlier check
 * that it is not empty.
 */
#include "history/fight_id.h"

#include "base/text.h"

#include <array>

namespace ky::history::fight_history {

namespace {

bool is_reserved_device(std::string_view stem)
{
    constexpr std::array<std::string_view, 4> NAMES { "CON", "PRN", "AUX", "NUL" };
    for (auto name : NAMES) {
        if (equals_ignoring_ascii_case(stem, name))
            return true;
    }
    // The size test comes first so that stem[3] exists: "com7" is refused, "COM" and "COM10" pass.
    if (stem.size() != 4 || stem[3] < '0' || stem[3] > '9')
        return false;
    auto prefix = stem.substr(0, 3);
    return equals_ignoring_ascii_case(prefix, "COM") || equals_ignoring_ascii_case(prefix, "LPT");
}

}

bool is_valid_fight_id(std::string_view id)
{
    if (id.empty() || id.size() > MAX_FIGHT_ID_BYTES)
        return false;
    for (std::size_t index = 0; index < id.size();) {
        auto character = decode_utf8_at(id, index);
        if (!character)
            return false;
        char32_t code = character->code;
        if (code == U'/' || code == U':' || code == U'\\' || is_control_character(code))
            return false;
        index += character->length;
    }
    if (id.find("..") != std::string_view::npos)
        return false;
    // The last character is ASCII exactly when its last byte is: the bytes of a
    // longer UTF-8 character are never below 0x80.
    if (id.back() == ' ' || id.back() == '.')
        return false;
    // Without a dot, find gives npos and substr keeps the whole id, so "nul" fails like
    // "nul.json".
    return !is_reserved_device(id.substr(0, id.find('.')));
}

}
