#include "update_check/version.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes split into a latest and a running version: parsing never crashes, a
// version is never newer than itself, and two versions are never each newer than
// the other.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    auto split = input.find('\n');
    auto latest = input.substr(0, split);
    auto running = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    (void)ky::update_check::parse_version(input);
    if (ky::update_check::is_newer(latest, latest))
        std::abort();
    if (ky::update_check::is_newer(latest, running) && ky::update_check::is_newer(running, latest))
        std::abort();
    if (ky::update_check::is_newer(latest, running) && (!ky::update_check::parse_version(latest) || !ky::update_check::parse_version(running)))
        std::abort();
    return 0;
}
