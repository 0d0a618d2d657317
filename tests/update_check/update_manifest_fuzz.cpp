#include "update_check/manifest.h"

#include <cstdint>
#include <cstdlib>
#include <span>

// Any bytes as latest.json: the reader never crashes, and a refusal always says
// which document it refused.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto manifest = ky::update_check::read_manifest(std::span<const std::uint8_t>(data, size));
    if (!manifest && !manifest.error().message().starts_with("update manifest: "))
        std::abort();
    return 0;
}
