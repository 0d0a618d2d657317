#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A snapshot of the meter's monitors and windows in debug.log, for reports of
// windows that vanish, stay hidden or cannot be clicked. The lines are made
// from plain facts that the caller gathers where the window system answers
// (the UI thread); writing them takes no lock of its own.
namespace ky::window_diagnostics {

// Whether the KYRDANE_DEBUG_LOG value (nullptr when unset) switches debug logging
// on: only when its trimmed value is exactly "1".
bool debug_log_env_set(char const* value);

// Physical pixels of the desktop.
struct Position {
    int x { 0 };
    int y { 0 };
};

struct Extent {
    int width { 0 };
    int height { 0 };
};

struct MonitorFacts {
    std::string name; // empty when the monitor has none
    Position position;
    Extent size;
    double scale { 1 };
};

// What could be read of one window; a query that failed leaves its default.
struct WindowFacts {
    std::string label;
    std::string title;
    bool visible { false };
    bool minimized { false };
    bool focused { false };
    std::optional<Position> position;
    std::optional<Extent> size;
    double scale { 0 };
    // The window's state on the desktop: "shown …, click-through …", or "no window handle".
    std::string state;
};

struct Snapshot {
    std::vector<MonitorFacts> monitors; // in the window system's order; empty when none could be listed
    std::vector<WindowFacts> windows; // in any order
};

// The snapshot's lines: the heading with the reason, the environment, every
// monitor numbered from 0, then every window sorted by label. Pure.
std::vector<std::string> snapshot_lines(std::string_view reason, Snapshot const& snapshot);

// Whether a snapshot would be written now: debug logging is on and takes DEBUG
// lines of the "windows" target. Lets a caller skip gathering the facts. Any thread.
bool snapshot_wanted();

// Logs the snapshot's lines at DEBUG with the target "windows"; writes nothing
// while debug logging is off. Any thread.
void dump(std::string_view reason, Snapshot const& snapshot);

}
