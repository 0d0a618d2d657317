#pragma once

#include "base/result.h"
#include "platform/pointer.h"
#include "shell/types.h"
#include "windows/context.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The meter window's overlay lock. Locked, `main` lets the mouse through to the
// game below, except over the page's lock rectangles (its lock button and, by the
// user's choice, its other buttons): while click-through applies, the window's
// input shape is exactly those rectangles, so the desktop routes the pointer to
// them itself. A pointer watcher also lifts click-through while the pointer is
// over one of them, and an open card or layout editing lifts it too.
namespace ky::windows {

// A rectangle of the meter page that stays clickable while locked, in CSS pixels
// from the top-left corner of the window's client area.
struct LockButtonRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    bool operator==(LockButtonRect const&) const = default;
};

inline constexpr std::size_t MAX_LOCK_BUTTON_RECTS = 64;
inline constexpr std::chrono::milliseconds LOCK_WATCH_PERIOD { 50 };

// The rectangles with the scale they came with (CSS pixels × scale = physical
// pixels). No list and an empty list both keep nothing clickable.
struct LockButtonRects {
    std::optional<std::vector<LockButtonRect>> rects;
    double scale { 1.0 };
};

// ---- rules over values ----

// A positive finite scale as it is; zero, a negative one, infinity and NaN are 1.0.
double lock_scale(double scale);
// The rectangles whose four numbers are finite and whose sides are above 0, in
// order, at most the first MAX_LOCK_BUTTON_RECTS of them; none when none is left.
std::optional<std::vector<LockButtonRect>> kept_lock_rects(std::span<LockButtonRect const> rects);
// Whether `cursor` lies in one of the rectangles placed at the client area's
// `origin` (all physical pixels); left and top edges count, right and bottom do not.
bool lock_rects_contain(LockButtonRects const& rects, shell::Point origin, shell::Point cursor);
// The input shape of a locked meter: each rectangle × scale in physical pixels of
// the window, a partly covered pixel counting as inside. A rectangle that is not
// finite or covers no pixel adds nothing.
std::vector<shell::Rect> lock_shape(LockButtonRects const& rects);

// What was last accepted by the shell for `main`.
enum class ClickThrough : std::uint8_t {
    Off,
    On,
    Unknown,
};

// The live lock of the meter window; one for the process, held by the window state.
//
// Two mutexes: the rectangles' mutex guards the rectangles and their scale; the
// state mutex guards the applied click-through and is held while it is decided
// and asked of the shell. That happens only on the UI thread, where the shell
// answers without waiting, so the state mutex is never held across a wait for
// the UI thread. Order: the state mutex, then the rectangles' mutex. The locked,
// card-open and watcher-running flags change by atomic exchange. Any thread.
class OverlayLockState {
public:
    struct Applied {
        ClickThrough state { ClickThrough::Unknown };
        std::vector<shell::Rect> shape; // the input shape while On
    };

    // How the pointer watcher runs: `start` runs the body on a thread of its own
    // (failing with the reason), `pause` waits between two passes.
    struct Watcher {
        std::function<Result<void>(std::function<void()> body)> start;
        std::function<void()> pause;
    };

    // The program's: the system pointer, a detached thread "overlay-lock" and
    // pauses of LOCK_WATCH_PERIOD.
    OverlayLockState();
    OverlayLockState(platform::Pointer& pointer, Watcher watcher);

    platform::Pointer& pointer() const { return m_pointer; }
    Watcher const& watcher() const { return m_watcher; }

    void set_rects(std::optional<std::vector<LockButtonRect>> rects, double scale);
    LockButtonRects rects() const;

    bool locked() const { return m_locked.load(); }
    bool card_open() const { return m_card_open.load(); }
    bool watcher_running() const { return m_watcher_running.load(); }
    // Each answers the flag's previous value.
    bool exchange_locked(bool locked) { return m_locked.exchange(locked); }
    bool exchange_card_open(bool open) { return m_card_open.exchange(open); }
    bool exchange_watcher_running(bool running) { return m_watcher_running.exchange(running); }

