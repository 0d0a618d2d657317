/*
 * Lets clicks pass through the locked meter except on its lock buttons. Pages store button
 * rectangles, and the lock flag, an open card, layout editing and the pointer's place together
 * decide whether click-through is on. While locked, a detached watcher keeps comparing the pointer
 * with the rectangles and posts the outcome to the shell, where the window's clickable areas are
 * changed. The shared state remembers what was last applied, so repeated requests cost no window
 * call, and a running flag keeps the watcher to one thread.
 */
#include "windows/overlay_lock.h"

#include "blocking/periodic_thread.h"
#include "config/settings_keys.h"
#include "logging/log.h"
#include "windows/layout_edit_flag.h"
#include "windows/window_labels.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

namespace ky::windows {

namespace {

constexpr char const* LOCK_CHANGED = "overlay-lock-changed";

// Far beyond any screen, and small enough that a side fits an int.
constexpr double SHAPE_LIMIT = 1e9;

bool finite_rect(LockButtonRect const& rect)
{
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
}

// Clamping before the cast keeps the conversion within int. NaN would pass through the clamp, so
// callers must drop it first, as lock_shape does.
int shape_edge(double value) { return static_cast<int>(std::clamp(value, -SHAPE_LIMIT, SHAPE_LIMIT)); }

OverlayLockState::Watcher program_watcher()
{
    return {
        .start = [](std::function<void()> body) { return blocking::start_detached_thread("overlay-lock", std::move(body)); },
        .pause = [] { std::this_thread::sleep_for(LOCK_WATCH_PERIOD); },
    };
}

std::shared_ptr<OverlayLockState> lock_state_of(Context context)
{
    auto state = context.state();
    if (!state)
        return nullptr;
    return state->overlay_lock;
}

// The caller must already have set the running flag. Both failure paths clear it again, since a
// flag left set would stop each later lock from starting a watcher.
void start_watcher(Context context, std::shared_ptr<OverlayLockState> const& lock)
{
    auto started = lock->watcher().start([context, lock] {
        try {
            lock_pointer_watch(context, lock);
        } catch (...) {
            KY_ERROR("Overlay lock: the pointer watcher failed");
            lock->exchange_watcher_running(false);
        }
    });
    if (!started) {
        // The lock holds without it; only hovering a lock rectangle stops lifting
        // click-through, and the input shape still lets the rectangles take clicks.
        KY_WARN("Overlay lock: the pointer watcher could not start: {}", started.error().message());
        lock->exchange_watcher_running(false);
    }
}

void lock_and_notify(Context context, bool locked)
{
    set_overlay_lock(context, locked);
    context.shell.emit(LOCK_CHANGED, locked);
}

}

// Falls back to 1 so that a bad ratio from a page cannot collapse, mirror or lose the rectangles
// when they are multiplied by it.
double lock_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

std::optional<std::vector<LockButtonRect>> kept_lock_rects(std::span<LockButtonRect const> rects)
{
    std::vector<LockButtonRect> kept;
    for (auto const& rect : rects) {
        // The limit counts kept rectangles, so unusable ones earlier in the list do not take up
        // places.
        if (kept.size() == MAX_LOCK_BUTTON_RECTS)
            break;
        if (finite_rect(rect) && rect.width > 0 && rect.height > 0)
            kept.push_back(rect);
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

bool lock_rects_contain(LockButtonRects const& rects, shell::Point origin, shell::Point cursor)
{
    if (!rects.rects)
        return false;
    double const s = rects.scale;
    double const cx = cursor.x;
    double const cy = cursor.y;
    return std::any_of(rects.rects->begin(), rects.rects->end(), [&](LockButtonRect const& rect) {
        double const left = rect.x * s + origin.x;
        double const top = rect.y * s + origin.y;
        // Left and top edges belong to the rectangle, right and bottom do not. With x 10, width
        // 20, scale 1.5 and the window at 100, it covers 115 up to but not including 145. A zero
        // width or a NaN matches no point.
        return left <= cx && cx < left + rect.width * s && top <= cy && cy < top + rect.height * s;
    });
}

std::vector<shell::Rect> lock_shape(LockButtonRects const& rects)
{
    std::vector<shell::Rect> shape;
    if (!rects.rects)
        return shape;
    double const s = rects.scale;
    for (auto const& rect : *rects.rects) {
        // Edges are rounded outwards, so a partly covered pixel still takes clicks: x 10.5 and
        // width 20 at scale 1.25 run from 13.125 to 38.125, giving 13 to 39, a width of 26.
        double const left = std::floor(rect.x * s);
        double const top = std::floor(rect.y * s);
        double const right = std::ceil(rect.x * s + rect.width * s);
        double const bottom = std::ceil(rect.y * s + rect.height * s);
        if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
            continue;
        // Needed although lists are filtered when stored: store_lock_button_rect keeps its single
        // rectangle unchecked.
        if (!(rect.width > 0 && rect.height > 0) || right <= left || bottom <= top)
            continue;
        int const x = shape_edge(left);
        int const y = shape_edge(top);
        // The size comes from the clamped edges, at most 2,000,000,000, which fits an int. A
        // rectangle wholly beyond the limit shrinks to nothing and is dropped below.
        int const width = shape_edge(right) - x;
        int const height = shape_edge(bottom) - y;
        if (width > 0 && height > 0)
            shape.push_back({ x, y, width, height });
    }
    return shape;
}

OverlayLockState::OverlayLockState()
    : OverlayLockState(platform::system_pointer(), program_watcher())
{
}

OverlayLockState::OverlayLockState(platform::Pointer& pointer, Watcher watcher)
    : m_pointer(pointer)
    , m_watcher(std::move(watcher))
{
}

void OverlayLockState::set_rects(std::optional<std::vector<LockButtonRect>> rects, double scale)
{
    // Rectangles and scale change under one mutex and are copied out together, so a reader never
    // pairs new rectangles with an old scale.
    std::lock_guard lock(m_rects_mutex);
    m_rects = std::move(rects);
    m_scale = scale;
}

LockButtonRects OverlayLockState::rects() const
{
    std::lock_guard lock(m_rects_mutex);
    return { m_rects, m_scale };
}

// The step runs with the mutex held, so comparing, asking the shell and recording the result count
// as one action; another thread cannot record something else in between.
void OverlayLockState::with_applied(std::function<void(Applied&)> const& step)
{
    std::lock_guard lock(m_state_mutex);
    step(m_applied);
}

OverlayLockState::Applied OverlayLockState::applied()
{
    std::lock_guard lock(m_state_mutex);
    return m_applied;
}

void apply_click_through(Context context, std::shared_ptr<OverlayLockState> lock, bool over)
{
    if (!lock)
        return;
    context.shell.post([context, lock = std::move(lock), over] { apply_click_through_now(context, *lock, over); });
}

void apply_click_through_now(Context context, OverlayLockState& lock, bool over)
{
    // Evaluated when the posted call runs, not when it was asked for, so an unlock in the meantime
    // wins over an older request. Only `over` is fixed at the time of asking.
    bool const wanted = lock.locked() && !over && !lock.card_open() && !layout_edit_on(context);
    lock.with_applied([&](OverlayLockState::Applied& applied) {
        ClickThrough const state = wanted ? ClickThrough::On : ClickThrough::Off;
        std::vector<shell::Rect> shape;
        if (wanted)
            shape = lock_shape(lock.rects());
        // The watcher asks after each pause; this comparison makes the unchanged case end without
        // a shell call.
        if (applied.state == state && applied.shape == shape)
            return;
        if (!context.shell.window_exists(METER_LABEL))
            return;
        // No value and an empty list are different requests: none is sent when click-through is
        // off, an empty list when the meter is locked without usable rectangles.
        std::optional<std::vector<shell::Rect>> areas;
        if (wanted)
            areas = shape;
        if (!context.shell.set_clickable_areas(METER_LABEL, std::move(areas)))
            return; // asked again on the next call
        applied = { state, std::move(shape) };
    });
}

void refresh_click_through(Context context)
{
    auto lock = lock_state_of(context);
    if (!lock)
        return;
    context.shell.post([context, lock] {
        // Resets the record first, so that what was sent earlier does not decide whether to send
        // now. The reset is a step of its own because apply_click_through_now enters with_applied
        // itself.
        lock->with_applied([](OverlayLockState::Applied& applied) { applied = {}; });
        apply_click_through_now(context, *lock, false);
    });
}

void reshape_click_through(Context context, std::shared_ptr<OverlayLockState> lock)
{
    if (!lock)
        return;
    context.shell.post([context, lock = std::move(lock)] {
        lock->with_applied([&](OverlayLockState::Applied& applied) {
            // Only the shape is renewed here. If hovering has lifted click-through, it stays
            // lifted.
            if (applied.state != ClickThrough::On)
                return; // the next time click-through applies it takes the new shape
            auto shape = lock_shape(lock->rects());
            if (shape == applied.shape || !context.shell.window_exists(METER_LABEL))
                return;
            if (context.shell.set_clickable_areas(METER_LABEL, shape))
                applied.shape = std::move(shape);
        });
    });
}

void set_overlay_lock(Context context, bool locked)
{
    auto lock = lock_state_of(context);
    if (!lock)
        return;
    lock->exchange_locked(locked);
    apply_click_through(context, lock, false);
    KY_INFO("Overlay {}", locked ? "locked (click-through)" : "unlocked");
    // The locked flag is set before the running flag is tried, while the watcher clears running
    // before it looks at locked. In that order, one of the two sides notices a lock given just as
    // the watcher ends.
    if (locked && !lock->exchange_watcher_running(true))
        start_watcher(context, lock);
}

void set_overlay_lock_and_notify(Context context, bool locked)
{
    auto lock = lock_state_of(context);
    if (!lock)
        return;
    if (locked) {
        // Locking is refused when the pointer cannot be read, as the watcher could then never lift
        // click-through over a button. Unlocking needs no pointer. A request for the state already
        // held sends no event.
        if (!lock->pointer().read() || lock->locked())
            return;
    } else if (!lock->locked()) {
        return;
    }
    lock_and_notify(context, locked);
}

bool overlay_locked(Context context)
{
    auto state = context.state();
    if (!state || !state->settings)
        return false;
    // Reads the stored setting, not the live flag that the watcher and click-through use.
    return state->settings->get(settings_keys::OVERLAY_LOCKED) == "true" && !layout_edit_on(context);
}

void toggle_overlay_lock(Context context)
{
    auto lock = lock_state_of(context);
    if (!lock)
        return;
    bool const locked = !lock->locked();
    if (locked && !lock->pointer().read())
        return;
    lock_and_notify(context, locked);
}

void store_lock_button_rect(OverlayLockState& lock, double x, double y, double width, double height, double scale)
{
    lock.set_rects(std::vector<LockButtonRect> { { x, y, width, height } }, lock_scale(scale));
}

void store_lock_button_rects(OverlayLockState& lock, std::span<LockButtonRect const> rects, double scale)
{
    lock.set_rects(kept_lock_rects(rects), lock_scale(scale));
}

// Anything that cannot be read counts as not over a button, so click-through stays on for a locked
// meter.
bool pointer_over_lock_rect(Context context, OverlayLockState& lock)
{
    auto pointer = lock.pointer().read();
    if (!pointer)
        return false;
    auto rects = lock.rects();
    if (!rects.rects)
        return false;
    auto origin = context.shell.inner_position(METER_LABEL);
    if (!origin)
        return false;
    return lock_rects_contain(rects, *origin, { pointer->x, pointer->y });
}

void lock_pointer_watch(Context context, std::shared_ptr<OverlayLockState> lock)
{
    for (;;) {
        while (lock->locked()) {
            lock->watcher().pause();
            // Hovering takes effect on the first check after a pause, so the pause length bounds
            // how late a button reacts.
            apply_click_through(context, lock, pointer_over_lock_rect(context, *lock));
        }
        // Posted once more after the unlock, since the last check in the loop may have run while
        // the meter was still locked.
        apply_click_through(context, lock, false);
        lock->exchange_watcher_running(false);
        // A lock given after the loop looked found this watcher still running and
        // started none: go on watching for it unless another watcher took over.
        if (!lock->locked() || lock->exchange_watcher_running(true))
            return;
    }
}

void end_overlay_lock_watch(Context context, std::chrono::milliseconds limit)
{
    auto lock = lock_state_of(context);
    if (!lock)
        return;
    lock->exchange_locked(false);
    auto const until = std::chrono::steady_clock::now() + limit;
    // The thread is detached and cannot be joined, so its flag is polled. The watcher sees the
    // unlock only after its current pause; a wait that reaches the limit returns with it still
    // running.
    while (lock->watcher_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}
