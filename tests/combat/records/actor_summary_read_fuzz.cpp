#include "combat/records/actor_summary.h"

#include "support/record_round_trip.h"

#include <cstdint>
#include <vector>

// Saved fights and command arguments carry actor summaries; any bytes as one
// summary or as a list of them must be refused or round-trip.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::combat::DetailsActorSummary>(input);
    ky::test::fuzz_record<std::vector<ky::combat::DetailsActorSummary>>(input);
    return 0;
}
