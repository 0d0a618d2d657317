#pragma once

#include "base/guarded.h"
#include "plugins/places/widget_tables.h"
#include "shell/types.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the program keeps about each of its windows, as one record per window
// label: why it is hidden; the place it had when layout editing began and when
// we last moved it ourselves; and for a plugin's widget whether an opening of
// it is under way, what was in front as it was built, the click areas its
// page declared, the place its last moves left not yet saved and whether it
// stands in while the layout is edited. Beside them, the plugins whose own
// window or dock tab the player closed, for the plugin-windows hotkey, whether
// the layout is being edited, and whether the flight-power pin's page shows
// something.
// Every rule that hides windows adds its own reason to a window and drops only
// that reason again, so no rule needs to know another: a window is shown when
// it has no reason to hide. The place a hidden window comes back to stays with
// the shell, which restores it on show.
namespace ky::windows {

enum class HideReason : std::uint8_t {
    GameMenu, // a game menu is open and the player hides the overlays for menus
    PluginWindowsHotkey, // the plugin-windows hotkey hid the plugin pages
    GameClosed, // the game is closed and the window's plugins all hide then
    WithMeter, // hidden with the meter: another program is in front
    ClosedByPlugin, // its plugin closed the widget: the window stays, hidden
    MeterRules, // the meter's own rules (game closed, solo, out of combat) minimised it
};

inline constexpr std::size_t HIDE_REASON_COUNT = 6;

// A widget window opened for layout editing: new, or an existing window of a
// widget its plugin had closed.
struct StandIn {
    std::string label;
    bool created_new { false };
};

// What was in front just before a widget window was built: whether a window
// was, and that window.
struct OpenForeground {
    bool existed { false };
    std::uint64_t window { 0 };
};

// A window and the place it had when layout editing began (outer, physical
// pixels).
struct SavedPlace {
    std::string label;
    shell::Point place;

    bool operator==(SavedPlace const&) const = default;
};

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

    // --- Openings of widget windows under way ---

    // Marks an opening of the window under way and answers true, or answers
    // false when one already is.
    bool begin_opening(std::string const& label);
    // Ends it; a window with none under way is no error.
    void end_opening(std::string const& label);
    bool opening(std::string const& label) const;

    // --- Click areas a widget page declared ---

    // Replaces the window's areas; an empty list is kept as it is (no areas).
    void set_click_areas(std::string const& label, plugins::widgets::ClickAreas areas);
    // A copy of the window's areas; none when its page declared none.
    std::optional<plugins::widgets::ClickAreas> click_areas(std::string const& label) const;
    void forget_click_areas(std::string const& label);

    // --- Moves of a widget window not yet saved ---

    // Notes the latest place of a moved window; a later move replaces an
    // earlier one. Answers whether no place was noted before (the first move
    // of a burst).
    bool note_pending_place(std::string const& label, shell::Point place);
    // Takes the noted place out; none when there is none (already saved).
    std::optional<shell::Point> take_pending_place(std::string const& label);

    // --- Stand-ins of layout editing ---

    // Records a stand-in opened for layout editing; `created_new` when no
    // window of that label existed before.
    void note_stand_in(std::string const& label, bool created_new);
    // Takes the window out of the stand-ins, so that a widget its plugin
    // opens during the editing stays open afterwards; answers whether it was
    // one.
    bool drop_stand_in(std::string const& label);
    // Takes every stand-in out, leaving none; in label order.
    std::vector<StandIn> take_stand_ins();

    // --- What was in front as a widget window was built ---

    // Notes it until the widget page's hello takes it.
    void note_open_foreground(std::string const& label, OpenForeground foreground);
    // Takes it out; none when nothing is noted (or already taken).
    std::optional<OpenForeground> take_open_foreground(std::string const& label);

    // --- Layout editing ---

    // Turns layout editing on or off; answers whether it was on, so that only
    // one caller starts or ends it.
    bool set_layout_editing(bool on);
    // True exactly while layout editing is on; false at start. The overlays'
    // click-through rules and the hiding rules read it.
    bool layout_editing() const;

    // Keeps the places of the windows as editing begins, replacing those kept
    // before.
    void keep_layout_places(std::vector<SavedPlace> const& places);
    // Takes every kept place out, leaving none; in label order.
    std::vector<SavedPlace> take_layout_places();
    // The kept places, in label order.
    std::vector<SavedPlace> layout_places() const;

    // Notes that we moved the window ourselves at `at` (a snap or a putting
    // back); a later move replaces it.
    void note_own_move(std::string const& label, std::chrono::steady_clock::time_point at);
    // Whether we moved the window less than `span` before `now`.
    bool moved_by_us_within(std::string const& label, std::chrono::steady_clock::time_point now, std::chrono::milliseconds span) const;

    // --- The flight-power pin ---

    // What the pin's page last reported it shows; true at start, so a new pin
    // takes the pointer until its page says otherwise. Closing the pin keeps it.
    void set_fp_pin_shown(bool shown);
    bool fp_pin_shown() const;

    // --- Plugins the player closed ---

    // Adds plugin `id` to the plugins whose own window or dock tab the player
    // closed, or takes it out.
    void remember_for_reopen(std::string const& id, bool add);
    // Those plugins, in byte order.
    std::vector<std::string> reopen_ids() const;

private:
    struct Window {
        // When each reason was added (the desk's own count), 0 when it does
        // not hold.
        std::array<std::uint64_t, HIDE_REASON_COUNT> added_at {};
        bool opening { false };
        std::optional<plugins::widgets::ClickAreas> click_areas;
        std::optional<shell::Point> pending_place;
        std::optional<bool> stand_in_created_new; // set while it stands in
        std::optional<OpenForeground> open_foreground;
        std::optional<shell::Point> layout_place;
        std::optional<std::chrono::steady_clock::time_point> own_move;

        bool holds_anything() const;
    };
    struct Records {
        // Only windows with something kept have a record.
        std::map<std::string, Window, std::less<>> windows;
        std::uint64_t last_added { 0 };
        std::array<bool, HIDE_REASON_COUNT> holds_new {};
        std::set<std::string> reopen; // plugin ids
        bool layout_editing { false };
        bool fp_pin_shown { true };
    };

    static std::set<std::string> held_set(Records const& records, HideReason reason);
    static void keep_held(Records& records, HideReason reason, std::set<std::string> const& before, std::set<std::string> const& after);
    // Drops the window's record when it keeps nothing.
    static void drop_if_empty(Records& records, std::string const& label);

    Guarded<Records> m_records;
};

// Ends the opening of its window when it goes out of scope, however the
// opening ends.
class OpeningGuard {
public:
    OpeningGuard(Desk& desk, std::string label)
        : m_desk(desk)
        , m_label(std::move(label))
    {
    }
    ~OpeningGuard() { m_desk.end_opening(m_label); }
    OpeningGuard(OpeningGuard const&) = delete;
    OpeningGuard& operator=(OpeningGuard const&) = delete;

private:
    Desk& m_desk;
    std::string m_label;
};

}
