/*
 * Turns values into compact JSON text by appending to the string a Writer was given. Texts are
 * escaped and floats are laid out by format_float, while commas and brackets are left to whoever
 * drives the writer. For an in-memory tree that driver is write_tree, which recurses through the
 * containers and sends each scalar to the matching Writer call.
 */
#include "json/writer.h"

#include "base/text.h"
#include "json/tree_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

namespace ky::json {

namespace {

// Copies unescaped stretches in one go instead of byte by byte. For a"b the quote at index 1
// flushes "a", adds the escape and moves run_start to 2; the final append then brings "b".
void append_escaped(std::string& out, std::string_view text)
{
    constexpr char HEX[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because bytes of multi-byte UTF-8 characters would be negative in a signed
        // char and pass for control characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(run_start, i - run_start));
        run_start = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append("\\u00");
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        }
    }
    out.append(text.substr(run_start));
}

}

void Writer::string(std::string_view text)
{
    m_out.push_back('"');
    // Valid text is escaped straight from the caller's bytes; a repaired copy is built only when
    // needed.
    if (is_valid_utf8(text))
        append_escaped(m_out, text);
    else
        append_escaped(m_out, to_valid_utf8(text));
    m_out.push_back('"');
}

void Writer::integer(std::int64_t value)
{
    // The longest int64 takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code is not checked.
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    m_out.append(digits.data(), end);
}

void Writer::unsigned_integer(std::uint64_t value)
{
    std::array<char, 24> digits;
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    m_out.append(digits.data(), end);
}

void Writer::floating(double value)
{
    // JSON has no notation for infinity or NaN, so they are written as null.
    if (!std::isfinite(value)) {
        null();
        return;
    }
    m_out.append(format_float(value));
}

std::string format_float(double value)
{
    std::array<char, 40> buffer;
    auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
    std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    // Infinity and NaN have no exponent part, which the splitting below relies on.
    if (!std::isfinite(value))
        return std::string(text);
    std::string result;
    // The sign is read from the text, not by comparing with 0, so negative zero keeps it and gives
    // "-0.0".
    if (text.front() == '-') {
        result.push_back('-');
        text.remove_prefix(1);
    }
    if (value == 0) {
        result.append("0.0");
        return result;
    }
    // The shortest digits that read back, and the decimal exponent of the first one.
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    bool negative = exponent_text.front() == '-';
    // to_chars always writes an exponent sign, but from_chars rejects a leading "+", so the sign
    // is cut off and applied afterwards.
    exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative)
        exponent = -exponent;

    // The layout of the usual shortest-float printers: plain decimals while the
    // point lies within 16 digits of the start (whole numbers keeping ".0"), a
    // few leading zeros for small fractions, and an exponent without "+" or
    // leading zeros beyond that.
    auto length = static_cast<int>(digits.size());
    // For 1234.5 the text is "1.2345e+03": digits "12345", exponent 3, point 4.
    int point = exponent + 1; // the digits before the decimal point
    // 5000 has the single digit "5" and point 4, so three zeros are added to give "5000.0". 1e16
    // has point 17 and falls through to the exponent form.
    if (point >= length && point <= 16) {
        result.append(digits);
        result.append(static_cast<std::size_t>(point - length), '0');
        result.append(".0");
    } else if (point > 0 && point <= 16) {
        // Here point is less than length, so at least one digit follows the decimal point.
        result.append(digits, 0, static_cast<std::size_t>(point));
        result.push_back('.');
        result.append(digits, static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // 0.00012 has digits "12" and point -3, giving "0." plus three zeros plus "12". The
        // smallest exponent kept in this form is -5, so 0.000001 becomes "1e-6".
        result.append("0.");
        result.append(static_cast<std::size_t>(-point), '0');
        result.append(digits);
    } else {
        result.push_back(digits.front());
        // A single digit gets no decimal point: "1e16", but "1.5e20".
        if (length > 1) {
            result.push_back('.');
            result.append(digits, 1);
        }
        result.push_back('e');
        result.append(std::to_string(point - 1));
    }
    return result;
}

namespace {

void write_tree(Writer& writer, nlohmann::json const& tree)
{
    switch (tree.type()) {
    case nlohmann::json::value_t::object: {
        writer.raw('{');
        bool first = true;
        for (auto const& [key, member] : tree.items()) {
            if (!first)
                writer.raw(',');
            first = false;
            writer.string(key);
            writer.raw(':');
            write_tree(writer, member);
        }
        writer.raw('}');
        return;
    }
    case nlohmann::json::value_t::array: {
        writer.raw('[');
        bool first = true;
        for (auto const& item : tree) {
            if (!first)
                writer.raw(',');
            first = false;
            write_tree(writer, item);
        }
        writer.raw(']');
        return;
    }
    case nlohmann::json::value_t::string:
        writer.string(tree.get_ref<std::string const&>());
        return;
    case nlohmann::json::value_t::boolean:
        writer.boolean(tree.get<bool>());
        return;
    case nlohmann::json::value_t::number_integer:
        writer.integer(tree.get<std::int64_t>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        writer.unsigned_integer(tree.get<std::uint64_t>());
        return;
    case nlohmann::json::value_t::number_float:
        writer.floating(tree.get<double>());
        return;
    // Covers null as well as binary and discarded values, which are all written as null.
    default:
        writer.null();
        return;
    }
}

}

std::string tree_text(nlohmann::json const& tree)
{
    std::string out;
    Writer writer(out);
    write_tree(writer, tree);
    return out;
}

}
