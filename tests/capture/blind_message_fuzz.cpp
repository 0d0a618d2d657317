// Blinds arbitrary bytes as one frame with a few known names: the frame keeps
// its length, and the names of four bytes or more are gone from it.
#include "capture/evidence_slice_blinding.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace ky::capture;
    static std::map<std::string, std::uint64_t> const names { { "Kaelen", 7 }, { "Lunara", 0 }, { "Zed", 0 }, { "Io", 0 }, { "q", 0 } };
    SliceSalt salt {};
    salt.fill(0x5A);
    BlindContext context = BlindContext::prepare(evidence_slice::blinding_order(names), salt);
    std::vector<std::uint8_t> frame(data, data + size);
    (void)evidence_slice::blind_message(context, frame);
    if (frame.size() != size)
        __builtin_trap();
    std::string_view const text(reinterpret_cast<char const*>(frame.data()), frame.size());
    for (std::string_view const known : { "Kaelen", "Lunara" }) {
        if (text.find(known) != std::string_view::npos)
            __builtin_trap();
    }
    return 0;
}
