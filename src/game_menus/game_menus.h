#pragma once

#include "blocking/periodic_thread.h"
#include "game_menus/menu_watch.h"
#include "platform/cursor.h"
#include "platform/window_detector.h"

#include <memory>
#include <optional>

// The game-menu watcher: the thread "game-menus" runs MenuWatch passes over the
// desktop, 100 ms apart while a state is being timed or a menu may be open, and
// otherwise when the desktop reports a change of the front window or the cursor
// (a desktop that cannot report them is read every 100 ms); it keeps what the
// rest of the program reads (Alt's readability, whether a menu is open, the
// state the plugins were told).
// Window changes never happen here: the watcher tells its MenuReporter, which
// hands them to the UI thread.
namespace ky::game_menus {

// What the watcher tells the program. Called on the watcher's thread.
class MenuReporter {
public:
    virtual ~MenuReporter() = default;
    // The menus-open flag changed: the overlays hide or come back.
    virtual void menus_open_changed(bool open) = 0;
    // The state the plugins hear of changed.
    virtual void menu_state_published(MenuState state) = 0;
};

// Whether a game menu is open and overlays hide. Any thread.
bool menus_open();

// The state last told to the plugins, for their pages' hello answers. Any thread.
MenuState published_menu_state();

// Alt's readability as the watcher last found it: true readable, false not
// (the game runs with rights the meter lacks), nothing before a game was seen.
// Any thread.
std::optional<bool> alt_readable();

// Stores the readability that the game's rights give. The watcher's thread.
void store_alt_readability(AltReadability readability);

// Starts the watcher at most once per process and answers its thread, which
// runs until the answer is destroyed (at exit). Without a cursor to read it
// logs INFO "Game menus: the cursor cannot be read here; overlays are not
// hidden for menus" and starts nothing; a thread that cannot start logs WARN.
// `open_reader` and `desktop` stand in for the user's desktop in tests; the
// reporter lives as long as the thread.
std::unique_ptr<blocking::PeriodicThread> start(std::shared_ptr<MenuReporter> reporter,
    Result<std::unique_ptr<platform::CursorReader>> (*open_reader)() = platform::open_cursor_reader,
    window_detector::Desktop& desktop = window_detector::system_desktop());

// The shortest time between two passes.
inline constexpr auto PASS_PERIOD = std::chrono::milliseconds(100);

// What one pass does with its outcome: logs its lines, stores the values the
// program reads and tells the reporter. The watcher's thread.
void apply_outcome(PassOutcome const& outcome, MenuReporter& reporter);

}
