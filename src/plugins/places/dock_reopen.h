#pragma once

#include "plugins/host/plugin_rows.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ky::config {
class Settings;
}

// Which tab the dock opens on: the tab a dock that is off screen reopens on,
// and the rule that of two quick requests to open the dock on a tab the newest
// wins. Pure but for the counter; any thread.
namespace ky::plugins {

// The first id of `closed_with` (the tabs shown when the dock was last closed
// with its button) that is a plugin id, not turned off and without a window of
// its own, byte for byte; whether a plugin of that id is loaded is not asked.
// Else the first of `docked`; else none.
std::optional<std::string> tab_to_reopen(std::vector<std::string> const& turned_off, std::vector<std::string> const& own_window,
    std::vector<std::string> const& closed_with, std::vector<std::string> const& docked);

// The same over the settings (dpsMeter.pluginsDisabled, .pluginsOwnWindow,
// .pluginDockClosedWith, each unreadable one empty) and the plugin rows.
std::optional<std::string> tab_to_reopen(std::vector<PluginRow> const& rows, config::Settings const& settings);

// One request to open the dock on plugin `id`'s tab.
struct DockRequest {
    std::uint64_t number { 0 };
    std::uint64_t started_ms { 0 }; // monotonic milliseconds
    std::string id;
    std::optional<std::uint64_t> foreground; // the window in front when it started
};

// What the request sees when it asks whether it may still bring the dock
// forward.
struct DockNow {
    bool tab_shown { false };
    std::uint64_t counter { 0 };
    std::uint64_t now_ms { 0 };
    std::optional<std::uint64_t> foreground;
};

// Numbers the requests to open the dock on a tab. Every request takes the next
// number; every hide, close or undocking of the dock moves the counter on too,
// so a request in flight gives up. Only grows. Any thread.
class DockRequestCounter {
public:
    DockRequest start(std::string id, std::uint64_t now_ms, std::optional<std::uint64_t> foreground);
    void bump();
    std::uint64_t value() const;

private:
    std::atomic<std::uint64_t> m_value { 0 };
};

// A request is still current while, in this order: its tab is shown, no newer
// request, hide or close moved the counter, less than 2 s passed since it
// started, and a window was in front at its start and still is. So a request
// gives up when the user brings another window forward meanwhile, and always
// when none was in front.
bool request_still_current(DockRequest const& request, DockNow const& now);

}
