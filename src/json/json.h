#pragma once

#include "base/result.h"
#include "base/text.h"
#include "json/codec.h"
#include "json/parse.h"
#include "json/record.h"
#include "json/writer.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Reading and writing the program's own JSON records. A type is readable and writable
// when it has a Codec: the numbers, texts, booleans, optionals, lists, pairs and maps
// of json/codec.h, records described by a RecordInfo and enumerations by an EnumInfo.
// Every function here is pure and may run on any thread.
namespace ky::json {

// Reads a T from JSON text holding exactly one value. The error names the fault and
// ends with " at line {} column {}".
template<typename T>
Result<T> read_text(std::string_view text)
{
    auto parsed = KY_TRY(parse_text(text));
    T result {};
    auto status = Codec<T>::read(parsed, result);
    if (!status)
        return Error(to_valid_utf8(status.error().message) + position_suffix(text, status.error().offset));
    return result;
}

// Reads a T from a value that was parsed elsewhere (a command argument). The error
// names the fault, without a position.
template<typename T>
Result<T> read_value(nlohmann::json const& value)
{
    auto converted = KY_TRY(from_parsed(value));
    T result {};
    auto status = Codec<T>::read(converted, result);
    if (!status)
        return Error(to_valid_utf8(status.error().message));
    return result;
}

// Appends the compact JSON text of `value` to `out`. Cannot fail.
template<typename T>
void write_text(std::string& out, T const& value)
{
    Writer writer(out);
    Codec<T>::write(writer, value);
}

template<typename T>
std::string to_text(T const& value)
{
    std::string out;
    write_text(out, value);
    return out;
}

// The value form: the same keys, values and skips as the text, as a parsed JSON value
// whose objects keep their keys in byte order.
template<typename T>
nlohmann::json to_value(T const& value)
{
    return Codec<T>::to_value(value);
}

}
