/*
 * Loads a language's JSON texts and looks up single strings in them by key path. load_ui_texts
 * answers none when a step fails, and ui_text treats that none like a missing text, so its results
 * can be passed on unchecked.
 */
#include "tray/ui_texts.h"

#include "data_files/json_text.h"

#include <algorithm>
#include <fmt/format.h>

namespace ky::tray {

namespace {

bool is_code_character(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// Follows one key per level from the root. The returned view points into the string inside
// `texts`, so it holds only while `texts` lives unchanged; ui_text copies it at once.
std::optional<std::string_view> text_at(std::optional<nlohmann::json> const& texts, std::span<std::string_view const> key_path)
{
    if (!texts)
        return std::nullopt;
    nlohmann::json const* node = &*texts;
    for (auto key : key_path) {
        if (!node->is_object())
            return std::nullopt;
        auto found = node->find(key);
        if (found == node->end())
            return std::nullopt;
        node = &*found;
    }
    if (!node->is_string())
        return std::nullopt;
    return std::string_view(node->get_ref<std::string const&>());
}

}

bool is_language_code(std::string_view code) { return !code.empty() && std::ranges::all_of(code, is_code_character); }

std::optional<nlohmann::json> load_ui_texts(data_files::TextReader& reader, std::optional<std::filesystem::path> const& data_folder, std::string_view language)
{
    // Has to come before the language is put into the path below.
    if (!is_language_code(language))
        return std::nullopt;
    auto text = reader.read_text(data_folder, fmt::format("i18n/ui/{}.json", language));
    if (!text)
        return std::nullopt;
    auto parsed = data_files::parse_json(*text);
    if (!parsed)
        return std::nullopt;
    // Moves the tree out, as returning *parsed would copy it.
    return std::move(*parsed);
}

std::optional<nlohmann::json> load_ui_texts(std::optional<std::filesystem::path> const& data_folder, std::string_view language)
{
    return load_ui_texts(data_files::TextReader::the(), data_folder, language);
}

std::string ui_text(std::optional<nlohmann::json> const& texts, std::optional<nlohmann::json> const& english, std::span<std::string_view const> key_path,
    std::string_view fallback)
{
    // Only a missing text falls through: an empty string found here is returned as it is.
    if (auto text = text_at(texts, key_path))
        return std::string(*text);
    if (auto text = text_at(english, key_path))
        return std::string(*text);
    return std::string(fallback);
}

}
