/*
 * Reads version texts into a number triple plus a pre-release flag and compares two of them. The
 * comparison parses both texts first, and either one failing gives the answer false, so an
 * unreadable version never counts as newer. The triple decides; the flag matters only when the
 * triples are equal.
 */
#include "update_check/version.h"

#include "base/parse_integer.h"
#include "base/text.h"

#include <array>
#include <cstddef>
#include <tuple>

namespace ky::update_check {

namespace {

constexpr std::size_t MOST_PARTS = 3;

}

std::string_view without_v_prefix(std::string_view text)
{
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    return text;
}

std::optional<Version> parse_version(std::string_view text)
{
    // Only ASCII digits, dots and signs make a version, so malformed bytes are
    // never one; the white-space trim needs well-formed text.
    if (!is_valid_utf8(text))
        return std::nullopt;
    text = without_v_prefix(trim_whitespace(text));
    Version version;
    // The cut comes before the split, so dots after the dash are not counted as parts:
    // "1.2.0-rc.1" leaves "1.2.0".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = true;
        text = text.substr(0, dash);
    }
    std::array<std::uint64_t, MOST_PARTS> parts {};
    std::size_t count = 0;
    while (true) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        // Checked before the write below, which would otherwise run past the array on a fourth
        // part.
        if (count == MOST_PARTS)
            return std::nullopt;
        auto value = parse_integer<std::uint64_t>(part, 10, LeadingPlus::Allowed);
        if (!value)
            return std::nullopt;
        parts[count++] = *value;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    version.major = parts[0];
    version.minor = parts[1];
    version.patch = parts[2];
    return version;
}

bool is_newer(std::string_view latest, std::string_view running)
{
    auto newest = parse_version(latest);
    auto current = parse_version(running);
    if (!newest || !current)
        return false;
    // Tuples compare from the left and as numbers, so 1.10.0 is above 1.9.9.
    auto newest_triple = std::tie(newest->major, newest->minor, newest->patch);
    auto current_triple = std::tie(current->major, current->minor, current->patch);
    if (newest_triple != current_triple)
        return newest_triple > current_triple;
    // Two pre-releases of one triple are never newer than each other, since the text after the
    // dash is not kept.
    return current->pre_release && !newest->pre_release;
}

}
