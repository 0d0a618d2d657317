#include "data_files/json_text.h"

namespace ky::data_files {

Result<nlohmann::json> parse_json(std::string_view text)
{
    // The one place where the JSON library's exceptions are turned into errors.
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return Error(error.what());
    }
}

}
