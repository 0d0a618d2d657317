#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ky::config {

using SettingsMap = std::unordered_map<std::string, std::string>;

// What was read from settings.json: the string members, and the names of the
// members that were skipped because their value is not a string.
struct ParsedSettings {
    SettingsMap map;
    std::vector<std::string> skipped;
};

// Reads settings.json text: one JSON object; white space may follow it, nothing
// else. Fails with the parser's text when the text is not such an object.
Result<ParsedSettings> parse_settings_json(std::string_view text);

// Writes the map as indented JSON: "{", one "  \"key\": \"value\"" line per member
// separated by ",", then "}" with no line end after it; an empty map is "{}".
// Fails when a key or value is not valid UTF-8.
Result<std::string> serialize_settings(SettingsMap const& map);

// Reads the older application's key=value lines: comments start with "#" or "!",
// both sides are trimmed, the first "=" separates, a later repeat of a key wins.
SettingsMap parse_properties(std::string_view text);

}
