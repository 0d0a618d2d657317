#include "json/parse.h"

#include "base/text.h"
#include "json/writer.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

namespace ky::json {

namespace {

// Walks the text for the parser and remembers how far it has read, which is where
// the parser stands when it reports a value to the handler.
class CountingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char const&;

    CountingIterator() = default;
    CountingIterator(char const* position, char const** furthest)
        : m_position(position)
        , m_furthest(furthest)
    {
    }

    reference operator*() const
    {
        if (m_furthest && *m_furthest < m_position + 1)
            *m_furthest = m_position + 1;
        return *m_position;
    }
    CountingIterator& operator++()
    {
        ++m_position;
        return *this;
    }
    CountingIterator operator++(int)
    {
        auto copy = *this;
        ++m_position;
        return copy;
    }
    bool operator==(CountingIterator const& other) const { return m_position == other.m_position; }

private:
    char const* m_position { nullptr };
    char const** m_furthest { nullptr };
};

// Builds a Value tree from the parser's events. Containers under construction sit on
// a stack; only the innermost one gains children, so the pointers to its ancestors
// stay valid.
class TreeBuilder {
public:
    TreeBuilder(char const* begin, char const* const* furthest, std::size_t max_depth)
        : m_begin(begin)
        , m_furthest(furthest)
        , m_max_depth(max_depth)
    {
    }

    bool null() { return add(Value::null()); }
    bool boolean(bool value) { return add(Value::boolean(value)); }
    bool number_integer(nlohmann::json::number_integer_t value) { return add_number(Value::integer(value)); }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) { return add_number(Value::unsigned_integer(value)); }
    bool number_float(nlohmann::json::number_float_t value, nlohmann::json::string_t const&) { return add_number(Value::floating(value)); }
    bool string(nlohmann::json::string_t& value) { return add(Value::string(std::move(value))); }
    bool binary(nlohmann::json::binary_t&)
    {
        // Plain JSON text never produces binary values.
        m_error = "unexpected binary value";
        return false;
    }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(nlohmann::json::string_t& key)
    {
        m_stack.back()->members().push_back(Member { std::move(key), offset(), Value() });
        return true;
    }

    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const& error)
    {
        m_error = syntax_message(error.what());
        m_error_offset = position;
        return false;
    }

    Value take_root() { return std::move(m_root); }
    std::optional<std::string> const& error() const { return m_error; }
    std::size_t error_offset() const { return m_error_offset; }

private:
    std::size_t offset() const { return static_cast<std::size_t>(*m_furthest - m_begin); }

    Value* place(Value value)
    {
        value.set_end_offset(offset());
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Value& parent = *m_stack.back();
        if (parent.kind() == Value::Kind::Array) {
            parent.items().push_back(std::move(value));
            return &parent.items().back();
        }
        auto& member = parent.members().back();
        member.value = std::move(value);
        return &member.value;
    }

    bool add(Value value)
    {
        place(std::move(value));
        return true;
    }

    // The parser has read one byte past a number to see where it ends (unless the text
    // ended there); a number always ends in a digit, so that byte is easy to tell.
    bool add_number(Value value)
    {
        std::size_t end = offset();
        if (end > 0 && (m_begin[end - 1] < '0' || m_begin[end - 1] > '9'))
            --end;
        auto* placed = place(std::move(value));
        placed->set_end_offset(end);
        return true;
    }

    bool open(Value container)
    {
        if (m_stack.size() >= m_max_depth) {
            m_error = "recursion limit exceeded";
            m_error_offset = offset();
            return false;
        }
        m_stack.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        m_stack.back()->set_end_offset(offset());
        m_stack.pop_back();
        return true;
    }

    // The parser's text starts with its exception id and its own position
    // ("[json.exception.parse_error.101] parse error at line 1, column 2: ...");
    // keep what follows, since the caller adds the position in the common form. The
    // text quotes the bad token, which can be long and need not be UTF-8, while the
    // message may end up in a log line or a JSON reply: keep it short and well-formed.
    static std::string syntax_message(char const* what)
    {
        constexpr std::size_t LIMIT = 240;
        std::string message = to_valid_utf8(strip_prefix(what));
        if (message.size() > LIMIT)
            message = std::string(prefix_at_char_boundary(message, LIMIT - 3)) + "...";
        return message;
    }

    static std::string strip_prefix(char const* what)
    {
        std::string_view text(what);
        auto column = text.find(", column ");
        if (column != std::string_view::npos) {
            auto colon = text.find(": ", column);
            if (colon != std::string_view::npos)
                return std::string(text.substr(colon + 2));
        }
        auto bracket = text.find("] ");
        if (bracket != std::string_view::npos)
            return std::string(text.substr(bracket + 2));
        return std::string(text);
    }

    char const* m_begin;
    char const* const* m_furthest;
    std::size_t m_max_depth;
    Value m_root;
    std::vector<Value*> m_stack;
    std::optional<std::string> m_error;
    std::size_t m_error_offset { 0 };
};

