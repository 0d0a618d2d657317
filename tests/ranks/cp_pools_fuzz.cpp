#include "ranks/pool_files.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any text: no crash; when it reads, each entry the file could name gives a
// parse whose percentile stays in 0..100 and whose reference figures never fall
// as the position rises, whatever the combat power and DPS.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto read = ky::ranks::CpPools::read(std::string_view(reinterpret_cast<char const*>(data), size));
    if (!read)
        return 0;
    auto const& pools = **read;
    std::int64_t const powers[] = { 1, 1000, 50'000, 9'223'372'036'854'775'807 };
    double const rates[] = { 1e-300, 1, 1000, 1e300, std::nan("") };
    for (std::int32_t mob : { 1, 2, 3000001 }) {
        for (std::int32_t class_code = 0; class_code < 256; ++class_code) {
            if (!pools.find(mob, 1, class_code))
                continue;
            for (std::int64_t power : powers) {
                for (double dps : rates) {
                    auto parse = pools.parse_percentile(mob, 1, static_cast<std::uint8_t>(class_code), power, dps, 1, 1, 1);
                    if (!parse)
                        std::abort();
                    if (parse->pct && (*parse->pct < 0 || *parse->pct > 100))
                        std::abort();
                    if (parse->fig && (parse->fig->typ > parse->fig->p75 || parse->fig->p75 > parse->fig->p90))
                        std::abort();
                }
            }
        }
    }
    return 0;
}
