#include "combat/records/meter_snapshot.h"

#include "support/record_round_trip.h"

#include <cstdint>

// Meter snapshots are only written, but whatever reads as one must write text and
// value forms that agree and read back equal.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::combat::DpsSnapshot>(input);
    ky::test::fuzz_record<ky::ranks::Parse>(input);
    return 0;
}
