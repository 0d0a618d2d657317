#include "combat/records/ping_death_stats.h"

#include "support/record_round_trip.h"

#include <cstdint>

// Player stats, deaths and ping samples as they come back from saved fights.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<std::optional<ky::combat::FightStats>>(input);
    ky::test::fuzz_record<std::vector<ky::combat::DeathPoint>>(input);
    ky::test::fuzz_record<std::vector<ky::combat::PingPoint>>(input);
    return 0;
}
