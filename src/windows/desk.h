#pragma once

#include "base/guarded.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Whether each of our windows is shown, as one record per window label. Every
// rule that hides windows adds its own reason to a window and drops only that
// reason again, so no rule needs to know another: a window is shown when it has
// no reason to hide. The place a hidden window comes back to stays with the
// shell, which restores it on show.
namespace ky::windows {

enum class HideReason : std::uint8_t {
    GameMenu, // a game menu is open and the player hides the overlays for menus
    PluginWindowsHotkey, // the plugin-windows hotkey hid the plugin pages
    GameClosed, // the game is closed and the window's plugins all hide then
    WithMeter, // hidden with the meter: another program is in front
};

inline constexpr std::size_t HIDE_REASON_COUNT = 4;

// Any thread. One mutex, held only while a record is read or changed; the desk
// never calls out, so a caller decides under it and acts on the shell after.
class Desk {
public:
    // Adds `reason` to the window's reasons to hide; true when it did not hold.
    bool add_reason(std::string const& label, HideReason reason);
    // Drops `reason` from the window; true when it held.
    bool drop_reason(std::string const& label, HideReason reason);
    // Drops `reason` from every window and returns those that held it, in the
    // order it was added to them.
    std::vector<std::string> drop_reason_everywhere(HideReason reason);

    bool holds(std::string const& label, HideReason reason) const;
    // The windows `reason` holds, in the order it was added to them.
    std::vector<std::string> held_for(HideReason reason) const;
    // No reason to hide the window.
    bool shown(std::string const& label) const;

    // Runs `change` on the set of windows `reason` holds, under the desk's
    // lock, and keeps the set it leaves: a window it adds gets the reason, one
    // it takes out loses it. Returns what `change` returns. `change` must not
    // wait for another thread or call back into the desk, and returns a value.
    template<typename F>
    auto change_held(HideReason reason, F&& change)
    {
        return m_records.with_lock([&](Records& records) {
            auto held = held_set(records, reason);
            auto const before = held;
            auto result = std::forward<F>(change)(held);
            keep_held(records, reason, before, held);
            return result;
        });
    }

    // Whether a window that opens or comes back while `reason` holds gets the
    // reason too (the hotkey's hidden widgets); false until set.
    void set_holds_new_windows(HideReason reason, bool holds);
    bool holds_new_windows(HideReason reason) const;

private:
    struct Window {
        // When each reason was added (the desk's own count), 0 when it does
        // not hold.
        std::array<std::uint64_t, HIDE_REASON_COUNT> added_at {};
    };
    struct Records {
        // Only windows with a reason to hide have a record.
        std::map<std::string, Window, std::less<>> windows;
        std::uint64_t last_added { 0 };
        std::array<bool, HIDE_REASON_COUNT> holds_new {};
    };

    static std::set<std::string> held_set(Records const& records, HideReason reason);
    static void keep_held(Records& records, HideReason reason, std::set<std::string> const& before, std::set<std::string> const& after);

    Guarded<Records> m_records;
};

}
