#pragma once

#include "shell/shell.h"
#include "windows/watch_thread.h"
#include "windows/watched_labels.h"

#include <functional>
#include <string>

namespace ky::windows {

// What happens when a dragged piece of the layout is let go: while the layout
// is being edited, the piece snaps to the grid and to the other pieces.
struct LayoutDragEnd {
    std::function<bool()> editing;
    std::function<void(std::string const& label)> snap;
};

// The process-wide labels with a running layout drag wait. Process-wide, not on
// the window desk: it counts this process's drag-wait threads, which run on
// after the editing that started them ends.
WatchedLabels& drag_watch_labels();

// After a window moved: unless a wait runs for its label, starts the thread
// "layout-drag" that waits while the primary button is held (50 ms at a time,
// at most 120 s from its start), takes the label out of the set and then, while
// the layout is being edited, snaps the window. A thread that cannot start is
// logged at WARN and its label leaves the set at once. Any thread.
WatchStart spawn_drag_watcher(shell::Shell& shell, std::string const& label, LayoutDragEnd end);
WatchStart spawn_drag_watcher(shell::Shell& shell, std::string const& label, LayoutDragEnd end, WatchedLabels& labels, WatchEnv const& env);

}
