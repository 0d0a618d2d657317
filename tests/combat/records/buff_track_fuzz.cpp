#include "combat/records/buff_track.h"

#include "support/record_round_trip.h"

#include <cstdint>
#include <vector>

// Saved fights carry buff lanes and stagger windows; any bytes as one must be
// refused or round-trip.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<std::vector<ky::combat::BuffTrack>>(input);
    ky::test::fuzz_record<std::vector<ky::combat::StaggerWindow>>(input);
    ky::test::fuzz_record<ky::combat::StaggerHit>(input);
    return 0;
}
