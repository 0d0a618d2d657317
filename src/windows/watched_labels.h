#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace ky::windows {

// The labels of the windows a kind of watcher follows, so that one watcher runs
// per label: a start adds its label, and the watcher's guard removes it when the
// watcher ends. Labels compare byte for byte. Any thread; the mutex is held for
// one insert, removal or look-up and nothing is called under it.
class WatchedLabels {
public:
    // Inserts the label; answers whether it was absent (and a watcher may start).
    bool add(std::string const& label);
    // Removes the label when present.
    void remove(std::string const& label);
    bool contains(std::string const& label) const;
    std::size_t size() const;

private:
    // Guards m_labels.
    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_labels; // guarded by m_mutex
};

// The labels whose focus watch runs.
using FocusWatchLabels = WatchedLabels;

// The process-wide set of the focus watches, made empty on first use and kept
// until the process ends. Process-wide, not on the window desk: it counts the
// watcher threads of this process, which outlive a window and may end after
// the window state is gone.
FocusWatchLabels& focus_watch_labels();

// Takes the label out of the process-wide focus-watch set (nothing when absent).
void focus_watch_done(std::string const& label);

// Owns one watcher's place in a label set: destroying the guard removes the
// label. It moves with the watcher's state into its thread and is neither copied
// nor shared, so the label leaves the set whichever way the watcher ends, and at
// once when its thread never starts.
class LabelGuard {
public:
    LabelGuard(WatchedLabels& labels, std::string label);
    ~LabelGuard();
    LabelGuard(LabelGuard&& other) noexcept;
    LabelGuard& operator=(LabelGuard&&) = delete;
    LabelGuard(LabelGuard const&) = delete;
    LabelGuard& operator=(LabelGuard const&) = delete;

    // Removes the label now rather than at destruction.
    void release();

private:
    WatchedLabels* m_labels;
    std::optional<std::string> m_label; // empty once released or moved from
};

using FocusWatchGuard = LabelGuard;

}
