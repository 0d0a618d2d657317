#include "capture/messages/matchup.h"

#include <cstdint>
#include <cstdlib>

// Arbitrary messages: no crash, and a pairing read holds 1 to 8 servers of
// 1000..2999 on side 1 or 2, and writes as JSON and as its log text.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto matchup = ky::capture::matchup::parse(std::span<const std::uint8_t>(data, size));
    if (!matchup)
        return 0;
    if (matchup->servers.empty() || matchup->servers.size() > 8)
        std::abort();
    for (auto const& entry : matchup->servers) {
        if (entry.server < 1000 || entry.server > 2999 || (entry.side != 1 && entry.side != 2))
            std::abort();
    }
    if (ky::combat::matchup::to_json(*matchup).empty() || ky::combat::matchup::describe(*matchup).empty())
        std::abort();
    return 0;
}
