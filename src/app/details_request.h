#pragma once

#include "app/app_handle.h"
#include "base/result.h"
#include "windows/watch_thread.h"
#include "windows/watched_labels.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Asking the details windows to show something: a meter row in `details`, a
// fight in its own window "details-" + the fight id, or the history list. The
// request goes to the open window as "details-request", or waits for the page
// of a window that is still to be built in the hand-over slot of its label.
// Every request carries a "seq" that only grows, so a page that sees one both
// ways applies it once.
namespace ky::app {

// Every character outside A-Z, a-z and 0-9 becomes one "_", whatever its
// length in bytes; a byte that starts no UTF-8 character counts as one. Pure.
std::string sanitize_label_part(std::string_view text);

// A request stamped and routed: the window's label and the request object.
struct DetailsRequest {
    std::string label;
    nlohmann::json request;
};

// Stamps `payload` with "seq" (anything but an object becomes {}) and picks
// its window: kind "fight" with a non-empty fightId goes to "details-" + the
// sanitised id, kind "history" to "history", everything else to "details". The
// other keys travel unchanged. Pure.
DetailsRequest stamp_details_request(nlohmann::json payload, std::uint64_t seq);

// The next request number of the process: 1 for the first. Any thread.
std::uint64_t next_details_request_seq();

// Numbers and routes the request; an open window is shown (and followed by the
// focus watch when it was already in view) and gets "details-request", a
// missing one is built and finds the request waiting. Fails with the text of
// building the window (the waiting request is withdrawn then). Any thread but
// the UI thread.
Result<void> request_details_view(AppHandle app, nlohmann::json payload);
Result<void> request_details_view(AppHandle app, nlohmann::json payload, windows::FocusWatchLabels& labels, windows::WatchEnv const& env);

}
