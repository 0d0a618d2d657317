#pragma once

#include "support/process.h"
#include "support/wire.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A run of the replay program over a solo boss fight with that game data
// folder: why a file could not be written (empty when the program ran), the
// program's result, and the saved fight's file as JSON (discarded when none).
struct SavedSoloFight {
    std::string error;
    CommandResult run;
    nlohmann::json record;
};

// Writes the game data folder into `folder`/data and the solo boss fight with
// `extra` (write_solo_boss_fight) into `folder`/capture.pcap, runs `program`
// over it with that data folder, --history `folder`/app-data and `options`,
// and reads the fight it saved.
SavedSoloFight replay_solo_boss_fight(std::string const& program, std::filesystem::path const& folder,
    std::vector<std::pair<std::int64_t, Bytes>> const& extra, std::vector<std::string> const& options = {});

}
