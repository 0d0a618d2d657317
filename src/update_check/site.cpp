/*
 * Decides by plain text comparison, without parsing a URL, whether an address lies under the
 * update site.
 */
#include "update_check/site.h"

namespace ky::update_check {

namespace {

bool is_path_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
}

}

bool is_on_site(std::string_view address, std::string_view site_base)
{
    if (site_base.empty() || address.size() <= site_base.size() || !address.starts_with(site_base))
        return false;
    auto rest = address.substr(site_base.size());
    // Single dots pass the loop below, so the pair needs its own test: "a.b" passes, "a/../b" does
    // not.
    if (rest.find("..") != std::string_view::npos)
        return false;
    for (char c : rest) {
        if (!is_path_character(c))
            return false;
    }
    return true;
}

}
