#include "combat/records/target_details.h"

#include "support/record_round_trip.h"

#include <cstdint>

// Saved fights carry target details; any bytes as one must be refused or round-trip.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::combat::TargetDetailsResponse>(input);
    ky::test::fuzz_record<ky::combat::ReceivedHits>(input);
    return 0;
}
