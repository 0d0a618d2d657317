#pragma once

#include "shell/types.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// When the places and sizes of plugin windows and the dock reach the settings.
// A drag moves and resizes a window many times a second; each window (by its
// place key) is written at most once per WRITE_WAIT_MS, with the latest value
// at the end of the wait, and nothing that happens within SHOW_QUIET_MS of a
// show is written at all (showing a window re-applies its place, and the
// desktop answers with moves of its own). Times are the caller's monotonic
// milliseconds: monotonic_ms() in the program, any count in tests. Any thread.
namespace ky::plugins {

// What the window-event hook knows of a window when it is resized; a query that
// failed is none.
struct ResizedWindow {
    std::optional<bool> minimized;
    std::optional<bool> visible;
    std::optional<double> scale;
};

// One value for the settings store.
struct SettingWrite {
    std::string key;
    std::string value;
    bool operator==(SettingWrite const&) const = default;
};

class PlaceWrites {
public:
    static constexpr std::uint64_t SHOW_QUIET_MS = 700;
    static constexpr std::uint64_t WRITE_WAIT_MS = 600;

    // The window under `place_key` was shown (at its kept place) at `now_ms`.
    void shown(std::string const& place_key, std::uint64_t now_ms);

    // The window's outer corner moved to `place` (physical pixels). When this
    // starts a new wait, the time its write falls due; none when the move is
    // ignored or joins a wait already running.
    std::optional<std::uint64_t> moved(std::string const& place_key, shell::Point place, std::uint64_t now_ms);

    // The window's inner size became `physical`. Ignored for a minimised or
    // hidden window (a failed query does not stop it), and when the size in
    // logical pixels (by the scale, at least 0.1, 1 when unknown) is under 120
    // either way. Answers as moved does.
    std::optional<std::uint64_t> resized(std::string const& place_key, shell::Size physical, ResizedWindow const& window, std::uint64_t now_ms);

    // Takes out every pending place and size whose wait has ended by `now_ms`,
    // as settings values: dpsMeter.pluginWindow.<key> = "x,y" and
    // dpsMeter.pluginWindowSize.<key> = "width,height", places first.
    std::vector<SettingWrite> take_due(std::uint64_t now_ms);

    // Takes out the pending place and size of one window whatever their wait,
    // place first: what a window that is about to close keeps.
    std::vector<SettingWrite> take_now(std::string const& place_key);

private:
    struct PendingPlace {
        shell::Point place;
        std::uint64_t due_ms;
    };
    struct PendingSize {
        double width;
        double height;
        std::uint64_t due_ms;
    };

    bool quiet_after_show(std::string const& place_key, std::uint64_t now_ms) const;

    std::mutex m_mutex; // guards the three tables; held for one change or lookup
    std::unordered_map<std::string, std::uint64_t> m_shown_at; // guarded by m_mutex
    std::unordered_map<std::string, PendingPlace> m_places; // guarded by m_mutex
    std::unordered_map<std::string, PendingSize> m_sizes; // guarded by m_mutex
};

}
