#include "support/history_game_data.h"

#include "support/synthetic_fight.h"

#include <fmt/format.h>
#include <fstream>
#include <string_view>
#include <system_error>

namespace ky::test {

namespace {

using F = SyntheticFight;

bool write_text(std::filesystem::path const& path, std::string_view text, std::string* error)
{
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.close();
    if (!code && stream)
        return true;
    if (error)
        *error = fmt::format("cannot write {}", path.string());
    return false;
}

}

bool write_history_game_data(std::filesystem::path const& folder, std::string* error)
{
    std::string const npcs = fmt::format(R"({{"{}": {{"name": "{}", "isBoss": true, "dungeonId": {}}}, "{}": {{"name": "{}", "isDummy": true}}}})",
        F::BOSS_CODE, HISTORY_BOSS_NAME, F::DUNGEON_MAP, F::TRAINING_DUMMY_CODE, HISTORY_DUMMY_NAME);
    return write_text(folder / "dot_skill_ids.json", fmt::format("[{}]", F::DOT_SKILL), error)
        && write_text(folder / "i18n" / "npcs" / "en.json", npcs, error);
}

}
