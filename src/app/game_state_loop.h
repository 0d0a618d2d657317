#pragma once

#include "app/app_handle.h"
#include "combat/store/character/flight_power.h"
#include "combat/store/progress/progress.h"
#include "platform/pointer.h"
#include "platform/window_detector.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ky::window_stack {
class Desktop;
}

namespace ky::app {

struct AppState;

// What the game-state loop asks of the world beyond the program's own state.
// Tests give their own; start() fills the gaps with the system's.
struct GameStateWorld {
    // The game's window and the front window.
    window_detector::Desktop* desktop { nullptr };
    // The pointer, for the test whether the meter is in use.
    platform::Pointer* pointer { nullptr };
    // Where our windows are checked against other programs' on-top windows;
    // null asks the desktop over a connection of its own.
    window_stack::Desktop* stack { nullptr };
    // This process: front windows of another process belong to another program.
    std::uint32_t own_pid { 0 };
    // Whether the game-menu rule holds the meter hidden right now.
    std::function<bool()> menu_hides_meter;
};

// The "flight-power" payload: current, max (null when unknown), ratePerS,
// flying, drainPerS, atMs and name (null when the local player is unknown),
// in that order on the wire. Pure.
nlohmann::ordered_json flight_power_payload(combat::FlightPowerView const& reading, std::optional<std::string> const& name);

// The jitter as "ping-jitter" carries it: one decimal, halves away from zero.
double jitter_to_send(double jitter);

// The half-second heartbeat of the overlay. Each pass sends the footer's small
// live readings (ping and its jitter, odyle energy, flight power) when they
// changed and again every 2 s, applies the rules that hide and show the meter
// (game closed, solo, out of combat, neither the game nor the program in front),
// hides and brings back the windows that go with the meter while another
// program has the front, keeps the dock and our windows above other programs'
// on-top windows while the game is in front, and ends the program with the
// game when the user asked for it. The places of the windows are recorded by
// their own timer (windows::start_window_place_recording), not here.
//
// Flags count as on only for exactly "true". Failed window queries take the
// neutral answer (visible, not minimised, not focused) and never end the loop.
//
// Threads: the timer runs on the async runtime; each pass runs on the worker
// pool, since its desktop questions and window requests wait for the X server
// and the UI thread. The next tick is set only after the pass came back, so
// passes never overlap and the members need no lock.
class GameStateLoop {
public:
    static constexpr std::chrono::milliseconds PERIOD { 500 };
    // Ticks 1 to 20 (the first 10 s) hide nothing for being out of combat or
    // unfocused and leave the on-top handling alone.
    static constexpr std::uint64_t SETTLE_TICKS = 20;
    // The game window must stay gone this long before the meter closes with it.
    static constexpr std::int64_t GAME_GONE_MS = 10'000;

    // Starts the loop on `app.runtime`, its first tick due at once; the pass
    // runs on `app.pool`. Missing parts of `world` are the system's. Any thread.
    static void start(AppHandle app, GameStateWorld world);

    // A loop whose last activity is `start_ms` (Unix ms); tests drive pass().
    GameStateLoop(AppHandle app, GameStateWorld world, std::int64_t start_ms);

    // One tick at `now` (Unix ms). Answers false when the program is to close
    // with the game (the INFO line is logged); the caller then runs the orderly
    // quit and stops ticking. Not on the UI thread.
    bool pass(std::int64_t now);

    std::uint64_t ticks() const { return m_tick; }

private:
    enum class OnTop : std::uint8_t {
        Unknown,
        Yes,
        No,
    };

    // What the desktop told within one pass, asked at most once.
    struct Facts {
        std::optional<std::optional<window_detector::WindowFacts>> front;
    };

    void send_ping(AppState& state);
    void send_odyle(AppState& state);
    void send_flight_power(AppState& state);
    // Answers false when the program closes with the game.
    bool apply_game_window_rules(AppState& state, std::int64_t now);
    bool out_of_combat(AppState& state, std::int64_t now) const;
    // Minimises the meter, or brings it back, by the rules above; the meter
    // carries HideReason::MeterRules on the desk while they hold it.
    void apply_rule_hiding(AppState& state, bool hide, bool meter_shown, bool main_exists, Facts& facts);
    void check_focus(Facts& facts);
    void apply_foreground_rule(bool hide_all, Facts& facts);
    void keep_on_top(Facts& facts);
    void show_hidden();

    bool game_in_front(Facts& facts);
    std::optional<window_detector::WindowFacts> const& front(Facts& facts);
    bool front_is_another_program(Facts& facts);
    bool self_in_front();
    bool rules_hid_meter(AppState const& state) const;
    bool flag(AppState const& state, char const* key) const;
    bool menu_hides_meter() const;
    bool every(std::uint64_t ticks) const { return m_tick % ticks == 0; }

    AppHandle m_app;
    GameStateWorld m_world;

    std::uint64_t m_tick { 0 };
    std::optional<std::uint32_t> m_ping_sent;
    struct OdyleSent {
        combat::OdyleEnergy energy;
        std::optional<std::string> name;
        bool operator==(OdyleSent const&) const = default;
    };
    std::optional<OdyleSent> m_odyle_sent;
    std::optional<combat::FlightPowerView> m_flight_sent;
    bool m_game_seen { false };
    std::optional<std::int64_t> m_game_gone_since;
    bool m_hide_by_rules { false };
    std::uint64_t m_out_of_combat_secs { 0 };
    std::int64_t m_last_activity;
    bool m_meter_shown { true };
    std::uint64_t m_hide_delay { 0 };
    std::uint32_t m_unfocused { 0 };
    OnTop m_dock_on_top { OnTop::Unknown };
};

}
