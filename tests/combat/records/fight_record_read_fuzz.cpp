#include "combat/records/fight_record.h"

#include "support/record_round_trip.h"

#include <cstdint>

// Saved fights as the history reads them from files and as pages hand them in.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::combat::FightRecord>(input);
    return 0;
}
