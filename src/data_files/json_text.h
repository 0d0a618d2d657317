#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace ky::data_files {

// Parses one JSON value with white space around it and nothing else. The error holds
// the parser's own text. Any thread.
Result<nlohmann::json> parse_json(std::string_view text);

}
