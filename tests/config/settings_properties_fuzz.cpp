#include "base/text.h"
#include "config/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any UTF-8 text as the older properties file: every key and value comes back
// trimmed and free of line ends, and keys hold no "=".
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    if (!ky::is_valid_utf8(text))
        return 0;
    for (auto const& [key, value] : ky::config::parse_properties(text)) {
        if (ky::trim_whitespace(key) != key || ky::trim_whitespace(value) != value)
            std::abort();
        if (key.find('=') != std::string::npos || key.find('\n') != std::string::npos || value.find('\n') != std::string::npos)
            std::abort();
        if (!key.empty() && (key.front() == '#' || key.front() == '!'))
            std::abort();
    }
    return 0;
}
