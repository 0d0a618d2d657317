#pragma once

#include "plugins/decoders/event_queue.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ky::shell {
class Shell;
}

// How events reach plugin pages. Direct events go at once to the plugins that may
// hear them, to the plugin's own window or to the dock; a plugin whose page is not
// open misses them. Logged events wait in the host's queue until the feed takes
// them, are numbered once across the run, kept per plugin for the pages opened
// later, and go out as "plugin-events" batches. No function here holds a host lock
// while it emits. Any thread.
namespace ky::plugins {

class PluginHost;

// ---- Recipients -------------------------------------------------------------

// The loaded plugins that are not turned off, in load order.
std::vector<std::string> enabled_plugin_ids(PluginHost const& host);

// ---- Direct events ----------------------------------------------------------

// Emits "plugin-event" with `payload` to "plugins-dock" when the plugin lives in
// the dock, else to "plugin-" and its id. A window that is not open hears nothing.
void emit_to_plugin(shell::Shell& shell, PluginHost const& host, std::string const& id, nlohmann::json const& payload);

// {"plugin", "event", "data"} to each enabled plugin holding `permission`.
void emit_permitted(shell::Shell& shell, PluginHost const& host, std::string_view permission, std::string const& event, nlohmann::json const& data);

// The same to every enabled plugin, with no permission test.
void send_event(shell::Shell& shell, PluginHost const& host, std::string const& event, nlohmann::json const& data);

// "character" to each enabled plugin holding "events:character"; its "inventory"
// only to those that may see the inventory. Null when no character is known.
void send_character(shell::Shell& shell, PluginHost const& host, nlohmann::json const& character);

// "party" to each enabled plugin holding "events:party"; the members' names only
// to those that may hear them, else each object member's "name" is null.
void send_party(shell::Shell& shell, PluginHost const& host, nlohmann::json const& party);
nlohmann::json party_without_names(nlohmann::json const& party);

// {"event", "data"} without "plugin" to every open plugin window and the dock;
// never to a widget window.
void broadcast(shell::Shell& shell, std::string const& event, nlohmann::json const& data);

// ---- Logged events ----------------------------------------------------------

// Queues one event per enabled plugin holding `permission` and wakes the feed.
// `at` is Unix milliseconds from the producer; `now_ms` the monotonic time.
void log_event(PluginHost const& host, std::string_view permission, std::string const& event, std::int64_t at, nlohmann::json const& data, std::uint64_t now_ms);

// The clock and the waits of the feed: the real one sleeps, tests give their own.
class FeedClock {
public:
    virtual ~FeedClock() = default;
    virtual std::uint64_t monotonic_ms() = 0;
    virtual std::int64_t unix_ms() = 0;
    // Waits until the queue may hold something new or `timeout` passed.
    virtual void wait_for_events(EventQueue& queue, std::chrono::milliseconds timeout) = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

FeedClock& real_feed_clock();

// One pass's batch: the due events now, else after waiting up to 1 s (50 ms while
// only held events wait); when something is due, 40 ms later what became due
// meanwhile joins it, so a burst goes out together.
std::vector<QueuedEvent> gather_due_events(EventQueue& queue, FeedClock& clock);

// Numbers, keeps and sends a batch: each entry takes the run's next number and the
// character (`character`, null when none is known or the plugin lacks
// "events:character"; the inventory as for "character"), is kept in its plugin's
// replay, and each plugin gets its entries in order as "plugin-events" emits of at
// most MAX_EMIT_EVENTS events and MAX_EMIT_BYTES of text each. Entries of plugins
// turned off meanwhile are dropped unsent. An entry's data text goes in as it
// stands; one that is not a JSON value goes as null.
void flush_logged(shell::Shell& shell, PluginHost& host, std::vector<QueuedEvent> batch, std::optional<nlohmann::json> const& character);

inline constexpr std::size_t MAX_EMIT_EVENTS = 2000;
inline constexpr std::size_t MAX_EMIT_BYTES = 4 * 1024 * 1024;

}
