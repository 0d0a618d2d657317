/*
 * Builds and reads tagged JSON values. The kind decides which storage counts: one scalar slot
 * shared by booleans and numbers, or the separate text, items or members. Each factory sets the
 * kind along with its storage, and the getters assert that kind, so callers test kind() first.
 */
#include "json/value.h"

#include <cassert>

namespace ky::json {

Value Value::boolean(bool value)
{
    Value result;
    result.m_kind = Kind::Boolean;
    result.m_scalar.boolean = value;
    return result;
}

Value Value::integer(std::int64_t value)
{
    // Zero and above go to Unsigned, so an integer has one kind whatever its source type: 5
    // becomes Unsigned, -5 stays Integer. Readers can thus take Integer to mean negative.
    if (value >= 0)
        return unsigned_integer(static_cast<std::uint64_t>(value));
    Value result;
    result.m_kind = Kind::Integer;
    result.m_scalar.integer = value;
    return result;
}

Value Value::unsigned_integer(std::uint64_t value)
{
    Value result;
    result.m_kind = Kind::Unsigned;
    result.m_scalar.unsigned_integer = value;
    return result;
}

Value Value::floating(double value)
{
    Value result;
    result.m_kind = Kind::Float;
    result.m_scalar.floating = value;
    return result;
}

Value Value::string(std::string value)
{
    Value result;
    result.m_kind = Kind::String;
    result.m_string = std::move(value);
    return result;
}

Value Value::array()
{
    Value result;
    result.m_kind = Kind::Array;
    return result;
}

Value Value::object()
{
    Value result;
    result.m_kind = Kind::Object;
    return result;
}

bool Value::as_bool() const
{
    assert(m_kind == Kind::Boolean);
    return m_scalar.boolean;
}

std::int64_t Value::as_integer() const
{
    assert(m_kind == Kind::Integer);
    return m_scalar.integer;
}

std::uint64_t Value::as_unsigned() const
{
    assert(m_kind == Kind::Unsigned);
    return m_scalar.unsigned_integer;
}

double Value::as_float() const
{
    assert(m_kind == Kind::Float);
    return m_scalar.floating;
}

std::string const& Value::as_string() const
{
    assert(m_kind == Kind::String);
    return m_string;
}

std::vector<Value> const& Value::items() const
{
    assert(m_kind == Kind::Array);
    return m_items;
}

// Appending here may reallocate the vector, which invalidates pointers to its elements; a parent
// must not grow while a pointer to one of its children is in use.
std::vector<Value>& Value::items()
{
    assert(m_kind == Kind::Array);
    return m_items;
}

std::vector<Member> const& Value::members() const
{
    assert(m_kind == Kind::Object);
    return m_members;
}

std::vector<Member>& Value::members()
{
    assert(m_kind == Kind::Object);
    return m_members;
}

}
