#pragma once

#include "app/app_handle.h"
#include "base/result.h"

#include <string>
#include <string_view>

// The update after the user's yes: the package is downloaded into the private
// updates folder, checked against the signed digest, handed to the update helper,
// and the program exits so that the helper can install it and start it again.
namespace ky::app {

// The error box's caption after a failed update.
inline constexpr char const UPDATE_ERROR_TITLE[] = "Solvey - Güncelleme hatası / Update error";

// Starts the update as one detached job and returns at once. On success the
// program exits with code 0; on a failure it logs ERROR "Update download failed:
// {}" and shows the error box (five lines, the update site named for a manual
// download), and the program runs on. `package_url` must already be judged to lie
// on the update site; `digest` is the manifest's SHA-256 text. Any thread.
void update_install_task(AppHandle app, std::string package_url, std::string digest);

// The whole update in the calling thread; returns only on a failure, with its text
// (on success the program is exiting). Blocks for the download: a pool thread.
Result<void> download_and_install_update(AppHandle app, std::string_view package_url, std::string_view digest);

// True when `expected`, trimmed of white space, is exactly 64 hex digits and
// equals `computed` (64 lower-case hex digits) ignoring ASCII case.
bool digest_matches(std::string_view expected, std::string_view computed);

// The five lines of the failure box for `error`, naming `site` for a manual download.
std::string update_failure_text(std::string_view error, std::string_view site);

}
