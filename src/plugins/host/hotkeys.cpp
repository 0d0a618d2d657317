/*
 * Checks the hotkeys a plugin declares and returns the text of the first fault, or nothing when
 * all pass. The list as a whole is tested first, then each hotkey in turn: its id, a repeat of an
 * earlier id, its label and last its default key. Labels and keys are tested on a copy made valid
 * UTF-8.
 */
#include "plugins/host/hotkeys.h"

#include "base/text.h"
#include "platform/hotkeys.h"

#include <algorithm>
#include <fmt/format.h>
#include <span>
#include <variant>

namespace ky::plugins::hotkeys {

namespace {

// Characters, not bytes: a label of 60 Korean characters is as long as one of
// 60 Latin letters.
std::size_t character_count(std::string_view text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so a Korean syllable of
    // three bytes counts once, by its lead byte.
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool fits_label(std::string const& text)
{
    auto valid = to_valid_utf8(text);
    // White space alone is refused, but spaces around a label count towards its length.
    return !trim_whitespace(valid).empty() && character_count(valid) <= MAX_LABEL_CHARACTERS;
}

std::optional<std::string> check_label(HotkeySpec const& hotkey)
{
    auto const id = debug_quoted(hotkey.id);
    if (auto const* map = std::get_if<std::map<std::string, std::string>>(&hotkey.label.texts)) {
        if (!map->contains("en"))
            return fmt::format("hotkey {}: its label needs English (en)", id);
        // Each translation is tested, so one bad text refuses the hotkey even when the English one
        // is good.
        for (auto const& [code, text] : *map) {
            if (!fits_label(text))
                return fmt::format("hotkey {}: a label of 1 to {} characters", id, MAX_LABEL_CHARACTERS);
        }
        return std::nullopt;
    }
    if (!fits_label(std::get<std::string>(hotkey.label.texts)))
        return fmt::format("hotkey {}: a label of 1 to {} characters", id, MAX_LABEL_CHARACTERS);
    return std::nullopt;
}

std::optional<std::string> check_label_and_key(HotkeySpec const& hotkey)
{
    if (auto fault = check_label(hotkey))
        return fault;
    auto const default_key = to_valid_utf8(hotkey.default_key);
    // A blank default passes as no key and is not handed to parse_key, which would otherwise
    // decide on it.
    if (!trim_whitespace(default_key).empty() && !ky::hotkeys::parse_key(default_key))
        return fmt::format("hotkey {}: default {} is not a key the meter can bind", debug_quoted(hotkey.id), debug_quoted(hotkey.default_key));
    return std::nullopt;
}

}

std::optional<std::string> validate(std::vector<HotkeySpec> const& hotkeys, std::vector<std::string> const& permissions)
{
    // Comes before the permission test, so a plugin without hotkeys needs no permission for them.
    if (hotkeys.empty())
        return std::nullopt;
    if (std::ranges::find(permissions, "hotkeys") == permissions.end())
        return fmt::format("hotkeys need the permission {}", debug_quoted("hotkeys"));
    if (hotkeys.size() > MAX_HOTKEYS)
        return fmt::format("at most {} hotkeys", MAX_HOTKEYS);
    for (std::size_t i = 0; i < hotkeys.size(); ++i) {
        auto const& hotkey = hotkeys[i];
        if (!is_plugin_id(hotkey.id))
            return fmt::format("hotkey id {}: lowercase letters, digits and '-' only", debug_quoted(hotkey.id));
        // Only the hotkeys before this one are compared, so it never matches itself and the second
        // of a pair is the one reported.
        auto const earlier = std::span(hotkeys).first(i);
        if (std::ranges::any_of(earlier, [&](HotkeySpec const& other) { return other.id == hotkey.id; }))
            return fmt::format("hotkey {} is declared twice", debug_quoted(hotkey.id));
        if (auto fault = check_label_and_key(hotkey))
            return fault;
    }
    return std::nullopt;
}

}
