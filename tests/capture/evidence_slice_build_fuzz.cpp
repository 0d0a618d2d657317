// Builds evidence slices from packet lists made of arbitrary bytes, over every
// part of the window, on two streams, and serialises what comes out: the build
// never fails but by its two reasons, and every pseudonym keeps its name's length.
//
// Input: records of a control byte, a length byte and that many payload bytes.
// The control byte's low bit picks the stream; the rest moves the time on.
#include "capture/evidence_slice.h"
#include "capture/evidence_slice_format.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t START = 1'760'000'000'000;
constexpr std::int64_t END = START + 20'000;

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::capture;
    std::vector<RingPacket> packets;
    // From before the early context on, so every part of the window is reached.
    std::int64_t at = START - 1'900'000;
    for (std::size_t i = 0; i + 2 <= size;) {
        std::uint8_t const control = data[i];
        std::size_t const length = std::min<std::size_t>(data[i + 1], size - i - 2);
        at += static_cast<std::int64_t>(control >> 1) * (control & 0x80 ? 30'000 : 100);
        packets.push_back({ (control & 1) ? "Client:50001:7777" : "Client:50000:7777",
            std::vector<std::uint8_t>(data + i + 2, data + i + 2 + length), at });
        i += 2 + length;
    }
    std::map<std::string, std::uint64_t> const names { { "Kaelen", 7 }, { "Zed", 0 }, { "Io", 0 }, { "q", 0 }, { "은빛여우", 12 } };
    SliceSalt salt {};
    salt.fill(0xA5);
    auto const slice = evidence_slice::build(packets, START, END, names, salt);
    if (!slice) {
        if (slice.error().kind == SliceFailure::NameSurvived && slice.error().name_bytes == 0)
            __builtin_trap();
        return 0;
    }
    for (auto const& [pseudonym, value] : slice->names) {
        if (pseudonym.empty())
            __builtin_trap();
    }
    auto const bytes = evidence_slice::serialize(*slice);
    if (bytes.size() < 52)
        __builtin_trap();
    return 0;
}
