#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ky::json {

struct Member;

// One JSON value as the record readers see it. Unlike a general JSON library's tree
// it keeps an object's members in the order they came, repeated keys included, so a
// record reader can refuse a key given twice while a map reader keeps the last one.
// Values read from text also remember where they ended, for error positions.
// Plain value; any thread.
class Value {
public:
    enum class Kind : std::uint8_t {
        Null,
        Boolean,
        Integer, // a negative integer, held as int64
        Unsigned, // a non-negative integer, held as uint64
        Float,
        String,
        Array,
        Object,
    };

    // Marks a value that did not come from text and so has no position.
    static constexpr std::size_t NO_OFFSET = static_cast<std::size_t>(-1);

    Value() = default;
    static Value null();
    static Value boolean(bool value);
    static Value integer(std::int64_t value); // normalised: a value >= 0 becomes Unsigned
    static Value unsigned_integer(std::uint64_t value);
    static Value floating(double value);
    static Value string(std::string value);
    static Value array();
    static Value object();

    Kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == Kind::Null; }

    // Each getter needs the matching kind.
    bool as_bool() const;
    std::int64_t as_integer() const;
    std::uint64_t as_unsigned() const;
    double as_float() const;
    std::string const& as_string() const;
    std::vector<Value> const& items() const;
    std::vector<Value>& items();
    std::vector<Member> const& members() const;
    std::vector<Member>& members();

    // The byte offset just past the value in the text it was read from, NO_OFFSET
    // when it was not read from text.
    std::size_t end_offset() const { return m_end_offset; }
    void set_end_offset(std::size_t offset) { m_end_offset = offset; }

private:
    Kind m_kind { Kind::Null };
    union {
        bool boolean;
        std::int64_t integer;
        std::uint64_t unsigned_integer;
        double floating;
    } m_scalar { .unsigned_integer = 0 };
    std::string m_string;
    std::vector<Value> m_items;
    std::vector<Member> m_members;
    std::size_t m_end_offset { NO_OFFSET };
};

struct Member {
    std::string key;
    // Just past the key's closing quote, NO_OFFSET when not read from text.
    std::size_t key_offset { Value::NO_OFFSET };
    Value value;
};

inline Value Value::null() { return Value(); }

}
