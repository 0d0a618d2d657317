#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "blocking/pool.h"
#include "cdn/http_client.h"
#include "platform/updater.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The update after the user's yes: the package is downloaded into the private
// updates folder, checked against the signed digest, handed to the update helper,
// and the program exits so that the helper can install it and start it again.
namespace ky::app {

// The error box's caption after a failed update.
inline constexpr char const UPDATE_ERROR_TITLE[] = "Solvey - Güncelleme hatası / Update error";

// Starts the update as one detached task and returns at once. On success the
// program exits with code 0; on a failure it logs ERROR "Update download failed:
// {}" and shows the error box (five lines, the update site named for a manual
// download), and the program runs on. `package_url` must already be judged to lie
// on the update site; `digest` is the manifest's SHA-256 text. Any thread.
void update_install_task(AppHandle app, std::string package_url, std::string digest);

// True when `expected`, trimmed of white space, is exactly 64 hex digits and
// equals `computed` (64 lower-case hex digits) ignoring ASCII case.
bool digest_matches(std::string_view expected, std::string_view computed);

// The five lines of the failure box for `error`, naming `site` for a manual download.
std::string update_failure_text(std::string_view error, std::string_view site);

// What one update goes through; the program's own road is built from the handle,
// the tests give theirs.
struct UpdateRoad {
    std::shared_ptr<cdn::Transport> transport;
    // The prepared downloads folder.
    std::filesystem::path folder;
    updater::Installer installer;
    // Each new whole percentage of the download.
    std::function<void(std::uint64_t)> progress;
    std::function<void()> save_settings;
    // Ends the program with code 0 (2 s after the helper has started).
    std::function<void()> exit;
};

// The update over `road` as one task that holds no thread while it waits: the
// new file in the folder, the digest check, the data synced, the settings saved
// and the helper started are jobs of `pool`; the download in between waits on
// the transport's answers, the exit on its clock (2 s after the helper has
// started). `done` gets the failure, or success once the helper has started; it
// runs once, on a pool thread (on the calling thread for a missing digest). A
// failed download or digest leaves no file. Never blocks. Any thread.
void download_and_install(UpdateRoad road, blocking::Pool& pool, std::string_view url, std::string_view digest, std::function<void(Result<void>)> done);

// Once at start, on a thread of its own: removes our downloads older than a day
// from the downloads folder, and nothing else.
void remove_old_update_downloads();

}
