#include "app/commands/app_commands.h"
#include "base/text.h"
#include "shell/link_rule.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Any bytes as the url of open_url: the check never crashes, and whatever it lets
// through to the desktop is short, web or mail, free of bytes a handler could
// split on, and names no user before a web host.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view url(reinterpret_cast<char const*>(data), size);
    bool may_open = ky::app::commands::url_may_open(url);
    if (!may_open || !ky::shell::link_allowed(url))
        return 0;
    if (url.size() > 2048 || !ky::is_valid_utf8(url))
        std::abort();
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '\\')
            std::abort();
    }
    std::string lower = ky::to_ascii_lower(url);
    if (lower.starts_with("mailto:"))
        return url.size() > 7 ? 0 : (std::abort(), 0);
    std::size_t scheme = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7
                                                                                          : 0;
    if (scheme == 0)
        std::abort();
    auto host = url.substr(scheme, url.find_first_of("/?#", scheme) - scheme);
    if (host.empty() || host.find('@') != std::string_view::npos)
        std::abort();
    return 0;
}
