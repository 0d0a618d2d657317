#include "update_check/site.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes as a package address: what the rule lets through starts with the site,
// has more after it, and holds no query, fragment, escape, user name or "..".
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static constexpr std::string_view SITE = "https://updates.example.org/";
    std::string_view address(reinterpret_cast<char const*>(data), size);
    if (!ky::update_check::is_on_site(address, SITE))
        return 0;
    if (!address.starts_with(SITE) || address.size() <= SITE.size())
        std::abort();
    auto rest = address.substr(SITE.size());
    if (rest.find_first_of("?#%@:\\ ") != std::string_view::npos || rest.find("..") != std::string_view::npos)
        std::abort();
    for (unsigned char c : rest) {
        if (c < 0x21 || c > 0x7e)
            std::abort();
    }
    return 0;
}
