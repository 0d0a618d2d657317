/*
 * Converts C++ values to and from JSON through templates picked by type at compile time. A
 * container's codec calls the codec of its element type, so a map of vectors is handled level by
 * level, and the first error met on the way down is returned unchanged to the top. Reading goes
 * from a parsed Value into an object the caller already made, which these codecs change only once
 * the whole value has been accepted. Output has two paths, text through a Writer and a nlohmann
 * tree, so a change to one form usually has to be made in the other.
 */
#pragma once

#include "base/text.h"
#include "json/read_error.h"
#include "json/value.h"
#include "json/writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ky::json {

// How one C++ type is read from a Value, written as JSON text and built as a parsed
// JSON value. Each specialisation provides:
//   static std::string expecting();               // what messages say was expected
//   static ReadStatus read(Value const&, T& out); // assigns the whole of `out` on success
//   static void write(Writer&, T const&);
//   static nlohmann::json to_value(T const&);
// Records get theirs from json/record.h.
template<typename T>
struct Codec;

// std::integral also accepts bool, which has its own JSON kind and codec, so it is taken out here.
// Character types do pass and are treated as plain numbers.
template<typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template<Integer T>
constexpr std::string_view integer_name()
{
    constexpr bool is_signed = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1)
        return is_signed ? "i8" : "u8";
    else if constexpr (sizeof(T) == 2)
        return is_signed ? "i16" : "u16";
    else if constexpr (sizeof(T) == 4)
        return is_signed ? "i32" : "u32";
    else
        return is_signed ? "i64" : "u64";
}

// An integer must be a JSON integer within the type's range: a fraction or an
// exponent is the wrong type, a value outside the range an invalid value.
template<Integer T>
struct Codec<T> {
    static std::string expecting() { return std::string(integer_name<T>()); }

    static ReadStatus read(Value const& value, T& out)
    {
        // Both sides of the comparison are unsigned 64-bit numbers, so nothing wraps before the
        // check: 200 for an i8 is compared with 127 and refused, while 127 is stored.
        if (value.kind() == Value::Kind::Unsigned) {
            std::uint64_t number = value.as_unsigned();
            if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return tl::unexpected(integer_out_of_range(value, integer_name<T>()));
            out = static_cast<T>(number);
            return {};
        }
        if (value.kind() == Value::Kind::Integer) {
            std::int64_t number = value.as_integer();
            // Only the lower bound is tested below, and an unsigned target refuses without looking
            // at the number, so this branch relies on the Integer kind holding negative numbers
            // only. For an i8, -128 is stored and -129 refused.
            if constexpr (std::is_unsigned_v<T>) {
                return tl::unexpected(integer_out_of_range(value, integer_name<T>()));
            } else {
                if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
                    return tl::unexpected(integer_out_of_range(value, integer_name<T>()));
                out = static_cast<T>(number);
                return {};
            }
        }
        return tl::unexpected(invalid_type(value, integer_name<T>()));
    }

    static void write(Writer& writer, T value)
    {
        // Signed and unsigned types go to separate writer calls, because a u64 above
        // 9223372036854775807 has no signed 64-bit form.
        if constexpr (std::is_signed_v<T>)
            writer.integer(value);
        else
            writer.unsigned_integer(value);
    }

    static nlohmann::json to_value(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return nlohmann::json(static_cast<std::int64_t>(value));
        else
            return nlohmann::json(static_cast<std::uint64_t>(value));
    }
};

template<>
struct Codec<bool> {
    static std::string expecting() { return "a boolean"; }
    static ReadStatus read(Value const& value, bool& out)
    {
        if (value.kind() != Value::Kind::Boolean)
            return tl::unexpected(invalid_type(value, expecting()));
        out = value.as_bool();
        return {};
    }
    static void write(Writer& writer, bool value) { writer.boolean(value); }
    static nlohmann::json to_value(bool value) { return value; }
};

