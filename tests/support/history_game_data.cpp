/*
 * Prepares game data and a capture in one folder, runs a replay program over them and hands back
 * the fight it saved. The steps depend on their order: data and capture are written first, the
 * program runs next, and its history file is read last. The constants of `SyntheticFight` supply
 * both the ids in the data files and the name of the saved file.
 */
#include "support/history_game_data.h"

#include "support/synthetic_fight.h"
#include "support/temp_dir.h"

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
    // Closing before the check flushes the stream, so a write that fails only at the flush still
    // counts as a failure.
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
    // Doubled braces are fmt's escape for literal ones; the codes become JSON string keys.
    std::string const npcs = fmt::format(R"({{"{}": {{"name": "{}", "isBoss": true, "dungeonId": {}}}, "{}": {{"name": "{}", "isDummy": true}}}})",
        F::BOSS_CODE, HISTORY_BOSS_NAME, F::DUNGEON_MAP, F::TRAINING_DUMMY_CODE, HISTORY_DUMMY_NAME);
    return write_text(folder / "dot_skill_ids.json", fmt::format("[{}]", F::DOT_SKILL), error)
        && write_text(folder / "i18n" / "npcs" / "en.json", npcs, error);
}

SavedSoloFight replay_solo_boss_fight(std::string const& program, std::filesystem::path const& folder,
    std::vector<std::pair<std::int64_t, Bytes>> const& extra, std::vector<std::string> const& options)
{
    SavedSoloFight saved;
    auto const data = folder / "data";
    auto const capture = folder / "capture.pcap";
    auto const app_data = folder / "app-data";
    if (!write_history_game_data(data, &saved.error) || !write_solo_boss_fight(capture, extra, &saved.error)) {
        if (saved.error.empty())
            saved.error = fmt::format("cannot write {}", capture.string());
        return saved;
    }
    std::vector<std::string> argv { program, "--data", data.string(), "--history", app_data.string() };
    argv.insert(argv.end(), options.begin(), options.end());
    // The capture goes after the options, as the last argument.
    argv.push_back(capture.string());
    saved.run = run_command(argv);
    // The name carries the time of the first hit, the start plus its offset, not the start itself.
    auto const file = app_data / "history" / fmt::format("auto_{}_{}.json", F::BOSS, F::START_MS + F::HIT_STREAM_FIRST_HIT_MS);
    // With exceptions off, text that is not JSON gives a discarded value instead of throwing.
    saved.record = nlohmann::json::parse(read_file(file), nullptr, false);
    return saved;
}

}
