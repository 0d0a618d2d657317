#include "config/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes as settings.json: the reader either refuses them or gives a map that
// writes and reads back unchanged.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto parsed = ky::config::parse_settings_json(text);
    if (!parsed)
        return 0;
    auto written = ky::config::serialize_settings(parsed->map);
    if (!written)
        std::abort(); // a map that was read must be writable
    auto again = ky::config::parse_settings_json(*written);
    if (!again || again->map != parsed->map || !again->skipped.empty())
        std::abort();
    return 0;
}
