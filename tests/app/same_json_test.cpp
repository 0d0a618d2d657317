/*
 * Checks a comparison of JSON values that is stricter than the library's own ==, which takes 1 and
 * 1.0 as equal. Each pair in the table goes through same_json in both orders, and the rule has to
 * hold inside nested arrays and objects as well.
 */
#include "app/same_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ky::app {
namespace {

using nlohmann::json;

struct Case {
    char const* name;
    json a;
    json b;
    bool same;
};

TEST(SameJson, compares_values_by_kind_and_value)
{
    // Not-a-number equals nothing, itself included, so a single one deep in an object makes two
    // otherwise equal objects differ.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The casts to std::uint64_t and std::int64_t fix the kind of number stored, as a bare 1 would
    // become a signed integer. The largest unsigned value and -1 have the same 64 bits, so a
    // comparison that casts one to the other's type would wrongly call them equal.
    Case const cases[] = {
        { "nulls", nullptr, nullptr, true },
        { "null against false", nullptr, false, false },
        { "equal booleans", true, true, true },
        { "different booleans", true, false, false },
        { "unsigned against the same float", json(std::uint64_t { 1 }), 1.0, false },
        { "signed against the same float", json(std::int64_t { -1 }), -1.0, false },
        { "zero against float zero", json(std::uint64_t { 0 }), 0.0, false },
        { "equal unsigned", json(std::uint64_t { 7 }), json(std::uint64_t { 7 }), true },
        { "different unsigned", json(std::uint64_t { 7 }), json(std::uint64_t { 8 }), false },
        { "equal negatives", json(std::int64_t { -7 }), json(std::int64_t { -7 }), true },
        { "a non-negative signed value is unsigned", json(std::int64_t { 5 }), json(std::uint64_t { 5 }), true },
        { "huge unsigned against negative", json(std::numeric_limits<std::uint64_t>::max()), json(std::int64_t { -1 }), false },
        { "equal floats", 2.5, 2.5, true },
        { "different floats", 2.5, 2.25, false },
        { "not-a-number against itself", nan, nan, false },
        { "not-a-number against a number", nan, 1.0, false },
        { "equal strings", "a\xC3\xA9", "a\xC3\xA9", true },
        { "strings differing in case", "Ab", "ab", false },
        { "number against its text", json(std::uint64_t { 1 }), "1", false },
        { "empty arrays", json::array(), json::array(), true },
        { "arrays of different length", json::array({ 1, 2 }), json::array({ 1 }), false },
        { "arrays in another order", json::array({ 1, 2 }), json::array({ 2, 1 }), false },
        { "arrays with an int against a float", json::array({ 1 }), json::array({ 1.0 }), false },
        { "empty array against empty object", json::array(), json::object(), false },
        { "equal objects", json { { "a", 1 }, { "b", json::array({ true }) } }, json { { "b", json::array({ true }) }, { "a", 1 } }, true },
        { "objects with another key", json { { "a", 1 } }, json { { "b", 1 } }, false },
        { "object with a key more", json { { "a", 1 } }, json { { "a", 1 }, { "b", 2 } }, false },
        { "nested int against float", json { { "row", { { "dps", 1 } } } }, json { { "row", { { "dps", 1.0 } } } }, false },
        { "nested not-a-number", json { { "pct", nan } }, json { { "pct", nan } }, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(same_json(c.a, c.b), c.same);
        // The swapped call catches a one-sided walk: going through the keys of { a } alone would
        // not notice the extra key in { a, b }.
        EXPECT_EQ(same_json(c.b, c.a), c.same);
    }
}

}
}
