#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ky::plugins {

// One logged event waiting to be sent to one plugin.
struct QueuedEvent {
    std::string plugin; // the one plugin it is for
    std::string event; // "decoded:pet-list", …
    std::uint64_t queued { 0 }; // monotonic_ms() when queued
    std::string data_json; // the event's data as compact JSON text
    std::int64_t at { 0 }; // Unix milliseconds; 0 before 1970
    // Held back until half a second old (decoded events of plugins that get the
    // character with their events, unless the decoder is immediate).
    bool hold { false };
};

// The plugin host's pending events, in arrival order, with the wake signal the
// feed waits on. Each plugin may hold at most MAX_ENTRIES events and MAX_TEXT_BYTES
// bytes of JSON text of their data; past either its oldest events are dropped, so
// a plugin whose decoder floods the queue cannot grow it without end, and one WARN
// a minute per plugin reports how many went. Any thread.
class EventQueue {
public:
    static constexpr std::size_t MAX_ENTRIES = 20000;
    static constexpr std::size_t MAX_TEXT_BYTES = 4 * 1024 * 1024;
    static constexpr std::uint64_t WARN_INTERVAL_MS = 60'000;
    // How long an event with the hold flag waits before it may go.
    static constexpr std::uint64_t HOLD_MS = 500;

    // Appends one event and wakes a waiter. `now_ms` is the monotonic time the
    // drop warnings are spaced by.
    void push(QueuedEvent event, std::uint64_t now_ms);

    // Takes every queued event, oldest first.
    std::vector<QueuedEvent> take_all();

    // Takes the events due at the monotonic time `now_ms`, oldest first. An event
    // with the hold flag stays until HOLD_MS old (one queued later than `now_ms`
    // counts as new), and every later event of its plugin stays behind it, so one
    // plugin's events never overtake each other and a held event delays no other
    // plugin. What stays keeps its place ahead of events queued later.
    std::vector<QueuedEvent> take_due(std::uint64_t now_ms);

    // Whether no event waits, held or not.
    bool empty() const;

    // Waits up to `timeout` for an event queued since the last take (take_due or
    // take_all); true when one came. Events that were already waiting do not end
    // the wait, so a feed whose queue holds only held events is not woken by them.
    bool wait_for_arrivals(std::chrono::milliseconds timeout);

    // Drops every event queued for `plugin` (a plugin turned off hears nothing
    // that was waiting for it).
    void drop_plugin(std::string const& plugin);

    // Waits up to `timeout` for the queue to hold an event; true when it does.
    bool wait_for_events(std::chrono::milliseconds timeout);

    // Events and bytes of JSON text queued for one plugin now.
    std::size_t size_of(std::string const& plugin) const;
    std::size_t text_bytes_of(std::string const& plugin) const;

private:
    struct Entry {
        std::uint64_t order { 0 }; // arrival number across plugins
        std::size_t text_bytes { 0 };
        QueuedEvent event;
    };
    struct PluginEvents {
        std::deque<Entry> entries;
        std::size_t text_bytes { 0 };
        std::uint64_t dropped { 0 }; // dropped since the last warning
        std::optional<std::uint64_t> last_warning_ms;
    };

    void note_drops(std::string const& plugin, PluginEvents& events, std::uint64_t count, std::uint64_t now_ms);

    mutable std::mutex m_mutex; // guards m_plugins, m_next_order, m_count and m_arrived
    std::condition_variable m_wake; // notified, with m_mutex, when an event is queued
    std::map<std::string, PluginEvents> m_plugins; // guarded by m_mutex
    std::uint64_t m_next_order { 0 }; // guarded by m_mutex
    std::size_t m_count { 0 }; // guarded by m_mutex
    bool m_arrived { false }; // an event was queued since the last take; guarded by m_mutex
};

}
