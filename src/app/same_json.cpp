/*
 * Compares two JSON trees by giving each value a kind first and looking at the contents only when
 * the kinds agree. Arrays and objects call back into same_json for their members, so the call
 * stack grows with the nesting of the data. The first difference found ends the comparison.
 */
#include "app/same_json.h"

#include <cstdint>

namespace ky::app {

namespace {

enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Unsigned,
    Signed,
    Floating,
    String,
    Array,
    Object,
    Other,
};

// Sorts nlohmann's signed integers by sign: a signed 5 becomes Unsigned, like an unsigned 5, while
// -5 stays Signed.
Kind kind_of(nlohmann::json const& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return Kind::Null;
    case Type::boolean:
        return Kind::Boolean;
    case Type::number_unsigned:
        return Kind::Unsigned;
    case Type::number_integer:
        return value.get_ref<nlohmann::json::number_integer_t const&>() < 0 ? Kind::Signed : Kind::Unsigned;
    case Type::number_float:
        return Kind::Floating;
    case Type::string:
        return Kind::String;
    case Type::array:
        return Kind::Array;
    case Type::object:
        return Kind::Object;
    case Type::binary:
    case Type::discarded:
        return Kind::Other;
    }
    return Kind::Other;
}

// Only for values of kind Unsigned: kind_of has ruled out negatives there, so the cast keeps the
// value. A -1 would come out as 2^64 - 1.
std::uint64_t unsigned_of(nlohmann::json const& value)
{
    if (value.is_number_unsigned())
        return value.get_ref<nlohmann::json::number_unsigned_t const&>();
    return static_cast<std::uint64_t>(value.get_ref<nlohmann::json::number_integer_t const&>());
}

bool same_arrays(nlohmann::json const& a, nlohmann::json const& b)
{
    auto const& left = a.get_ref<nlohmann::json::array_t const&>();
    auto const& right = b.get_ref<nlohmann::json::array_t const&>();
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        if (!same_json(left[index], right[index]))
            return false;
    }
    return true;
}

bool same_objects(nlohmann::json const& a, nlohmann::json const& b)
{
    auto const& left = a.get_ref<nlohmann::json::object_t const&>();
    auto const& right = b.get_ref<nlohmann::json::object_t const&>();
    // Keys are unique within an object, so with equal sizes, finding each left key on the right
    // proves that the right has no extra ones.
    if (left.size() != right.size())
        return false;
    for (auto const& [key, value] : left) {
        auto found = right.find(key);
        if (found == right.end() || !same_json(value, found->second))
            return false;
    }
    return true;
}

}

bool same_json(nlohmann::json const& a, nlohmann::json const& b)
{
    auto kind = kind_of(a);
    if (kind != kind_of(b))
        return false;
    switch (kind) {
    case Kind::Null:
        return true;
    case Kind::Boolean:
        return a.get_ref<nlohmann::json::boolean_t const&>() == b.get_ref<nlohmann::json::boolean_t const&>();
    case Kind::Unsigned:
        // The two sides may be stored differently, one signed and one unsigned, and get_ref throws
        // on the wrong type.
        return unsigned_of(a) == unsigned_of(b);
    case Kind::Signed:
        return a.get_ref<nlohmann::json::number_integer_t const&>() == b.get_ref<nlohmann::json::number_integer_t const&>();
    case Kind::Floating:
        // IEEE comparison: a not-a-number equals nothing, not even itself.
        return a.get_ref<nlohmann::json::number_float_t const&>() == b.get_ref<nlohmann::json::number_float_t const&>();
    case Kind::String:
        return a.get_ref<nlohmann::json::string_t const&>() == b.get_ref<nlohmann::json::string_t const&>();
    case Kind::Array:
        return same_arrays(a, b);
    case Kind::Object:
        return same_objects(a, b);
    // Binary and discarded values equal nothing, not even themselves.
    case Kind::Other:
        return false;
    }
    return false;
}

}
