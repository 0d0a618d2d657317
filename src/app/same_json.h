#pragma once

#include <nlohmann/json.hpp>

namespace ky::app {

// Deep equality of two JSON values by kind, stricter than nlohmann's `==`
// (which takes 1 and 1.0 as equal): the same kind of value; booleans by value;
// numbers by their kind (unsigned, signed or floating) and value, a floating
// value never equal to a not-a-number; strings by their bytes; arrays by length
// and element by element; objects as maps with the same keys and equal values.
// A signed integer that is not negative counts as unsigned, as its text is the
// same. Pure; any thread.
bool same_json(nlohmann::json const& a, nlohmann::json const& b);

}
