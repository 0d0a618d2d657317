#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ky::data_files {

// Answers an asset path (such as "i18n/ui/en.json") with the asset's bytes, or
// nothing when the built-in assets do not hold it.
using AssetLookup = std::function<std::optional<std::string>(std::string_view path)>;

// Reads the game's text files. Translation paths ("i18n/…") come from the built-in
// assets when they hold the file, and only otherwise from the data folder; the first
// translation read logs where translations come from, once. The program uses the one
// reader behind `the()`; tests make their own. Any thread.
class TextReader {
public:
    static TextReader& the();

    // Fills the built-in asset slot. Start-up calls it once, before the game texts
    // are loaded; later calls are ignored.
    void set_asset_lookup(AssetLookup lookup);

    // A file by its path relative to the data folder (leading "/" ignored). Gives
    // nothing for a missing, unreadable or non-UTF-8 file, or a path that would leave
    // the folder (".." parts); never logs an error.
    std::optional<std::string> read_text(const std::optional<std::filesystem::path>& data_folder, std::string_view path);

private:
    std::optional<std::string> lookup_asset(std::string_view path);
    void note_translation_source(std::string_view message);

    std::mutex m_mutex; // guards m_lookup; the lookup itself runs unlocked
    std::shared_ptr<const AssetLookup> m_lookup; // guarded by m_mutex
    std::once_flag m_translation_notice;
};

// The program's reader: TextReader::the().set_asset_lookup(lookup).
void set_asset_lookup(AssetLookup lookup);

// The program's reader: TextReader::the().read_text(data_folder, path).
std::optional<std::string> read_text(const std::optional<std::filesystem::path>& data_folder, std::string_view path);

// The places searched for the game data folder, in order: for each resource folder
// (the program's own folder, then its installed share folder) <r>/data,
// <r>/_up_/src/data and <r>/../src/data, then src/data and ../src/data under the
// working folder. An empty resource folder stands for ".".
std::vector<std::filesystem::path> data_folder_candidates(std::span<const std::filesystem::path> resource_folders);
std::vector<std::filesystem::path> data_folder_candidates(const std::filesystem::path& resource_folder);

// The first candidate holding "dot_skill_ids.json"; logs WARN "Failed to find data
// directory!" and gives nothing when none does. Start-up only.
std::optional<std::filesystem::path> find_data_folder(std::span<const std::filesystem::path> resource_folders);
std::optional<std::filesystem::path> find_data_folder(const std::filesystem::path& resource_folder);

// The data folder's damage-over-time skill codes from "dot_skill_ids.json" (a JSON list
// of signed 32-bit integers); empty when the file is missing or malformed. Logs INFO
// "Loaded {} DOT skill IDs" after a good read.
std::unordered_set<std::int32_t> read_dot_skill_ids(const std::filesystem::path& data_folder);

}
