#pragma once

#include "data_files/abnormal_stacks.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_set>

namespace ky::data_files {

// What start-up takes from the game data folder.
struct DataFolderContents {
    std::optional<std::filesystem::path> folder; // absent when none was found
    std::unordered_set<std::int32_t> dot_skill_ids; // from dot_skill_ids.json
    abnormal_stacks::StackLimits stack_limits; // from abnormals.json
};

// Finds the game data folder among the resource folders' candidates and reads its
// damage-over-time skill list and abnormal stack limits. A missing folder is logged
// (WARN "Failed to find data directory!") and leaves everything empty; unreadable
// files leave their part empty without a log line. Start-up only.
DataFolderContents load_data_folder(std::span<const std::filesystem::path> resource_folders);

}
