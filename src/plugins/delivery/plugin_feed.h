#pragma once

#include "combat/store/hp.h"
#include "plugins/delivery/character_payload.h"
#include "plugins/delivery/feed_payloads.h"
#include "plugins/delivery/plugin_delivery.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::shell {
class Shell;
}

namespace ky::combat {
class DataStorage;
class MatchupSlot;
class PingTracker;
struct BlackMarketEvent;
}

namespace ky::character_sheets {
class SheetStore;
}

// The plugin event feed: the one thread, "plugin-events", that delivers the
// host's pending events and tells the plugins what changed in the game since it
// last looked, each topic to the plugins that may hear it. The cycle is a
// function of the host, what it reads and its clock, so that tests drive it with
// their own; the thread only runs cycles.
namespace ky::plugins {

class PluginHost;

// What the feed reads besides the host. The program hands in its own; tests
// give theirs.
struct FeedReads {
    // The combat store and the ping tracker, null until the application state is
    // registered: the store's topics wait for them.
    std::function<std::shared_ptr<combat::DataStorage const>()> store;
    std::function<std::shared_ptr<combat::PingTracker const>()> ping;
    character_sheets::SheetStore const& sheets;
    combat::MatchupSlot const& matchup;
    // The player's server (0 when not known) and the Abyss pairing of a server
    // as JSON text, none when it has none.
    std::function<std::uint16_t()> own_server;
    std::function<std::optional<std::string>(std::uint16_t)> pairing_of;
    // The frame-rate watch: whether a plugin watches; a reading's payload (the
    // trace started when it does not run), none when there is none; the trace
    // stopped.
    std::function<bool()> fps_watched;
    std::function<std::optional<nlohmann::json>()> fps_payload;
    std::function<void()> fps_stop;
    // Whether the game's window is on the desktop.
    std::function<bool()> game_window_found;
    // Hides or shows the plugin windows by the game running flag.
    std::function<void()> apply_game_closed_rule;
    // A black-market stock as plugins get it; null when it cannot be built.
    std::function<nlohmann::json(combat::BlackMarketEvent const&)> black_market_record;
    // Called with the event name of every payload the feed builds; empty for none.
    std::function<void(std::string_view)> built;
};

// The process-wide game running flag the plugin windows' visibility rules read;
// the feed sets it at start and on every change. Any thread.
bool game_running();
void set_game_running(bool running);

// The feed's memory from one cycle to the next: only what it needs to notice
// changes. Nothing of it is shared or saved.
struct FeedMemory {
    struct PingSeen {
        std::optional<std::uint32_t> ms;
        std::optional<std::int64_t> newest_sample;

        bool operator==(PingSeen const&) const = default;
    };

    bool first_cycle { true };
    // The facts of the last character value, and the value last sent (none when
    // there was none).
    std::optional<CharacterFacts> character_facts;
    std::optional<nlohmann::json> character;
    // Whether "hp" was sent, and the local life it told (none: not known).
    bool hp_sent { false };
    std::optional<combat::LocalLife> hp;
    // The party rows and their array last sent.
    std::optional<std::vector<PartyMemberRow>> party_rows;
    std::optional<nlohmann::json> party;
    std::uint64_t boss_map_generation { 0 };
    std::uint64_t abyss_generation { 0 };
    std::uint64_t supply_boards_generation { 0 };
    std::uint64_t stats_generation { 0 };
    std::uint64_t sheets_generation { 0 };
    std::uint64_t matchup_counter { 0 };
    std::uint64_t death_recap_seq { 0 };
    std::uint64_t loot_roll_seq { 0 };
    std::uint64_t loot_seq { 0 };
    std::uint64_t black_market_seq { 0 };
    std::uint64_t kda_seq { 0 };
    PingSeen ping;
    std::uint16_t own_server { 0 };
    std::optional<nlohmann::json> fps;
    bool game_running { false };
    std::uint64_t second_clock { 0 }; // monotonic ms of the last "second"
    std::uint64_t game_clock { 0 }; // monotonic ms of the last game check
};

// Before the first cycle: keeps the character value without sending it, looks
// for the game window (setting the game running flag and applying the game-closed
// rule once) and starts both clocks.
FeedMemory start_feed(FeedReads const& reads, FeedClock& clock);

// One cycle: stamps the watchdog, waits for the due events (at most about a
// second), delivers them and sends every topic that changed since the last
// cycle, in a fixed order.
void run_cycle(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory);

// The cycle's first two steps: the watchdog stamp and the wait for the due events.
std::vector<QueuedEvent> take_due(PluginHost& host, FeedClock& clock);
// The rest of the cycle, from delivering the events taken.
void deliver_and_look(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock, FeedMemory& memory,
    std::vector<QueuedEvent> due);

// The body of the thread "plugin-events": runs cycles until the program quits.
// The wait for events happens outside `through`; the rest of each cycle runs
// through it, and once it answers false (the shell is going) the loop ends.
void feed_loop(shell::Shell& shell, PluginHost& host, FeedReads const& reads, FeedClock& clock,
    std::function<bool(std::function<void()> const&)> const& through);

}
