#include "platform/elevation.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Any bytes as settings.json: the answer never crashes, and the same bytes inside
// an array never turn the setting on, since only a top-level object counts.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    (void)ky::elevation::run_as_admin_in(text, "dpsMeter.runAsAdmin");
    if (ky::elevation::run_as_admin_in("[" + std::string(text) + "]", "dpsMeter.runAsAdmin"))
        std::abort();
    return 0;
}