// Any JSON number reads as a float. A value that is not finite is written as null,
// which a plain float field then refuses on reading.
template<>
struct Codec<double> {
    static std::string expecting() { return "f64"; }
    static ReadStatus read(Value const& value, double& out)
    {
        // Integers are converted, which can round: above 2 to the power of 53 a double cannot hold
        // every whole number, so 9007199254740993 reads as 9007199254740992.
        switch (value.kind()) {
        case Value::Kind::Float:
            out = value.as_float();
            return {};
        case Value::Kind::Integer:
            out = static_cast<double>(value.as_integer());
            return {};
        case Value::Kind::Unsigned:
            out = static_cast<double>(value.as_unsigned());
            return {};
        default:
            return tl::unexpected(invalid_type(value, expecting()));
        }
    }
    static void write(Writer& writer, double value) { writer.floating(value); }
    static nlohmann::json to_value(double value)
    {
        // A NaN kept in a tree would make two equal trees compare unequal.
        if (!std::isfinite(value))
            return nullptr;
        return value;
    }
};

template<>
struct Codec<std::string> {
    static std::string expecting() { return "a string"; }
    static ReadStatus read(Value const& value, std::string& out)
    {
        if (value.kind() != Value::Kind::String)
            return tl::unexpected(invalid_type(value, expecting()));
        out = value.as_string();
        return {};
    }
    static void write(Writer& writer, std::string const& value) { writer.string(value); }
    // By default nlohmann throws when it dumps malformed UTF-8, so the text is repaired before it
    // enters a tree.
    static nlohmann::json to_value(std::string const& value) { return to_valid_utf8(value); }
};

// null means absent; anything else is read as the inner type.
template<typename T>
struct Codec<std::optional<T>> {
    static std::string expecting() { return Codec<T>::expecting(); }
    static ReadStatus read(Value const& value, std::optional<T>& out)
    {
        // The outer optional takes the null, so in a nested optional a present but empty inner one
        // is written as null and reads back as an absent outer one.
        if (value.is_null()) {
            out.reset();
            return {};
        }
        // Read into a local first, so a failure leaves the old content of `out` in place. T has to
        // be default-constructible for this, as do the element types of the other containers.
        T inner {};
        auto status = Codec<T>::read(value, inner);
        if (!status)
            return status;
        out = std::move(inner);
        return {};
    }
    static void write(Writer& writer, std::optional<T> const& value)
    {
        if (value)
            Codec<T>::write(writer, *value);
        else
            writer.null();
    }
    static nlohmann::json to_value(std::optional<T> const& value)
    {
        if (value)
            return Codec<T>::to_value(*value);
        return nullptr;
    }
};

template<typename T>
struct Codec<std::vector<T>> {
    static std::string expecting() { return "a sequence"; }
    static ReadStatus read(Value const& value, std::vector<T>& out)
    {
        if (value.kind() != Value::Kind::Array)
            return tl::unexpected(invalid_type(value, expecting()));
        std::vector<T> result;
        result.reserve(value.items().size());
        for (auto const& item : value.items()) {
            T element {};
            auto status = Codec<T>::read(item, element);
            if (!status)
                return status;
            result.push_back(std::move(element));
        }
        out = std::move(result);
        return {};
    }
    static void write(Writer& writer, std::vector<T> const& value)
    {
        writer.raw('[');
        bool first = true;
        for (auto const& element : value) {
            if (!first)
                writer.raw(',');
            first = false;
            Codec<T>::write(writer, element);
        }
        writer.raw(']');
    }
    static nlohmann::json to_value(std::vector<T> const& value)
    {
        // Starts as an explicit array because a default nlohmann value is null, and an empty list
        // would otherwise come out as null.
        auto result = nlohmann::json::array();
        for (auto const& element : value)
            result.push_back(Codec<T>::to_value(element));
        return result;
    }
};

