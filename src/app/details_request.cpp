/*
 * Takes a page's request from raw JSON to the window that should show it. Stamping comes first and
 * fixes both the window label and the numbered JSON; from then on the label alone decides which
 * window is looked up, raised or built. An open window is raised and then sent the event, while
 * for a missing one the request is stored under the label before building starts. The request
 * counter is the one piece of state kept here.
 */
#include "app/details_request.h"

#include "app/commands/handover.h"
#include "base/text.h"
#include "windows/details_placement.h"
#include "windows/focus_watch.h"
#include "windows/tool_windows.h"
#include "windows/window_hand_overs.h"
#include "windows/window_labels.h"
#include "windows/window_ops.h"
#include "windows/window_placement.h"

#include <atomic>

namespace ky::app {

namespace {

constexpr std::string_view FIGHT_LABEL_PREFIX = "details-";

std::atomic<std::uint64_t>& details_request_seq()
{
    // Starts at 0 and fetch_add returns the old value, hence the + 1 in next_details_request_seq.
    static std::atomic<std::uint64_t> seq { 0 };
    return seq;
}

// Tests the whole code point, so the cast to char in sanitize_label_part is reached for ASCII
// alone.
bool is_label_character(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'); }

std::string text_member(nlohmann::json const& object, char const* key)
{
    auto const found = object.find(key);
    // A missing key and a value of another type both read as empty; get<std::string> would throw
    // on a number.
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The window is there: it comes to the front the way its state asks for.
void bring_forward(AppHandle app, std::string const& label, windows::FocusWatchLabels& labels, windows::WatchEnv const& env)
{
    auto const visible = app.shell.is_visible(label);
    auto const minimized = app.shell.is_minimized(label);
    // A query that fails counts as neither hidden nor minimised, so two failures lead to the
    // topmost path below.
    if ((visible && !*visible) || (minimized && *minimized)) {
        // Showing also takes it out of the minimized state; failures leave it as it was.
        (void)app.shell.show(label);
        (void)app.shell.focus(label);
        return;
    }
    windows::show_topmost_no_activate(app.shell, label);
    spawn_focus_watch_once(app.shell, label, labels, env);
}

Result<void> build_window(AppHandle app, std::string const& label)
{
    if (label == windows::HISTORY_LABEL)
        return windows::open_history_window(app);
    // With history handled above, a label other than the details one can only be a fight's.
    if (label != windows::DETAILS_LABEL)
        return windows::open_fight_window(app, label);
    if (auto const monitor = windows::details_monitor_setting(app))
        return open_details_on_monitor(app, *monitor, windows::MonitorChoice::FromSetting);
    windows::set_last_details_monitor(std::nullopt);
    return windows::open_details_window(app);
}

}

std::string sanitize_label_part(std::string_view text)
{
    std::string sanitized;
    // Enough for the whole result: a step adds one character and consumes at least one byte.
    sanitized.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        auto const character = decode_utf8_at(text, index);
        if (!character) {
            sanitized.push_back('_');
            // Stepping by one byte keeps the loop moving and lets decoding pick up again at the
            // next byte.
            ++index;
            continue;
        }
        // "é1" is three bytes and gives "_1".
        sanitized.push_back(is_label_character(character->code) ? static_cast<char>(character->code) : '_');
        index += character->length;
    }
    return sanitized;
}

DetailsRequest stamp_details_request(nlohmann::json payload, std::uint64_t seq)
{
    // Writing a string key into an array, number or text would throw, so those are replaced first.
    if (!payload.is_object())
        payload = nlohmann::json::object();
    // A kind that is not text counts as "row", which goes to the details window.
    auto const kind = text_member(payload, "kind");
    auto const fight_id = text_member(payload, "fightId");
    // Overwrites a "seq" the caller may have sent.
    payload["seq"] = seq;
    std::string label = windows::DETAILS_LABEL;
    // The id "a:7" gives "details-a_7"; a fight without an id falls through to the details window.
    if (kind == "fight" && !fight_id.empty())
        label = std::string(FIGHT_LABEL_PREFIX) + sanitize_label_part(fight_id);
    else if (kind == "history")
        label = windows::HISTORY_LABEL;
    return { .label = std::move(label), .request = std::move(payload) };
}

std::uint64_t next_details_request_seq() { return details_request_seq().fetch_add(1) + 1; }

Result<void> request_details_view(AppHandle app, nlohmann::json payload)
{
    return request_details_view(app, std::move(payload), windows::focus_watch_labels(), windows::watch_env(app));
}

Result<void> request_details_view(AppHandle app, nlohmann::json payload, windows::FocusWatchLabels& labels, windows::WatchEnv const& env)
{
    auto stamped = stamp_details_request(std::move(payload), next_details_request_seq());
    auto const& label = stamped.label;
    if (app.shell.window_exists(label)) {
        // The page gets this one by event: an older waiting request would only repeat itself.
        (void)commands::take_stored_details_request(label);
        bring_forward(app, label, labels, env);
        app.shell.emit_to(label, "details-request", stamped.request);
        return {};
    }
    // Stored before the build starts, so the page finds it however early it asks.
    commands::store_details_request(label, stamped.request);
    auto built = build_window(app, label);
    if (!built) {
        (void)commands::take_stored_details_request(label); // no page will come for it
        return built;
    }
    return {};
}

}
