#pragma once

#include "platform/window_detector.h"

#include <cstdint>
#include <optional>

// Whether the meter can read the game's keyboard state, as the game-menu
// watcher last found it. One process-wide byte: 0 no reading yet or no game
// window, 1 readable (the meter is elevated or the game is not), 2 not readable
// (the game runs elevated and the meter does not). Written by the watcher and
// read without a lock: a single byte cannot tear. Any thread.
namespace ky::app {

// Stores the watcher's reading of the game's elevation.
void store_game_menus_elevation(window_detector::GameElevation elevation);

// True when readable, false when not, nothing before a reading or without a game.
std::optional<bool> game_menus_alt_readable();

}
