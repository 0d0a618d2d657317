/*
 * Calls the two stat decoders directly, without a dispatcher or a store, and compares either the
 * decoded value or the name of the rejection. Both read the same family of messages, told apart by
 * a form number: form 1 carries flight power alone, and form 3 carries a flight-power block
 * followed by life values. Each decoder therefore has to turn away or step over what belongs to
 * the other.
 */
#include "capture/messages/stat_values.h"

#include "support/character_messages.h"
#include "support/decode_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ky::capture {
namespace {

using combat::FlightPowerReport;
using test::Bytes;

using test::Outcome;
using test::outcome_of;

constexpr std::uint32_t ENTITY = 6'000;

// Id 6 is the current value and id 13 the maximum; either may be missing, but not both. The
// entries 6 = 1, 2 = 5, 14 = 7, 6 = 2 give a current value of 2 and no maximum. One id outside 1
// to 14 refuses the whole message, even after a good entry.
TEST(StatValues, flight_power_takes_ids_6_and_13_from_the_entries)
{
    struct Case {
        char const* name;
        Bytes message;
        // Holds the report or the rejection's name, so one comparison serves both kinds of case.
        Outcome<FlightPowerReport> expected;
    };
    // The limits are tried from outside: counts of 0 and 15, entities 0 and 10,000,000, form 4.
    // The short entry announces one value for id 6 and then ends after two of its bytes.
    Case const cases[] = {
        { "current and maximum", test::flight_power_message(ENTITY, 1, { { 6, 9'000 }, { 13, 10'000 } }), FlightPowerReport { 9'000, 10'000, ENTITY } },
        { "only the maximum", test::flight_power_message(ENTITY, 1, { { 13, 10'000 } }), FlightPowerReport { std::nullopt, 10'000, ENTITY } },
        { "other ids are skipped; a repeated id's last entry counts", test::flight_power_message(ENTITY, 1, { { 6, 1 }, { 2, 5 }, { 14, 7 }, { 6, 2 } }),
            FlightPowerReport { 2, std::nullopt, ENTITY } },
        { "form 1 ends after the entries", test::flight_power_message(ENTITY, 1, { { 6, 1 } }, { 0x00 }), "bytes_after_entries" },
        { "forms 2 and 3 may go on", test::flight_power_message(ENTITY, 3, { { 6, 1 } }, { 0x01, 0x00 }), FlightPowerReport { 1, std::nullopt, ENTITY } },
        { "neither id", test::flight_power_message(ENTITY, 1, { { 5, 1 } }), "no_flight_power" },
        { "stat id 15", test::flight_power_message(ENTITY, 1, { { 6, 1 }, { 15, 1 } }), "stat_out_of_range" },
        { "stat id 0", test::flight_power_message(ENTITY, 1, { { 0, 1 } }), "stat_out_of_range" },
        { "form 4", test::flight_power_message(ENTITY, 4, { { 6, 1 } }), "form_out_of_range" },
        { "no entries", test::flight_power_message(ENTITY, 1, {}), "stat_count_out_of_range" },
        { "fifteen entries", test::flight_power_message(ENTITY, 2, std::vector<std::pair<std::uint8_t, std::uint32_t>>(15, { 6, 1 })),
            "stat_count_out_of_range" },
        { "entity 0", test::flight_power_message(0, 1, { { 6, 1 } }), "entity_out_of_range" },
        { "entity 10,000,000", test::flight_power_message(10'000'000, 1, { { 6, 1 } }), "entity_out_of_range" },
        { "a short entry", test::message(0x8D00, test::join({ test::varint(ENTITY), { 1, 1, 6, 0, 0 } })), "truncated" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_flight_power(make_message(c.message))), c.expected);
    }
}

// An entry is one byte of kind and eight of value, and the entries must fill the rest of the
// message exactly. Two entries need 18 bytes, so 19 are refused, and so is a count of 2 with only
// 9 bytes behind it.
TEST(StatValues, life_values_need_their_form_and_exact_entries)
{
    using Values = std::vector<LifeValue>;
    struct Case {
        char const* name;
        Bytes message;
        Outcome<Values> expected;
    };
    // Kind 0 is the current value and kind 7 the maximum, which sets the flag in the result. The
    // value's low 32 bits are read as signed, so 0x80000000 becomes -2,147,483,648, while a bit
    // above them is refused. Zero is a valid current value but not a valid maximum. The last
    // argument in the final case overrides the count the builder would write.
    Case const cases[] = {
        { "form 2, two entries of 9 bytes", test::life_values_message(ENTITY, 2, { { 0, 8'000 }, { 7, 9'000 } }),
            Values { { ENTITY, 8'000, false }, { ENTITY, 9'000, true } } },
        { "form 2 with one byte too many", test::life_values_message(ENTITY, 2, { { 0, 8'000 }, { 7, 9'000 } }, {}, { 0x00 }), "life_entries_length" },
        { "form 3 skips the flight-power block", test::life_values_message(ENTITY, 3, { { 0, 5 } }, { { 6, 1 }, { 13, 2 } }), Values { { ENTITY, 5, false } } },
        { "form 1 carries no life values", test::flight_power_message(ENTITY, 1, { { 6, 1 } }), "not_the_life_form" },
        { "2^31 arrives negative", test::life_values_message(ENTITY, 2, { { 0, 0x8000'0000u } }), Values { { ENTITY, INT32_MIN, false } } },
        { "bits above 32", test::life_values_message(ENTITY, 2, { { 0, 1ULL << 32 } }), "life_value_out_of_range" },
        { "a maximum of 0", test::life_values_message(ENTITY, 2, { { 7, 0 } }), "life_max_zero" },
        { "a current value of 0", test::life_values_message(ENTITY, 2, { { 0, 0 } }), Values { { ENTITY, 0, false } } },
        { "kind 1", test::life_values_message(ENTITY, 2, { { 1, 5 } }), "life_kind_out_of_range" },
        { "five entries", test::life_values_message(ENTITY, 2, std::vector<std::pair<std::uint8_t, std::uint64_t>>(5, { 0, 1 })), "life_count_out_of_range" },
        { "a count of 0", test::life_values_message(ENTITY, 2, {}), "life_count_out_of_range" },
        { "a count above the entries", test::life_values_message(ENTITY, 2, { { 0, 1 } }, {}, {}, 2), "life_entries_length" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome_of(decode_life_values(make_message(c.message))), c.expected);
    }
}

}
}
