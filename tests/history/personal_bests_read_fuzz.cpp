#include "history/personal_bests.h"

#include "support/record_round_trip.h"

#include <cstdint>

// The personal bests as personal_bests.json holds them.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::history::BestsFile>(input);
    return 0;
}
