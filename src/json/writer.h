#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ky::json {

// Appends compact JSON to a caller's buffer: no white space anywhere. The caller
// places the brackets, colons and commas; this class writes the values. Plain value;
// used on the caller's thread.
class Writer {
public:
    explicit Writer(std::string& out)
        : m_out(out)
    {
    }

    // Appends text that is already JSON (brackets, separators, known-safe keys).
    void raw(std::string_view text) { m_out.append(text); }
    void raw(char character) { m_out.push_back(character); }
    // The comma and the key in front of an object's every member but the first.
    void next_key(std::string_view name)
    {
        m_out.push_back(',');
        string(name);
        m_out.push_back(':');
    }

    // A JSON string: the quote and the backslash escaped, control characters as \b, \t,
    // \n, \f, \r or \u00xx (lower-case hex), everything else as its UTF-8 bytes, the
    // slash unescaped. A byte that is not part of well-formed UTF-8 is written as
    // U+FFFD so the output is always readable JSON.
    void string(std::string_view text);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    // The shortest text that reads back as the same double, a whole number keeping
    // ".0"; NaN and the infinities as null.
    void floating(double value);
    void boolean(bool value) { m_out.append(value ? "true" : "false"); }
    void null() { m_out.append("null"); }

    std::string& buffer() { return m_out; }

private:
    std::string& m_out;
};

// The number text of `floating` for a finite value.
std::string format_float(double value);

}
