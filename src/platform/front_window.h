#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// The desktop's front window as the overlay watchers see it: whose it is, giving
// the front back to a window, and whether the primary mouse button is held.
namespace ky::front_window {

// Who holds the front.
enum class Holder : std::uint8_t {
    Nobody,
    Us,
    Game,
    Other,
};

struct Front {
    Holder holder { Holder::Nobody };
    // The front window's X11 id; 0 when nobody holds the front.
    std::uint64_t window { 0 };
};

// The rule over facts already read (pure): no front window is nobody's; a
// window of this process is ours; else the game's window test decides.
Holder holder_of(std::optional<std::uint32_t> front_pid, std::uint32_t own_pid, bool game_in_front);

// Whether the front lies with the program or the game (or nowhere), the case in
// which tool windows stay on top.
bool ours_or_game(Holder holder);

// Questions asked of the desktop over one connection of its own. Made and used
// by one thread at a time; every answer is a fresh look. A probe without a
// desktop answers "nobody in front", refuses to give the front away and sees no
// button held.
class Probe {
public:
    virtual ~Probe() = default;
    virtual Front front() = 0;
    // Asks the window manager to give the front to `window`; answers whether
    // the request went out to a window that exists.
    virtual bool give_front_to(std::uint64_t window) = 0;
    // Whether the primary button (the one the desktop maps to button 1, so
    // swapped buttons are applied) is held down.
    virtual bool primary_button_held() = 0;
};

// A probe over a new connection to the user's X11 display.
std::unique_ptr<Probe> open_probe();

}
