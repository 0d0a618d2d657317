/*
 * Judges a request path by its text: the interface script, a plugin's file, or refused. The path
 * is decoded before any segment is examined, so an encoded dot or slash is treated like a plain
 * one. The answer starts out refused, and `id` and `relative` are filled in only after every test
 * of a file path has passed.
 */
#include "plugins/host/plugin_path.h"

#include "base/text.h"

#include <cstdint>
#include <optional>

namespace ky::plugins {

namespace {

constexpr std::string_view INTERFACE_SCRIPT_PATH = "_sdk/ky.js";

std::optional<std::uint8_t> hex_value(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f')
        return static_cast<std::uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F')
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    return std::nullopt;
}

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Both digits must lie within the text, so a trailing "%4" is copied as it is. The result
        // is not decoded again: "%2e" becomes "." but "%252e" becomes "%2e".
        if (text[at] == '%' && at + 2 < text.size()) {
            auto high = hex_value(text[at + 1]);
            auto low = hex_value(text[at + 2]);
            if (high && low) {
                // For "%2F" this is 2 << 4 | 15, which is 47, the code of '/'.
                bytes.push_back(static_cast<char>(*high << 4 | *low));
                at += 2;
                continue;
            }
        }
        bytes.push_back(text[at]);
    }
    return bytes;
}

// Compares whole segments, so "a..b" passes while "a/.." and "../a" are found.
bool has_dot_dot_segment(std::string_view path)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find('/', start);
        std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (segment == "..")
            return true;
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
    }
}

}

bool is_plugin_id(std::string_view text)
{
    if (text.empty() || text.size() > 40)
        return false;
    for (char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

PluginPath resolve_plugin_path(std::string_view path)
{
    std::size_t first = path.find_first_not_of('/');
    path = first == std::string_view::npos ? std::string_view() : path.substr(first);
    // Decoding happens after the slashes are stripped, so an encoded slash is
    // never taken for a leading one, yet it does separate segments.
    std::string text = to_valid_utf8(percent_decode(path));

    PluginPath answer;
    std::size_t slash = text.find('/');
    // Without a slash this takes the whole text. It is set before any refusal because the page's
    // policy needs it for those answers too.
    answer.candidate_id = text.substr(0, slash);
    // Must come before the id test: the underscore in "_sdk" makes it no plugin id, so the script
    // would be refused below, and no plugin can claim that name.
    if (text == INTERFACE_SCRIPT_PATH) {
        answer.kind = PluginPath::Kind::InterfaceScript;
        return answer;
    }
    if (slash == std::string::npos)
        return answer;
    std::string relative = text.substr(slash + 1);
    // "demo/" leaves an empty remainder and "demo//x" leaves "/x"; both are refused. The empty
    // test has to precede front(), which needs at least one character.
    if (!is_plugin_id(answer.candidate_id) || relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos || has_dot_dot_segment(relative))
        return answer;
    answer.kind = PluginPath::Kind::PluginFile;
    answer.id = answer.candidate_id;
    answer.relative = std::move(relative);
    return answer;
}

}
