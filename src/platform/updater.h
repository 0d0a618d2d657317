#pragma once

#include "base/result.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The operating-system steps of the self-update: where a downloaded package goes,
// the file it is written to, starting the update helper once the file on disk is
// still the one that was checked, and the start-up sweep of old downloads.
namespace ky::updater {

// What every downloaded package's file name starts with.
inline constexpr char const DOWNLOAD_PREFIX[] = "kyrdane-update-";
// A download older than this (since it was last written) is removed at start.
inline constexpr std::chrono::seconds DOWNLOAD_MAX_AGE { 86'400 };
// The blocks the installer check reads the package in.
inline constexpr std::size_t VERIFY_BLOCK_SIZE = 65'536;

// The packaged meter and its helpers. Only a meter started from METER_PROGRAM with
// the helper beside it installs updates; any other meter has no package to take.
inline constexpr char const METER_PROGRAM[] = "/usr/bin/solvey-dps";
inline constexpr char const HELPER_PROGRAM[] = "/usr/libexec/solvey-dps/solvey-dps-update";
inline constexpr char const INSTALL_STEP_PROGRAM[] = "/usr/libexec/solvey-dps/install-update";
// The name of the package the meter ships in.
inline constexpr char const PACKAGE_NAME[] = "kyrdane-dps-meter";

// The package kinds by the end of the name, tested in this order (exact case).
// The matched ending, or "not a package the meter installs".
Result<std::string> package_extension(std::string_view name);

// The folder downloads go to: $XDG_CACHE_HOME (an absolute path), else ~/.cache,
// joined with com.solvey.dpsmeter/updates. Nothing when neither is known.
std::optional<std::filesystem::path> downloads_folder();

// Creates `folder` (and the application's cache folder above it) 0700 when missing,
// then checks it: a real folder (never a symbolic link), owned by this user, with
// no rights for others (narrowed to 0700 when it has them).
Result<void> prepare_downloads_folder(std::filesystem::path const& folder);

// "kyrdane-update-" + 16 lower-case hex digits from the system's random source +
// the package's extension, inside downloads_folder() (created and checked).
Result<std::filesystem::path> download_path(std::string_view package_name);
// The same inside `folder`, which the caller has prepared.
Result<std::filesystem::path> download_path_in(std::filesystem::path const& folder, std::string_view package_name);

// Creates the download's file for reading and writing, readable by the user alone:
// never replaces or follows anything already at `path`.
Result<platform::UniqueFd> create_download_file(std::filesystem::path const& path);

// The SHA-256 of everything `fd` holds, read from its start in VERIFY_BLOCK_SIZE
// blocks, as 64 lower-case hex digits.
Result<std::string> file_sha256(int fd);

// Starts argv (argv[0] a full path) without a shell, in a session of its own and
// without waiting: the helper outlives the meter. The child keeps only the
// standard streams.
Result<void> start_detached(std::vector<std::string> const& argv);

// The helper to start and what starts it; the tests give their own start.
struct Installer {
    std::filesystem::path helper { HELPER_PROGRAM };
    std::function<Result<void>(std::vector<std::string> const&)> start { start_detached };
};

// The installer of the real system. Test builds of the program name their own
// helper (once at start, before any update can run).
Installer const& system_installer();
void use_test_helper(std::filesystem::path helper);

// The arguments the helper is started with: the package, its digest and the
// meter's process id, after the helper's own path.
std::vector<std::string> helper_arguments(std::filesystem::path const& helper, std::filesystem::path const& package, std::string_view digest, std::uint32_t meter_pid);

// Opens the package, makes sure the descriptor is the regular file at `package`
// (no link followed), hashes it through that descriptor and, when the digest is
// the trimmed `expected` (ignoring ASCII case), starts the helper with the
// package, the digest and this process's id; the descriptor stays open until the
// helper has started. "the update package changed after it was checked" for
// another digest, the system's text for anything that cannot be opened, read or
// started. An empty `expected` is refused: every package must be checked.
Result<void> launch_installer(std::filesystem::path const& package, std::string_view expected, Installer const& installer = system_installer());

// Whether an entry found in the downloads folder is one of ours to remove: named
// "kyrdane-update-…" (exact case), a regular file by lstat (no link, no folder),
// owned by `uid`, and last written more than DOWNLOAD_MAX_AGE before `now` (a
// file exactly that old, or from the future, is kept).
bool is_old_download(std::string_view name, struct stat const& status, uid_t uid, std::chrono::system_clock::time_point now);

// What the sweep did with one old download: removed, or the reason it stays.
struct SweptFile {
    std::filesystem::path path;
    std::optional<std::string> error;
};

// Removes the old downloads of `folder` (only that folder, never below it) and
// tells what happened to each. A folder that cannot be listed answers nothing.
std::vector<SweptFile> remove_old_downloads(std::filesystem::path const& folder, std::chrono::system_clock::time_point now);

}
