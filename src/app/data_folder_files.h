#pragma once

#include "app/app_handle.h"
#include "shell/scheme.h"

#include <filesystem>
#include <optional>
#include <string_view>

// The game data folder's translation files (skill and NPC names by language)
// as the pages reach them, under /i18n/ on the asset scheme, where the built-in
// assets lack them: the skill lists and the numbers' samples read them.
// Read-only; nothing outside the folder's i18n/ is ever served.
namespace ky::app {

inline constexpr std::string_view DATA_FOLDER_PREFIX = "/i18n/";

// The answer to a request path (percent-encoded, maybe with a query): the file
// under `folder`, or 404 "asset not found" when there is no folder, the path is
// not under /i18n/, holds a ".." part or a NUL, leads outside the folder
// (through a link too), or names no readable regular file. Any thread; reads
// the disk.
shell::SchemeResponse data_folder_file(std::optional<std::filesystem::path> const& folder, std::string_view request_path);

// Answers the request from the data folder setup found, on the worker pool.
void serve_data_folder_file(AppHandle app, shell::SchemeRequest request, shell::SchemeResponder responder);

}
