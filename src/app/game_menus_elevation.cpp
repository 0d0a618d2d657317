/*
 * Turns the watcher's enum into one process-wide atomic byte and turns that byte back into an
 * optional bool for readers.
 */
#include "app/game_menus_elevation.h"

#include <atomic>

namespace ky::app {

namespace {

std::atomic<std::uint8_t>& elevation_byte()
{
    static std::atomic<std::uint8_t> byte { 0 };
    return byte;
}

}

void store_game_menus_elevation(window_detector::GameElevation elevation)
{
    std::uint8_t byte = 0;
    switch (elevation) {
    case window_detector::GameElevation::Fine:
        byte = 1;
        break;
    case window_detector::GameElevation::GameAboveMeter:
        byte = 2;
        break;
    case window_detector::GameElevation::NoGame:
        byte = 0;
        break;
    }
    // Relaxed order is enough, because no other data is published through this byte; a reader
    // needs only its latest value.
    elevation_byte().store(byte, std::memory_order_relaxed);
}

std::optional<bool> game_menus_alt_readable()
{
    switch (elevation_byte().load(std::memory_order_relaxed)) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt;
    }
}

}
