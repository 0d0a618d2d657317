#include "share/share_state.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Whatever the bytes, a state file reads as some record, and that record reads
// back from its own text unchanged.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    ky::share::ShareState const state = ky::share::parse_state(text);
    if (ky::share::parse_state(ky::share::state_text(state)) != state)
        std::abort();
    return 0;
}
