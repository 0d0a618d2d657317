#include "platform/hotkeys.h"

#include "base/text.h"

#include <array>
#include <utility>

namespace ky::hotkeys {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint32_t virtual_key;
};

// The key names that are not a letter, a digit, a function key or a keypad digit.
constexpr std::array NAMED_KEYS = {
    NamedKey { "NUMMUL", 0x6A },
    NamedKey { "NUMADD", 0x6B },
    NamedKey { "NUMSUB", 0x6D },
    NamedKey { "NUMDOT", 0x6E },
    NamedKey { "NUMDIV", 0x6F },
    NamedKey { "UP", 0x26 },
    NamedKey { "DOWN", 0x28 },
    NamedKey { "LEFT", 0x25 },
    NamedKey { "RIGHT", 0x27 },
    NamedKey { "HOME", 0x24 },
    NamedKey { "END", 0x23 },
    NamedKey { "PAGEUP", 0x21 },
    NamedKey { "PAGEDOWN", 0x22 },
    NamedKey { "INSERT", 0x2D },
    NamedKey { "DELETE", 0x2E },
    NamedKey { "TAB", 0x09 },
    NamedKey { "ENTER", 0x0D },
    NamedKey { "RETURN", 0x0D },
    NamedKey { "ESC", 0x1B },
    NamedKey { "ESCAPE", 0x1B },
    NamedKey { "SPACE", 0x20 },
    NamedKey { "BACKSPACE", 0x08 },
    NamedKey { "PAUSE", 0x13 },
    NamedKey { "SCROLLLOCK", 0x91 },
    NamedKey { ";", 0xBA },
    NamedKey { "=", 0xBB },
    NamedKey { ",", 0xBC },
    NamedKey { "-", 0xBD },
    NamedKey { ".", 0xBE },
    NamedKey { "/", 0xBF },
    NamedKey { "`", 0xC0 },
    NamedKey { "[", 0xDB },
    NamedKey { "\\", 0xDC },
    NamedKey { "]", 0xDD },
    NamedKey { "'", 0xDE },
};

// The token in full Unicode upper case, as far as a key name can come of it:
// ASCII letters, and the two letters outside ASCII whose capitals are ASCII
// (the dotless i and the long s). Nothing for any other character beyond ASCII,
// since no key name holds one.
std::optional<std::string> upper_key_text(std::string_view token)
{
    std::string upper;
    upper.reserve(token.size());
    for (std::size_t at = 0; at < token.size();) {
        auto character = decode_utf8_at(token, at);
        if (!character)
            return std::nullopt;
        at += character->length;
        char32_t const code = character->code;
        if (code < 0x80)
            upper.push_back(code >= 'a' && code <= 'z' ? static_cast<char>(code - 'a' + 'A') : static_cast<char>(code));
        else if (code == 0x131)
            upper.push_back('I');
        else if (code == 0x17F)
            upper.push_back('S');
        else
            return std::nullopt;
    }
    return upper;
}

// The decimal number of an all-digit text of at most a few digits.
std::optional<std::uint32_t> small_number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::optional<std::uint32_t> key_of_name(std::string_view name)
{
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
        return static_cast<std::uint32_t>(name[0]);
    if (name.size() >= 2 && name[0] == 'F') {
        auto number = small_number(name.substr(1));
        // F1 to F12 only as written; F13 to F24 as any decimal number.
        if (number && *number >= 1 && *number <= 12 && name.size() <= 3 && name[1] != '0')
            return 0x6F + *number;
        if (number && *number >= 13 && *number <= 24)
            return 111 + *number;
        return std::nullopt;
    }
    if (name.size() == 4 && name.starts_with("NUM") && name[3] >= '0' && name[3] <= '9')
        return 0x60 + static_cast<std::uint32_t>(name[3] - '0');
    for (auto const& key : NAMED_KEYS) {
        if (key.name == name)
            return key.virtual_key;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> modifier_of(std::string_view token)
{
    std::string const lower = to_ascii_lower(token);
    if (lower == "alt")
        return MOD_ALT;
    if (lower == "ctrl" || lower == "control")
        return MOD_CONTROL;
    if (lower == "shift")
        return MOD_SHIFT;
    if (lower == "win" || lower == "super")
        return MOD_WIN;
    return std::nullopt;
}

}

std::optional<Key> parse_key(std::string_view text)
{
    if (!is_valid_utf8(text))
        return std::nullopt;
    std::string_view const whole = trim_whitespace(text);
    if (whole.empty())
        return std::nullopt;
    Key key;
    bool has_key = false;
    std::size_t start = 0;
    while (true) {
        std::size_t const plus = whole.find('+', start);
        std::string_view const token = trim_whitespace(whole.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (auto modifier = modifier_of(token)) {
            key.modifiers |= *modifier;
        } else {
            auto upper = upper_key_text(token);
            auto virtual_key = upper ? key_of_name(*upper) : std::nullopt;
            if (!virtual_key)
                return std::nullopt;
            key.virtual_key = *virtual_key;
            has_key = true;
        }
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (!has_key)
        return std::nullopt;
    return key;
}

}