Result<Value> converted_at_depth(nlohmann::json const& parsed, std::size_t depth)
{
    using Type = nlohmann::json::value_t;
    switch (parsed.type()) {
    case Type::null:
    case Type::discarded:
        return Value::null();
    case Type::boolean:
        return Value::boolean(parsed.get_ref<nlohmann::json::boolean_t const&>());
    case Type::number_integer:
        return Value::integer(parsed.get_ref<nlohmann::json::number_integer_t const&>());
    case Type::number_unsigned:
        return Value::unsigned_integer(parsed.get_ref<nlohmann::json::number_unsigned_t const&>());
    case Type::number_float:
        return Value::floating(parsed.get_ref<nlohmann::json::number_float_t const&>());
    case Type::string:
        return Value::string(parsed.get_ref<nlohmann::json::string_t const&>());
    case Type::binary: {
        // Binary values come only from the binary formats; read them as a list of bytes.
        auto result = Value::array();
        for (auto byte : parsed.get_ref<nlohmann::json::binary_t const&>())
            result.items().push_back(Value::unsigned_integer(byte));
        return result;
    }
    case Type::array: {
        if (depth >= MAX_DEPTH)
            return Error("recursion limit exceeded");
        auto result = Value::array();
        result.items().reserve(parsed.size());
        for (auto const& element : parsed)
            result.items().push_back(KY_TRY(converted_at_depth(element, depth + 1)));
        return result;
    }
    case Type::object: {
        if (depth >= MAX_DEPTH)
            return Error("recursion limit exceeded");
        auto result = Value::object();
        result.members().reserve(parsed.size());
        for (auto const& [key, element] : parsed.items())
            result.members().push_back(Member { key, Value::NO_OFFSET, KY_TRY(converted_at_depth(element, depth + 1)) });
        return result;
    }
    }
    return Value::null();
}

}

Result<Value> parse_text(std::string_view text) { return parse_text(text, MAX_DEPTH); }

Result<Value> parse_text(std::string_view text, std::size_t max_depth)
{
    // The parser would pass over a byte order mark; a record's text never starts with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Error("expected value" + position_suffix(text, 1));
    char const* begin = text.data();
    char const* furthest = begin;
    TreeBuilder builder(begin, &furthest, std::min(max_depth, MAX_DEPTH));
    CountingIterator first(begin, &furthest);
    CountingIterator last(begin + text.size(), &furthest);
    bool parsed = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, /* strict= */ true);
    if (!parsed) {
        if (builder.error())
            return Error(*builder.error() + position_suffix(text, builder.error_offset()));
        return Error("malformed JSON" + position_suffix(text, static_cast<std::size_t>(furthest - begin)));
    }
    return builder.take_root();
}

Result<Value> from_parsed(nlohmann::json const& parsed)
{
    return converted_at_depth(parsed, 0);
}

std::string position_suffix(std::string_view text, std::size_t offset)
{
    if (offset > text.size())
        offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, offset - line_start);
}

}
