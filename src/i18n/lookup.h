#pragma once

#include "data_files/data_files.h"
#include "i18n/npc_table.h"
#include "i18n/skill_names.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ky::i18n {

// The language codes the game texts exist in; any other text counts as "en".
std::string normalize_language(std::string_view language);

// Refills both tables from i18n/skills/<lang>.json and i18n/npcs/<lang>.json (built-in
// assets first, then the data folder), falling back to the English file of a kind
// when the language's file is missing. A kind with no file at all keeps its table.
// Any thread; the tables' own locks make a reload safe beside readers.
void load_game_texts(SkillNames& skills, NpcTable& npcs, const std::optional<std::filesystem::path>& data_folder, std::string_view language);

// The same with a text reader of the caller's.
void load_game_texts(SkillNames& skills, NpcTable& npcs, const std::optional<std::filesystem::path>& data_folder, std::string_view language, data_files::TextReader& reader);

}