    // Runs `step` on the applied click-through under the state mutex. UI thread
    // only (the step may ask the shell).
    void with_applied(std::function<void(Applied&)> const& step);
    Applied applied();

private:
    platform::Pointer& m_pointer;
    Watcher m_watcher;

    mutable std::mutex m_rects_mutex; // guards m_rects and m_scale
    std::optional<std::vector<LockButtonRect>> m_rects; // guarded by m_rects_mutex
    double m_scale { 1.0 }; // guarded by m_rects_mutex

    std::mutex m_state_mutex; // guards m_applied; taken before m_rects_mutex
    Applied m_applied; // guarded by m_state_mutex

    std::atomic<bool> m_locked { false };
    std::atomic<bool> m_card_open { false };
    std::atomic<bool> m_watcher_running { false };
};

// ---- operations ----

// Has the UI thread decide and apply the meter's click-through: it applies while
// the lock is on, the pointer is not `over` a lock rectangle, no card is open and
// layout editing is off. The shell is asked only when that differs from what it
// last accepted (or, applying, the shape differs); a refusal leaves the applied
// state, so the next call asks again. Without `main` nothing happens. Any
// thread; never waits.
void apply_click_through(Context context, std::shared_ptr<OverlayLockState> lock, bool over);
// The decision itself. UI thread only.
void apply_click_through_now(Context context, OverlayLockState& lock, bool over);
// Forgets what was applied and applies again (pointer not over), so the shell is
// always asked. Nothing before the application state is registered. Any thread.
void refresh_click_through(Context context);
// The page sent new rectangles: a meter letting clicks through takes the new
// shape. Any thread; never waits.
void reshape_click_through(Context context, std::shared_ptr<OverlayLockState> lock);

// Stores the lock, applies click-through, logs INFO "Overlay locked
// (click-through)" or "Overlay unlocked" and, locking while no watcher runs,
// starts the pointer watcher; one that cannot start logs WARN and the lock stays
// without it. Sends no event. Nothing before the application state is
// registered. Any thread.
void set_overlay_lock(Context context, bool locked);
// The same for the layout editor's "lock all": locking needs a readable pointer
// and an unlocked meter, unlocking a locked one; then "overlay-lock-changed" with
// the new lock goes to every window. Any thread.
void set_overlay_lock_and_notify(Context context, bool locked);
// Whether the overlays other than the meter count as locked: the kept
// dpsMeter.overlayLocked is exactly "true" and layout editing is off. Read
// afresh at each call. Any thread.
bool overlay_locked(Context context);
// The lock hotkey and the tray's lock item: turns the lock over (locking needs a
// readable pointer) and sends "overlay-lock-changed". Any thread.
void toggle_overlay_lock(Context context);

// The list becomes exactly this rectangle, stored as given; the scale by
// lock_scale. Any thread.
void store_lock_button_rect(OverlayLockState& lock, double x, double y, double width, double height, double scale);
// The rectangles by kept_lock_rects, the scale by lock_scale. Any thread.
void store_lock_button_rects(OverlayLockState& lock, std::span<LockButtonRect const> rects, double scale);

// Whether the pointer lies over a lock rectangle of `main`; false when the
// pointer, the rectangles or the window's place cannot be had. Waits for the UI
// thread when called elsewhere; holds no lock meanwhile.
bool pointer_over_lock_rect(Context context, OverlayLockState& lock);

// The pointer watcher's body: while locked, pauses and applies click-through with
// the pointer over a lock rectangle or not; after the unlock applies once more
// with the pointer not over and ends, clearing the watcher-running flag. A lock
// that came after it looked but before it cleared the flag keeps it watching.
void lock_pointer_watch(Context context, std::shared_ptr<OverlayLockState> lock);

// At the end of the program, after the shell's loop has ended: releases the lock
// and waits, at most `limit`, until the pointer watcher has ended, so that it
// never reaches a shell that is gone. Not on the UI thread while the loop runs.
void end_overlay_lock_watch(Context context, std::chrono::milliseconds limit = std::chrono::seconds(1));

}
