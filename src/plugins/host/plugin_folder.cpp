/*
 * Reads a plugin folder from disk and turns it into a LoadedPlugin or the text of the first rule
 * it breaks. read_plugin_folder opens the folder once and uses that one FolderFiles for the
 * manifest and the index.html test; the decoders and hotkeys are then checked from the manifest
 * alone. installed_folders supplies candidate folders and checks nothing inside them.
 */
#include "plugins/host/plugin_folder.h"

#include "base/text.h"
#include "plugins/host/folder_files.h"
#include "plugins/host/hotkeys.h"

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <string_view>
#include <system_error>

namespace ky::plugins {

namespace {

Result<Manifest> read_manifest_file(FolderFiles const& files)
{
    auto bytes = files.read("manifest.json", MANIFEST_CAP);
    if (!bytes) {
        // Too large is refused before a byte is read; the reader names the file.
        if (bytes.error().code() == EFBIG)
            return Error(fmt::format("manifest.json: {}", bytes.error().message()));
        return Error(fmt::format("no manifest.json: {}", bytes.error().message()));
    }
    // The view borrows from `bytes`, which must stay alive until read_manifest has built its own
    // strings.
    std::string_view text(reinterpret_cast<char const*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text))
        return Error("no manifest.json: stream did not contain valid UTF-8");
    auto manifest = read_manifest(text);
    if (!manifest)
        return Error(fmt::format("manifest.json: {}", manifest.error().message()));
    return std::move(*manifest);
}

Result<std::vector<CompiledDecoder>> compile_decoders(Manifest const& manifest)
{
    // The count is checked first, so an overlong list is refused before any decoder is compiled.
    KY_TRY_VOID(check_decoder_count(manifest.decoders.size()));
    std::vector<CompiledDecoder> compiled;
    compiled.reserve(manifest.decoders.size());
    for (auto const& declaration : manifest.decoders) {
        compiled.push_back(KY_TRY(compile_decoder(declaration)));
        // A decoder named boss needs the exact entry decoder:boss among the permissions.
        if (!manifest.has_permission("decoder:" + declaration.name))
            return Error(fmt::format("decoder {} needs the permission {}", declaration.name, debug_quoted("decoder:" + declaration.name)));
    }
    return compiled;
}

}

Result<LoadedPlugin> read_plugin_folder(std::filesystem::path const& folder)
{
    auto files = FolderFiles::open(folder);
    if (!files)
        return Error(fmt::format("no manifest.json: {}", files.error().message()));
    auto manifest = KY_TRY(read_manifest_file(*files));
    if (!is_plugin_id(manifest.id))
        return Error(fmt::format("id {}: lowercase letters, digits and '-' only", debug_quoted(manifest.id)));
    // With the newest version at 2, versions 1 and 2 pass while 0 and 3 are refused.
    if (manifest.api_version < 1 || manifest.api_version > NEWEST_API_VERSION)
        return Error(fmt::format("apiVersion {} (this meter speaks up to {}): update the meter", manifest.api_version, NEWEST_API_VERSION));
    if (!files->is_regular_file("index.html"))
        return Error("no index.html");
    auto decoders = KY_TRY(compile_decoders(manifest));
    if (auto fault = hotkeys::validate(manifest.hotkeys, manifest.permissions))
        return Error(std::move(*fault));
    // The manifest is moved only here, after the decoder and hotkey checks have read it.
    // `reviewed` stays false for the caller to set.
    return LoadedPlugin { .manifest = std::move(manifest), .folder = folder, .decoders = std::move(decoders), .reviewed = false };
}

std::vector<std::filesystem::path> installed_folders(std::filesystem::path const& plugins_folder)
{
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    std::filesystem::directory_iterator entries(plugins_folder, error);
    if (error)
        return folders;
    // An increment that fails ends the loop, and the folders found so far are still sorted and
    // returned.
    for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        auto const& path = entries->path();
        if (path.filename().string().starts_with('.'))
            continue;
        std::error_code kind_error;
        // An entry whose type cannot be read is skipped alone; the listing goes on.
        if (!entries->is_directory(kind_error) || kind_error)
            continue;
        folders.push_back(path);
    }
    // A fixed order, so that of two folders with one id the same one loads on
    // every start and on every machine.
    std::ranges::sort(folders);
    return folders;
}

}
