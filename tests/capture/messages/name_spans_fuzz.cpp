// Every scanner of character names over arbitrary bytes as one message: the
// spans lie inside the message, are sorted and hold no repeats.

#include "capture/messages/name_spans.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const spans = ky::capture::name_spans(std::span<const std::uint8_t>(data, size));
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].start >= spans[i].end || spans[i].end > size)
            __builtin_trap();
        if (i > 0 && !(spans[i - 1] < spans[i]))
            __builtin_trap();
    }
    return 0;
}
