#pragma once

#include "config/settings_keys.h"
#include "shell/types.h"

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rules of the plugin-windows hotkey: which windows one press hides or
// shows again, where a window that left the screen comes back, and the plugins
// whose window or dock tab the player closed, which a press opens again. Pure
// but for the reopen set; any thread.
namespace ky::plugins {

// Widgets hide with the plugin windows only when this is exactly "true".
inline constexpr char const* HIDE_PINS_KEY = settings_keys::PLUGIN_WINDOWS_HIDE_PINS;

// Whether a press hides the window: a plugin's own window (any label that
// begins with "plugin-"), the dock, and with `include_widgets` a widget.
bool hidden_by_hotkey(std::string_view label, bool include_widgets);

// An open window as one press sees it; a visibility that could not be read is
// none and counts as not visible.
struct HotkeyWindow {
    std::string label;
    std::optional<bool> visible;
};

// What one press does: shows the windows of `show` again, or hides those of
// `hide`; a press that hides nothing counts as showing.
struct HotkeyPress {
    std::vector<std::string> show;
    std::vector<std::string> hide;

    bool shown() const { return hide.empty(); }
};

// `taken` holds the windows the last press hid. Those still open, not visible
// and not closed by their plugin come back; only when none does, the visible
// windows the hotkey hides go.
HotkeyPress decide_hotkey_press(std::set<std::string> const& taken, std::vector<HotkeyWindow> const& open,
    std::function<bool(std::string const&)> const& closed_widget, bool include_widgets);

// Where a window that is not on screen goes: 40 pixels right of and below the
// first work area's corner. None when it is on screen (its top on some work
// area with at least 32 pixels below it, and at least 48 pixels of it, or all
// of a narrower one, across), or when its place, size or the work areas are not
// known. Physical pixels.
std::optional<shell::Point> back_on_screen_place(std::optional<shell::Point> position, std::optional<shell::Size> size, std::vector<shell::Rect> const& work_areas);

// The plugins whose own window or dock tab the player closed, for the hotkey to
// open again. Lives for the process; one mutex, held only to read or change.
class ReopenSet {
public:
    static ReopenSet& the();

    void remember(std::string const& id, bool add);
    // The ids in byte order.
    std::vector<std::string> ids() const;

private:
    mutable std::mutex m_mutex; // guards m_ids
    std::set<std::string> m_ids; // guarded by m_mutex
};

void remember_for_reopen(std::string const& id, bool add);
void forget_reopen(std::string const& id);

}
