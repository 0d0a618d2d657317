#pragma once

#include "base/result.h"
#include "combat/store/core/data_storage.h"
#include "shell/types.h"
#include "windows/context.h"

#include <chrono>
#include <memory>
#include <string>

// The floating damage numbers: the window "damage-numbers" over the game, a
// transparent page on top that never takes the focus and lets the pointer
// through except while the layout is edited. The combat store queues the
// player's hits while the setting is on; a thread hands them to the page about
// 30 times a second.
namespace ky::windows {

inline constexpr char const* DAMAGE_NUMBERS_LABEL = "damage-numbers";
inline constexpr char const* DAMAGE_NUMBERS_TITLE = "Kyrdane Floating Numbers";
inline constexpr shell::Size DAMAGE_NUMBERS_OPEN_SIZE { 360, 400 }; // logical, until the page fits it
inline constexpr std::chrono::milliseconds FEED_PERIOD { 33 };
// The feed's extra wait while the window is closed.
inline constexpr std::chrono::milliseconds FEED_IDLE_WAIT { 500 };

// Follows dpsMeter.damageNumbers (on only when exactly "true"): the store
// queues hits only while on; on opens the window in a runtime task unless it
// is open (then only its pointer rule is applied again); off empties the queue
// and closes the window. Before the application state is registered it counts
// as off and leaves the store alone. Any thread.
void apply_damage_numbers_setting(Context context, std::shared_ptr<combat::DataStorage> store);

// The runtime task: opens the window unless it is open (a failure is logged at
// WARN), then starts the feed, which starts once per program.
void open_damage_numbers_task(Context context, std::shared_ptr<combat::DataStorage> store);

// Builds the window without taking the focus from the window in front, at
// the kept dpsMeter.damageNumbersPlace when it reads, else where the window
// manager puts it; fails with the shell's text. Not on the UI thread.
Result<void> open_damage_numbers_window(Context context);

// One pass of the feed: with the window open the queued hits go to it as one
// "damage-hits" event (none when nothing is queued); with it closed they are
// dropped and the next pass waits longer. Any thread.
class DamageNumbersFeed {
public:
    enum class Next {
        Soon, // after FEED_PERIOD
        Later, // after FEED_PERIOD and FEED_IDLE_WAIT
    };

    DamageNumbersFeed(Context context, std::shared_ptr<combat::DataStorage> store);
    Next pass();

private:
    Context m_context;
    std::shared_ptr<combat::DataStorage> m_store;
};

// Starts the thread "damage-numbers" that runs the feed's passes until the
// program ends, the first time only; a thread that cannot start is logged at
// WARN and not tried again. Any thread.
void start_damage_numbers_feed(Context context, std::shared_ptr<combat::DataStorage> store);

// The page measured its drawing: from the numbers' window only, sizes it
// (logical pixels, clamped) and, for a shift that moves (damage_numbers::
// shift_moves), moves it by the shift in physical pixels so that the numbers'
// start stays put, keeping the new place; then applies the pointer rule again.
// Fits within 2 s of each other add up from the place the last one gave. From
// any other window nothing. UI thread.
void fit_damage_numbers(Context context, std::string const& caller, double width, double height, double shift_x, double shift_y);

// A window-manager drag of the numbers, only from their own page while the
// layout is edited. Any thread.
void drag_damage_numbers(Context context, std::string const& caller);

// The window moved: its outer place is kept as dpsMeter.damageNumbersPlace.
// Nothing before the application state is registered. Any thread.
void store_damage_numbers_place(Context context, shell::Point place);

// Every page that draws the numbers shows sample hits for 10 s.
void preview_damage_numbers(Context context);

// Gives the numbers' window, when it is open, its pointer rule again: every
// click passes through, except while the layout is edited. Any thread.
void apply_damage_numbers_click_through(Context const& context);

}
