#pragma once

#include "json/codec.h"

#include <cassert>
#include <cstddef>
#include <tuple>

namespace ky::json {

// What a reader does when a field is not given.
enum class Missing : std::uint8_t {
    Required, // the read fails, in the object and the array form
    Default, // the field takes its zero value, in both forms
    DefaultInObject, // zero value when an object lacks the key; the array form must hold it
};

// When the writers leave a field out; every other field is always written (an absent
// optional as null).
enum class Skip : std::uint8_t {
    Never,
    WhenAbsent, // an optional without a value
    WhenEmpty, // an empty text, list or map
    WhenFalse, // a boolean that is false
    WhenZero, // a number that is 0
};

template<typename>
struct MemberPointer;

template<typename Class_, typename Type_>
struct MemberPointer<Type_ Class_::*> {
    using Class = Class_;
    using Type = Type_;
};

// One field of a record: its member, its JSON key, the reading and writing rules and
// an optional older key that reading also accepts (one key with the field's own for the
// rule on repeated keys).
template<auto Member, typename FieldCodec = Codec<typename MemberPointer<decltype(Member)>::Type>>
struct Field {
    using Class = typename MemberPointer<decltype(Member)>::Class;
    using Type = typename MemberPointer<decltype(Member)>::Type;
    using CodecType = FieldCodec;
    static constexpr auto member = Member;

    std::string_view key;
    Missing missing { Missing::Required };
    Skip skip { Skip::Never };
    std::string_view alias {};
};

template<auto Member, typename FieldCodec = Codec<typename MemberPointer<decltype(Member)>::Type>>
constexpr Field<Member, FieldCodec> field(std::string_view key, Missing missing, Skip skip = Skip::Never, std::string_view alias = {})
{
    return { key, missing, skip, alias };
}

// Describes a record for the readers and writers. Specialise it beside the record:
//   template<> struct RecordInfo<PingPoint> {
//       static constexpr std::string_view name = "PingPoint";
//       static constexpr std::tuple fields { field<&PingPoint::ts_ms>("tsMs", Missing::Required), ... };
//   };
// The fields are listed in declaration order: the order of the written keys and of
// the positions in the array form. The record must be default-constructible, its
// default being the zero value of every field.
template<typename T>
struct RecordInfo;

template<typename T>
concept Record = requires
{
    RecordInfo<T>::fields;
};

template<Record T>
struct Codec<T> {
    static constexpr auto const& fields = RecordInfo<T>::fields;
    static constexpr std::size_t COUNT = std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<T>::fields)>>;

    static std::string expecting() { return fmt::format("struct {}", RecordInfo<T>::name); }

    // A record comes as an object (keys in any order, unknown keys skipped, a key
    // twice refused) or as an array of its fields in declaration order.
    static ReadStatus read(Value const& value, T& out)
    {
        T result {};
        ReadStatus status;
        if (value.kind() == Value::Kind::Object)
            status = read_object(value, result);
        else if (value.kind() == Value::Kind::Array)
            status = read_array(value, result);
        else
            return tl::unexpected(invalid_type(value, expecting()));
        if (!status)
            return status;
        out = std::move(result);
        return {};
    }

    static void write(Writer& writer, T const& value)
    {
        writer.raw('{');
        bool first = true;
        std::apply([&](auto const&... each) { (write_field(writer, each, value, first), ...); }, fields);
        writer.raw('}');
    }

    static nlohmann::json to_value(T const& value)
    {
        auto result = nlohmann::json::object();
        std::apply([&](auto const&... each) { (value_field(result, each, value), ...); }, fields);
        return result;
    }

private:
    static constexpr auto keys = std::apply([](auto const&... each) { return std::array<std::string_view, COUNT> { each.key... }; }, fields);
    static constexpr auto aliases = std::apply([](auto const&... each) { return std::array<std::string_view, COUNT> { each.alias... }; }, fields);
    static constexpr auto missing = std::apply([](auto const&... each) { return std::array<Missing, COUNT> { each.missing... }; }, fields);

    static std::size_t index_of(std::string const& key)
    {
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key))
                return i;
        }
        return COUNT;
    }

    // Runs `read` for the field at `index`.
    static ReadStatus read_field(std::size_t index, Value const& value, T& out)
    {
        ReadStatus status;
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            ((I == index ? (void)(status = read_one(std::get<I>(fields), value, out)) : (void)0), ...);
        }
        (std::make_index_sequence<COUNT> {});
        return status;
    }

    template<typename F>
    static ReadStatus read_one(F const&, Value const& value, T& out)
    {
        return F::CodecType::read(value, out.*F::member);
    }

    static ReadStatus read_object(Value const& value, T& out)
    {
        std::array<bool, COUNT> seen {};
        for (auto const& member : value.members()) {
            std::size_t index = index_of(member.key);
            if (index == COUNT)
                continue;
            if (seen[index])
                return tl::unexpected(duplicate_field(keys[index], member.key_offset));
            seen[index] = true;
            auto status = read_field(index, member.value, out);
            if (!status)
                return status;
        }
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (!seen[i] && missing[i] == Missing::Required)
                return tl::unexpected(missing_field(keys[i], value.end_offset()));
        }
        return {};
    }

    static ReadStatus read_array(Value const& value, T& out)
    {
        auto const& items = value.items();
        if (items.size() > COUNT)
            return tl::unexpected(invalid_length(items.size(), length_text(), value.end_offset()));
        for (std::size_t i = 0; i < COUNT; ++i) {
            if (i < items.size()) {
                auto status = read_field(i, items[i], out);
                if (!status)
                    return status;
            } else if (missing[i] != Missing::Default) {
                return tl::unexpected(invalid_length(i, length_text(), value.end_offset()));
            }
        }
        return {};
    }

    static std::string length_text() { return fmt::format("struct {} with {} elements", RecordInfo<T>::name, COUNT); }

    template<typename V>
    static bool skipped(Skip skip, V const& value)
    {
        switch (skip) {
        case Skip::Never:
            return false;
        case Skip::WhenAbsent:
            if constexpr (requires { value.has_value(); })
                return !value.has_value();
            break;
        case Skip::WhenEmpty:
            if constexpr (requires { value.empty(); })
                return value.empty();
            break;
        case Skip::WhenFalse:
            if constexpr (std::is_same_v<V, bool>)
                return !value;
            break;
        case Skip::WhenZero:
            if constexpr (std::is_arithmetic_v<V>)
                return value == 0;
            break;
        }
        assert(false && "the skip rule does not fit the field's type");
        return false;
    }

    template<typename F>
    static void write_field(Writer& writer, F const& each, T const& value, bool& first)
    {
        auto const& member = value.*F::member;
        if (skipped(each.skip, member))
            return;
        if (!first)
            writer.raw(',');
        first = false;
        writer.raw('"');
        writer.raw(each.key);
        writer.raw("\":");
        F::CodecType::write(writer, member);
    }

    template<typename F>
    static void value_field(nlohmann::json& object, F const& each, T const& value)
    {
        auto const& member = value.*F::member;
        if (skipped(each.skip, member))
            return;
        object[std::string(each.key)] = F::CodecType::to_value(member);
    }
};

}