// A pair is a JSON array of exactly two elements.
template<typename A, typename B>
struct Codec<std::pair<A, B>> {
    static std::string expecting() { return "a tuple of size 2"; }
    static ReadStatus read(Value const& value, std::pair<A, B>& out)
    {
        if (value.kind() != Value::Kind::Array)
            return tl::unexpected(invalid_type(value, expecting()));
        auto const& items = value.items();
        // The length is checked before either element is touched, so items[0] and items[1] exist
        // below; both [1] and [1,2,3] are refused.
        if (items.size() != 2)
            return tl::unexpected(invalid_length(items.size(), expecting(), value.end_offset()));
        std::pair<A, B> result {};
        auto status = Codec<A>::read(items[0], result.first);
        if (!status)
            return status;
        status = Codec<B>::read(items[1], result.second);
        if (!status)
            return status;
        out = std::move(result);
        return {};
    }
    static void write(Writer& writer, std::pair<A, B> const& value)
    {
        writer.raw('[');
        Codec<A>::write(writer, value.first);
        writer.raw(',');
        Codec<B>::write(writer, value.second);
        writer.raw(']');
    }
    static nlohmann::json to_value(std::pair<A, B> const& value)
    {
        // Plain braces would let nlohmann guess: two halves that are each a two-element array
        // starting with a string would become an object. The explicit array call rules that out.
        return nlohmann::json::array({ Codec<A>::to_value(value.first), Codec<B>::to_value(value.second) });
    }
};

// The keys of a JSON object as map keys: texts as they are, integers as their
// decimal text.
template<typename K>
struct KeyCodec;

template<>
struct KeyCodec<std::string> {
    static ReadStatus read(std::string const& key, std::size_t, std::string& out)
    {
        out = key;
        return {};
    }
    static std::string text(std::string const& key) { return to_valid_utf8(key); }
};

// A key must be the plain decimal text of a number in the key type's range: a minus
// sign only before a negative number, no plus sign, no leading zeros, nothing after
// the digits.
template<Integer K>
struct KeyCodec<K> {
    static ReadStatus read(std::string const& key, std::size_t offset, K& out)
    {
        std::string_view digits = key;
        bool negative = digits.starts_with('-');
        if (negative)
            digits.remove_prefix(1);
        // "0", "42" and "-0" pass; an empty key, a lone "-", "+5", "007" and "4x" are refused.
        // from_chars alone would accept the leading zeros and stop quietly at the x.
        bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos
            && !(digits.size() > 1 && digits[0] == '0');
        if (!plain)
            return tl::unexpected(key_not_a_number(offset));
        if (negative) {
            std::int64_t number = 0;
            // Parses the whole key with its minus sign, so that -9223372036854775808 fits; its
            // digits alone would exceed the signed maximum. The digits were checked above, so the
            // only failure left is a number too large in size.
            auto parsed = std::from_chars(key.data(), key.data() + key.size(), number);
            if (parsed.ec != std::errc())
                return tl::unexpected(key_out_of_range(key, integer_name<K>(), offset));
            // Zero is let through first, so "-0" reads as 0 even for an unsigned key, while "-1"
            // is out of range there. For an i8 key, "-129" falls below -128.
            if (number != 0 && (std::is_unsigned_v<K> || number < static_cast<std::int64_t>(std::numeric_limits<K>::min())))
                return tl::unexpected(key_out_of_range(key, integer_name<K>(), offset));
            out = static_cast<K>(number);
            return {};
        }
        std::uint64_t number = 0;
        // Without a sign the number is read as unsigned 64-bit, so the full u64 range is available
        // before the limit of K applies: for a u8 key "255" is stored and "256" refused.
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (parsed.ec != std::errc() || number > static_cast<std::uint64_t>(std::numeric_limits<K>::max()))
            return tl::unexpected(key_out_of_range(key, integer_name<K>(), offset));
        out = static_cast<K>(number);
        return {};
    }
    static std::string text(K key) { return fmt::format("{}", key); }
};

// Maps are JSON objects. A key given twice keeps its last value.
template<typename Map>
struct MapCodec {
    using Key = typename Map::key_type;
    using Mapped = typename Map::mapped_type;

