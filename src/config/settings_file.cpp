/*
 * Converts between the settings map and its text forms: JSON in both directions, and key=value
 * lines for reading only. The JSON functions report failure through Result, while the line reader
 * skips what it cannot use and never fails.
 */
#include "config/settings_file.h"

#include "base/text.h"

#include <exception>
#include <map>
#include <nlohmann/json.hpp>

namespace ky::config {

Result<ParsedSettings> parse_settings_json(std::string_view text)
{
    auto document = nlohmann::json::parse(text, nullptr, /* allow_exceptions= */ false);
    // With exceptions turned off, the parser signals a syntax error by returning a discarded
    // value.
    if (document.is_discarded())
        return Error("settings.json is not valid JSON");
    if (!document.is_object())
        return Error("settings.json does not hold a JSON object");
    ParsedSettings parsed;
    for (auto const& [key, value] : document.items()) {
        // One value of another type does not reject the file; its key is reported and the rest is
        // kept.
        if (value.is_string())
            parsed.map.insert_or_assign(key, value.get<std::string>());
        else
            parsed.skipped.push_back(key);
    }
    return parsed;
}

Result<std::string> serialize_settings(SettingsMap const& map)
{
    // The member order is not part of the format; a sorted object keeps the file stable.
    nlohmann::json document = nlohmann::json::object();
    for (auto const& [key, value] : map)
        document[key] = value;
    try {
        return document.dump(2);
    } catch (std::exception const& error) {
        return Error(error.what());
    }
}

SettingsMap parse_properties(std::string_view text)
{
    SettingsMap map;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Advances before any continue below, so skipped lines cannot stall the loop; a last line
        // without a line end is still read.
        start = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim_whitespace(line);
        if (line.empty() || line.front() == '#' || line.front() == '!')
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Further equals signs stay in the value: "a = b=c" stores "b=c" under "a".
        map.insert_or_assign(std::string(trim_whitespace(line.substr(0, equals))), std::string(trim_whitespace(line.substr(equals + 1))));
    }
    return map;
}

}
