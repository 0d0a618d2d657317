#pragma once

#include <filesystem>
#include <string>

namespace ky::test {

// The names the written NPC file gives the synthetic fight's boss and dummy.
inline constexpr char const* HISTORY_BOSS_NAME = "Test Boss";
inline constexpr char const* HISTORY_DUMMY_NAME = "Training Scarecrow";

// Writes a game data folder at `folder` (created when missing) that start-up
// (as <working folder>/src/data) and `tools/replay --data` read: the synthetic
// fight's damage-over-time skill, and an English NPC file in which the
// synthetic boss's code is a boss of the synthetic dungeon and the training
// dummy's code a dummy. Stand-in rows only: the built-in boss tables have no
// file to override, so the boss is no final boss of any table. Returns false
// with a reason when a file cannot be written.
bool write_history_game_data(std::filesystem::path const& folder, std::string* error = nullptr);

}
