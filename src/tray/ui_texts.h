#pragma once

#include "data_files/data_files.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The interface language's texts as the pages' ui files hold them
// (i18n/ui/<language>.json), read for the tray menu. Nothing here logs: a
// missing or broken file only means that the English text or the built-in
// default is used.
namespace ky::tray {

// Whether a language code may name a file: one or more ASCII letters, ASCII
// digits and "-". Anything else (a "/", a ".", a space) never becomes a path.
// Pure.
bool is_language_code(std::string_view code);

// The parsed ui texts of a language: i18n/ui/<language>.json from the built-in
// files, else from the game data folder (which may be absent). None for a code
// that is no language code, a missing, unreadable or non-UTF-8 file, and text
// that is not JSON. Any thread; reads files.
std::optional<nlohmann::json> load_ui_texts(data_files::TextReader& reader, std::optional<std::filesystem::path> const& data_folder, std::string_view language);
// The same through the program's reader.
std::optional<nlohmann::json> load_ui_texts(std::optional<std::filesystem::path> const& data_folder, std::string_view language);

// The text at `key_path` (object keys from the root) in the language's texts,
// else in the English texts, else `fallback`. A missing key, a step into
// something that is not an object, or a value that is not a string counts as
// missing. Pure.
std::string ui_text(std::optional<nlohmann::json> const& texts, std::optional<nlohmann::json> const& english, std::span<std::string_view const> key_path,
    std::string_view fallback);

}
