// Feeds arbitrary bytes to a tunnel reader in pieces, as a stream arrives, and splits
// the payload it collects into frames.
#include "capture/stream/framing.h"
#include "capture/stream/tunnel.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size.
    std::size_t piece = 1 + data[0] * 4u;
    std::span<const std::uint8_t> input(data + 1, size - 1);

    ky::capture::TunnelReader reader;
    std::vector<std::uint8_t> buffer;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        auto next = input.subspan(at, std::min(piece, input.size() - at));
        buffer.insert(buffer.end(), next.begin(), next.end());
        auto consumed = reader.unwrap(buffer);
        if (!consumed)
            continue;
        if (*consumed > buffer.size())
            __builtin_trap();
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*consumed));

        auto frames = ky::framing::split_frames(reader.payload());
        if (frames.consumed > reader.payload().size())
            __builtin_trap();
        reader.consume_payload(frames.consumed);
    }
    return 0;
}
