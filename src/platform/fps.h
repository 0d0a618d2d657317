#pragma once

#include "platform/window_detector.h"

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

// The game's frame rate for the plugins that ask for it. Where the system can
// count the game's frames, the stamps of the last 3 s of them are kept and
// turned into frames per second on demand; where it cannot, the answer says so.
// The set of plugins watching is kept either way, so that the plugin feed knows
// when to ask. Any thread.
namespace ky::fps {

// Numbered as the plugins' payloads and the logs know them.
enum class Status : std::uint8_t {
    Ok = 0,
    NoGame = 1,
    NeedsAdmin = 2,
    Unsupported = 3,
};

struct Reading {
    Status status { Status::NoGame };
    std::uint32_t rate { 0 }; // frames per second; only meaningful with Ok

    bool operator==(Reading const&) const = default;
};

// Frame stamps count 100-ns units, oldest first.
inline constexpr std::int64_t STAMPS_PER_SECOND = 10'000'000;
// A newest frame older than this means the game shows no frames.
inline constexpr std::int64_t STALE_AFTER = 3 * STAMPS_PER_SECOND;
// The span the rate is taken over, back from the newest frame.
inline constexpr std::int64_t RATE_SPAN = 2 * STAMPS_PER_SECOND;

// The frames per second of one queue at `now` (pure): 0 when it is empty, when
// its newest frame is more than 3 s old, or when fewer than 2 frames lie within
// 2 s of the newest; else the frames after the first of those over their span,
// rounded half away from zero and clamped to 32 bits. Frames that all share one
// stamp have no span and give 0.
std::uint32_t queue_rate(std::span<std::int64_t const> stamps, std::int64_t now);

// The rate of the present queue; when that is 0, the rate of the second queue.
std::uint32_t frame_rate(std::span<std::int64_t const> presents, std::span<std::int64_t const> seconds, std::int64_t now);

// {"fps": rate or null, "state": "ok" | "noGame" | "needsAdmin" | "unsupported"};
// the rate only with Ok.
nlohmann::json status_payload(Reading reading);

// Looks for the game and reads its frame rate, starting to count when needed.
// Without a game window: NoGame, and any counting stops.
Reading poll(window_detector::Desktop& desktop = window_detector::system_desktop());

// Stops counting and forgets the frames and the game.
void stop();

// A plugin switches its interest on or off. While any plugin watches, answers
// the payload of poll; once none does, stops and answers NoGame's payload.
nlohmann::json watch(std::string const& plugin_id, bool on, window_detector::Desktop& desktop = window_detector::system_desktop());

// Drops a plugin's interest (its window closed or it was switched off); the
// plugin feed stops the counting once nobody watches.
void unwatch(std::string const& plugin_id);

// Whether any plugin watches, and whether this one does.
bool anyone_watching();
bool watching(std::string const& plugin_id);

}
