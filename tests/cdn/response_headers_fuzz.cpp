// Reads arbitrary header values: never a crash, and every range it accepts
// keeps first <= last < total.
#include "cdn/response_headers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    (void)ky::cdn::parse_content_length(text);
    if (auto range = ky::cdn::parse_content_range(text)) {
        if (range->first > range->last || (range->total && range->last >= *range->total))
            __builtin_trap();
    }
    return 0;
}
