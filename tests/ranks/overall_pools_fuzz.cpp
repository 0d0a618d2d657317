#include "ranks/pool_files.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any text: no crash; when it reads, every pool the file could name answers with
// a percentile in 0..100 or none, for values at, between and beyond its own.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto read = ky::ranks::OverallPools::read(std::string_view(reinterpret_cast<char const*>(data), size));
    if (!read)
        return 0;
    auto const& pools = **read;
    double const probes[] = { -1e300, -1, 0, 0.5, 1, 2, 100, 1e300 };
    for (std::int32_t mob : { 1, 2, 3000001 }) {
        for (std::int32_t class_code = 0; class_code < 256; ++class_code) {
            auto entry = pools.find_pool(mob, 1, static_cast<std::uint8_t>(class_code));
            if (!entry)
                continue;
            for (double value : probes) {
                auto pct = pools.percentile(*entry, value, pools.min_ranked(), pools.point_count());
                if (pct && (*pct < 0 || *pct > 100))
                    std::abort();
            }
        }
    }
    return 0;
}
