/*
 * Judges an address by its text alone: spaces and control characters are refused first, then the
 * lower-cased scheme picks the rule for what follows the colon.
 */
#include "shell/link_rule.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ky::shell {

namespace {

bool has_control_or_space(std::string_view text)
{
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

bool web_link_allowed(std::string_view rest)
{
    // rest is what follows "scheme:"; a web address goes on with "//host".
    if (rest.substr(0, 2) != "//")
        return false;
    rest.remove_prefix(2);
    auto host_end = rest.find_first_of("/?#");
    // Without a delimiter this takes the whole rest. In "//host:80/a@b" the authority is
    // "host:80", so the "@" in the path does no harm.
    std::string_view authority = rest.substr(0, host_end);
    if (authority.empty() || authority.find('@') != std::string_view::npos || authority.find('\\') != std::string_view::npos)
        return false;
    return authority.front() != ':';
}

}

bool link_allowed(std::string_view url)
{
    if (url.empty() || has_control_or_space(url))
        return false;
    auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme = to_ascii_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https")
        return web_link_allowed(rest);
    if (scheme == "mailto")
        return !rest.empty();
    if (scheme == "tel") {
        // Without the size check a lone "+" would pass, since all_of() is true for an empty range.
        if (rest.size() < 2 || rest.front() != '+')
            return false;
        return std::all_of(rest.begin() + 1, rest.end(), [](unsigned char c) { return std::isdigit(c); });
    }
    return false;
}

}
