#include "history/summary_records.h"

#include "support/record_round_trip.h"

#include <cstdint>

// The summary index as history-index.json holds it.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);
    ky::test::fuzz_record<ky::history::SummaryIndex>(input);
    return 0;
}
