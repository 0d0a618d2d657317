/*
 * Keeps the overlay's lock, open card and clickable rectangles in step with what the meter page
 * reports. The state lives in OverlayLockState, which the setters for the card and the rectangles
 * update first; the window's click-through is then worked out again from it, so that order
 * matters. Pointer questions are answered by helpers that take the pointer source as a parameter,
 * and the commands pass in the system's.
 */
#include "app/commands/overlay_lock_commands.h"

#include "app/commands/arguments.h"
#include "app/commands/state_member.h"
#include "windows/overlay_lock.h"

#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace ky::app::commands {

namespace {

// Each element of rects is [x, y, width, height]; the reader has checked the
// members are numbers, this checks there are four.
Result<std::vector<windows::LockButtonRect>> rects_argument(Call const& call)
{
    // Read as rows of any length, so that a wrong count can be reported with its own message. For
    // example, [[10, 20, 30]] fails with "invalid length 3, expected an array of length 4". One
    // bad row fails the whole argument.
    auto rows = KY_TRY(record_argument<std::vector<std::vector<double>>>(call, "rects"));
    std::vector<windows::LockButtonRect> rects;
    rects.reserve(rows.size());
    for (auto const& row : rows) {
        if (row.size() != 4)
            return detail::invalid_argument(call, "rects", fmt::format("invalid length {}, expected an array of length 4", row.size()));
        rects.push_back({ row[0], row[1], row[2], row[3] });
    }
    return rects;
}

// The pointer is borrowed from state, so the caller must hold its state for as long as it uses the
// lock.
Result<windows::OverlayLockState*> lock_of(Call const& call, AppState& state)
{
    return state_member(call.name, state.overlay_lock.get(), "overlay lock");
}

}

bool overlay_lock_supported_with(platform::Pointer& pointer) { return pointer.read().has_value(); }

nlohmann::json pointer_in_window_with(shell::Shell& shell, std::string const& label, platform::Pointer& pointer)
{
    // An unreadable pointer becomes (0, 0) and is still measured against the window, so the page
    // gets a pair and not null.
    auto const at = pointer.read().value_or(platform::PointerState {});
    auto origin = shell.inner_position(label);
    if (!origin)
        return nullptr;
    // Widened to 64 bits before subtracting, so the difference cannot overflow. A pointer left of
    // or above the window gives negative numbers: pointer (100, 50) with origin (120, 40) gives
    // [-20, 10].
    return nlohmann::json::array({ std::int64_t { at.x } - origin->x, std::int64_t { at.y } - origin->y });
}

void overlay_lock_supported(Call& call) { answer(call, overlay_lock_supported_with(platform::system_pointer())); }

void set_overlay_locked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const locked = KY_TRY(argument<bool>(call, "locked"));
        windows::set_overlay_lock(call.app, locked);
        return nlohmann::json();
    }());
}

void is_overlay_locked(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto state = KY_TRY(app_state(call));
        windows::OverlayLockState* lock = KY_TRY(lock_of(call, *state));
        return lock->locked();
    }());
}

void set_overlay_card_open(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        bool const open = KY_TRY(argument<bool>(call, "open"));
        auto state = call.app.state();
        // Without a lock there is nothing to update, and the call succeeds with null;
        // is_overlay_locked and the rectangle commands reject in that case.
        if (!state || !state->overlay_lock)
            return nlohmann::json();
        // Stored before apply_click_through is called, which is handed the same lock state. The
        // value returned by the exchange is not needed.
        state->overlay_lock->exchange_card_open(open);
        apply_click_through(call.app, state->overlay_lock, false);
        return nlohmann::json();
    }());
}

void set_lock_button_rect(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        double const x = KY_TRY(argument<double>(call, "x"));
        double const y = KY_TRY(argument<double>(call, "y"));
        double const width = KY_TRY(argument<double>(call, "width"));
        double const height = KY_TRY(argument<double>(call, "height"));
        double const scale = KY_TRY(argument<double>(call, "scale"));
        auto state = KY_TRY(app_state(call));
        windows::OverlayLockState* lock = KY_TRY(lock_of(call, *state));
        // Reached once all five numbers and the lock have been read, so a failing call leaves the
        // stored rectangle as it was.
        store_lock_button_rect(*lock, x, y, width, height, scale);
        // A meter letting clicks through takes the new shape at once.
        reshape_click_through(call.app, state->overlay_lock);
        return nlohmann::json();
    }());
}

void set_lock_button_rects(Call& call)
{
    answer(call, [&]() -> Result<nlohmann::json> {
        auto rects = KY_TRY(rects_argument(call));
        double const scale = KY_TRY(argument<double>(call, "scale"));
        auto state = KY_TRY(app_state(call));
        windows::OverlayLockState* lock = KY_TRY(lock_of(call, *state));
        // An empty rects array is valid and is stored like any other. As in the single form,
        // storing comes before reshaping.
        store_lock_button_rects(*lock, rects, scale);
        reshape_click_through(call.app, state->overlay_lock);
        return nlohmann::json();
    }());
}

void pointer_in_window(Call& call) { answer(call, pointer_in_window_with(call.app.shell, call.label, platform::system_pointer())); }

}
