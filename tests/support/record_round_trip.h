#pragma once

#include "json/json.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ky::test {

// What every record reader must hold to for any input: it refuses the input or gives
// a record that writes, reads back equal from both forms and writes the same content
// again, and whose text and value forms carry the same keys and values. Map entries of
// unordered maps may change their order between writings, so texts are compared parsed.
// A broken promise aborts, which the fuzzer reports.
template<typename T>
void check_round_trip(T const& record)
{
    std::string text = ky::json::to_text(record);
    auto again = ky::json::read_text<T>(text);
    if (!again || !(*again == record))
        std::abort();
    auto value = ky::json::to_value(record);
    auto from_value = ky::json::read_value<T>(value);
    if (!from_value || !(*from_value == record))
        std::abort();
    auto reparsed = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    if (reparsed.is_discarded() || reparsed != value)
        std::abort();
    auto rewritten = nlohmann::json::parse(ky::json::to_text(*again), nullptr, /* allow_exceptions= */ false);
    if (rewritten != reparsed)
        std::abort();
}

// Feeds the input to the text reader, and to the value reader when it parses as JSON.
template<typename T>
void fuzz_record(std::string_view input)
{
    if (auto record = ky::json::read_text<T>(input))
        check_round_trip(*record);
    auto parsed = nlohmann::json::parse(input, nullptr, /* allow_exceptions= */ false);
    if (parsed.is_discarded())
        return;
    if (auto record = ky::json::read_value<T>(parsed))
        check_round_trip(*record);
}

}
