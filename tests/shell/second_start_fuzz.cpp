// The hand-over message of a second start comes from another process.
#include "shell/single_instance.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto start = ky::shell::decode_second_start(text);
    if (start) {
        // What decodes must encode and decode to the same start.
        auto again = ky::shell::decode_second_start(ky::shell::encode_second_start(*start));
        if (!again || again->args != start->args || again->working_folder != start->working_folder)
            __builtin_trap();
    }
    return 0;
}
