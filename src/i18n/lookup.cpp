/*
 * Loads skill and NPC names for one language into the caller's tables. The requested language is
 * first reduced to a known code, then each kind is read from its own JSON file, with English as
 * the fallback. The kinds are handled separately, so a failure in one does not stop the other.
 */
#include "i18n/lookup.h"

#include "data_files/data_files.h"
#include "logging/log.h"

#include <array>
#include <fmt/format.h>

namespace ky::i18n {

namespace {

constexpr std::array<std::string_view, 10> LANGUAGES { "de", "en", "es", "fr", "ja", "ko", "pt", "ru", "zh-Hans", "zh-Hant" };

// The fallback applies when no text comes back for the language, not when load() later rejects the
// text.
std::optional<std::string> read_kind(data_files::TextReader& reader, const std::optional<std::filesystem::path>& data_folder, std::string_view kind, std::string_view language)
{
    if (auto text = reader.read_text(data_folder, fmt::format("i18n/{}/{}.json", kind, language)))
        return text;
    return reader.read_text(data_folder, fmt::format("i18n/{}/{}.json", kind, "en"));
}

}

std::string normalize_language(std::string_view language)
{
    // The match is exact and case-sensitive: "zh-Hans" is kept, while "zh" and "EN" both become
    // "en".
    for (auto known : LANGUAGES) {
        if (language == known)
            return std::string(known);
    }
    return "en";
}

void load_game_texts(SkillNames& skills, NpcTable& npcs, const std::optional<std::filesystem::path>& data_folder, std::string_view language)
{
    load_game_texts(skills, npcs, data_folder, language, data_files::TextReader::the());
}

void load_game_texts(SkillNames& skills, NpcTable& npcs, const std::optional<std::filesystem::path>& data_folder, std::string_view language, data_files::TextReader& reader)
{
    std::string lang = normalize_language(language);

    // If neither the language's file nor the English one gives text, load() is not called and the
    // table keeps what it held.
    if (auto text = read_kind(reader, data_folder, "skills", lang)) {
        if (auto loaded = skills.load(*text))
            KY_INFO("Loaded skills ({})", lang);
        else
            KY_WARN("Skill names ({}) not loaded: {}", lang, loaded.error().message());
    }
    if (auto text = read_kind(reader, data_folder, "npcs", lang)) {
        if (auto loaded = npcs.load(*text))
            KY_INFO("Loaded NPCs ({})", lang);
        else
            KY_WARN("NPC names ({}) not loaded: {}", lang, loaded.error().message());
    }
}

}