    static std::string expecting() { return "a map"; }
    static ReadStatus read(Value const& value, Map& out)
    {
        if (value.kind() != Value::Kind::Object)
            return tl::unexpected(invalid_type(value, expecting()));
        Map result;
        for (auto const& member : value.members()) {
            Key key {};
            auto status = KeyCodec<Key>::read(member.key, member.key_offset, key);
            if (!status)
                return status;
            Mapped mapped {};
            status = Codec<Mapped>::read(member.value, mapped);
            if (!status)
                return status;
            // Each member is read in full before it is stored, so an earlier duplicate that cannot
            // be read still fails the whole map. insert_or_assign is what lets the later value
            // win; insert would keep the first.
            result.insert_or_assign(std::move(key), std::move(mapped));
        }
        out = std::move(result);
        return {};
    }
    static void write(Writer& writer, Map const& value)
    {
        writer.raw('{');
        bool first = true;
        // Members follow the map's own iteration order, so the text of an unordered_map has no
        // order to rely on.
        for (auto const& [key, mapped] : value) {
            if (!first)
                writer.raw(',');
            first = false;
            // JSON keys must be strings. The writer quotes a text key itself, while an integer is
            // written as bare digits and needs the quotes added around it: 42 becomes "42".
            if constexpr (std::is_same_v<Key, std::string>) {
                writer.string(key);
            } else {
                writer.raw('"');
                Codec<Key>::write(writer, key);
                writer.raw('"');
            }
            writer.raw(':');
            Codec<Mapped>::write(writer, mapped);
        }
        writer.raw('}');
    }
    static nlohmann::json to_value(Map const& value)
    {
        auto result = nlohmann::json::object();
        for (auto const& [key, mapped] : value)
            result[KeyCodec<Key>::text(key)] = Codec<Mapped>::to_value(mapped);
        return result;
    }
};

// Inherits the static functions for the concrete map type; the comparator and allocator are left
// open so that maps with custom ones match too.
template<typename K, typename V, typename Compare, typename Allocator>
struct Codec<std::map<K, V, Compare, Allocator>> : MapCodec<std::map<K, V, Compare, Allocator>> {
};

template<typename K, typename V, typename Hash, typename Equal, typename Allocator>
struct Codec<std::unordered_map<K, V, Hash, Equal, Allocator>> : MapCodec<std::unordered_map<K, V, Hash, Equal, Allocator>> {
};

// An enumeration without data: written as its name; read from the name, or from an
// object whose one key is the name and whose value is null. Specialise EnumInfo with
//   static constexpr std::string_view name = "Outcome";
//   static constexpr std::array<std::pair<E, std::string_view>, N> values { ... };
template<typename E>
struct EnumInfo;

// An enum without an EnumInfo specialisation fails this test, so using it with a codec is a
// compile error rather than a number in the output.
template<typename E>
concept Enumeration = std::is_enum_v<E> && requires
{
    EnumInfo<E>::values;
};

template<Enumeration E>
struct Codec<E> {
    static std::string expecting() { return fmt::format("enum {}", EnumInfo<E>::name); }
    static ReadStatus read(Value const& value, E& out)
    {
        // Both "Won" and {"Won":null} lead to the name Won. An unknown name is reported at the key
        // for the object form and at the end of the value for the string form.
        std::string const* name = nullptr;
        std::size_t offset = value.end_offset();
        if (value.kind() == Value::Kind::String) {
            name = &value.as_string();
        } else if (value.kind() == Value::Kind::Object && value.members().size() == 1 && value.members()[0].value.is_null()) {
            name = &value.members()[0].key;
            offset = value.members()[0].key_offset;
        } else {
            return tl::unexpected(invalid_type(value, expecting()));
        }
        for (auto const& [entry, entry_name] : EnumInfo<E>::values) {
            if (entry_name == *name) {
                out = entry;
                return {};
            }
        }
        constexpr auto names = [] {
            std::array<std::string_view, EnumInfo<E>::values.size()> result {};
            for (std::size_t i = 0; i < result.size(); ++i)
                result[i] = EnumInfo<E>::values[i].second;
            return result;
        }();
        return tl::unexpected(unknown_variant(*name, names, offset));
    }
    // Takes the first matching entry, so if a value has several names, read accepts all of them
    // and this one is written. A value with no entry gives the empty text.
    static std::string_view name_of(E value)
    {
        for (auto const& [entry, entry_name] : EnumInfo<E>::values) {
            if (entry == value)
                return entry_name;
        }
        return {};
    }
    static void write(Writer& writer, E value) { writer.string(name_of(value)); }
    static nlohmann::json to_value(E value) { return std::string(name_of(value)); }
};

}
