/*
 * Buffers events per plugin between the code that queues them and the feed that takes them. A push
 * files the event under its plugin, makes room by dropping that plugin's oldest, then wakes the
 * waiters; a take moves events out of the per-plugin queues and merges them by arrival number. The
 * total count and the arrival flag change under the same mutex as the queues, so a waiter's check
 * matches what the queues hold.
 */
#include "plugins/decoders/event_queue.h"

#include "logging/log.h"

#include <algorithm>

namespace ky::plugins {

namespace {

// Entries arrive here grouped by plugin, so the arrival number restores the order across plugins.
// The numbers are unique, so an unstable sort gives one possible result. It works on entries
// already taken out, so callers run it after releasing the mutex.
template<typename Entry>
std::vector<QueuedEvent> in_arrival_order(std::vector<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](Entry const& a, Entry const& b) { return a.order < b.order; });
    std::vector<QueuedEvent> events;
    events.reserve(entries.size());
    for (auto& entry : entries)
        events.push_back(std::move(entry.event));
    return events;
}

}

void EventQueue::push(QueuedEvent event, std::uint64_t now_ms)
{
    // Measured before the event is moved into its entry, and stored there so that later removals
    // subtract exactly what was added.
    std::size_t const text_bytes = event.data_json.size();
    {
        std::lock_guard lock(m_mutex);
        auto& events = m_plugins[event.plugin];
        // An event larger than the whole allowance is dropped alone; the ones
        // before it stay.
        if (text_bytes > MAX_TEXT_BYTES) {
            note_drops(event.plugin, events, 1, now_ms);
            return;
        }
        std::uint64_t dropped = 0;
        // Drops from the front until the new event fits both limits: with 20000 entries held, one
        // goes and the push brings the count back to 20000. The loop needs the size check above,
        // since an event within the allowance fits once the queue is empty.
        while (!events.entries.empty()
            && (events.entries.size() >= MAX_ENTRIES || events.text_bytes + text_bytes > MAX_TEXT_BYTES)) {
            events.text_bytes -= events.entries.front().text_bytes;
            events.entries.pop_front();
            --m_count;
            ++dropped;
        }
        if (dropped > 0)
            note_drops(event.plugin, events, dropped, now_ms);
        events.text_bytes += text_bytes;
        events.entries.push_back(Entry { m_next_order++, text_bytes, std::move(event) });
        ++m_count;
        m_arrived = true;
    }
    m_wake.notify_all();
}

void EventQueue::note_drops(std::string const& plugin, PluginEvents& events, std::uint64_t count, std::uint64_t now_ms)
{
    events.dropped += count;
    // Inside the interval the drops only add up, so the next warning reports them all. A time
    // earlier than the last warning also stays quiet, because the unsigned subtraction would wrap
    // to a huge interval.
    if (events.last_warning_ms && (now_ms < *events.last_warning_ms || now_ms - *events.last_warning_ms < WARN_INTERVAL_MS))
        return;
    KY_WARN("Plugins: the event queue of {} is full: {} events dropped", plugin, events.dropped);
    events.last_warning_ms = now_ms;
    events.dropped = 0;
}

std::vector<QueuedEvent> EventQueue::take_all()
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        entries.reserve(m_count);
        for (auto& [plugin, events] : m_plugins) {
            for (auto& entry : events.entries)
                entries.push_back(std::move(entry));
            // The plugin's record stays, so its drop count and warning time outlive the take.
            events.entries.clear();
            events.text_bytes = 0;
        }
        m_count = 0;
        m_arrived = false;
    }
    return in_arrival_order(std::move(entries));
}

std::vector<QueuedEvent> EventQueue::take_due(std::uint64_t now_ms)
{
    std::vector<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        // Cleared even when held events remain, so a feed waiting for arrivals sleeps until its
        // timeout or a new push.
        m_arrived = false;
        for (auto& [plugin, events] : m_plugins) {
            // The first entry still held stops its plugin; the ones before it go.
            while (!events.entries.empty()) {
                auto& front = events.entries.front();
                // An event held since 1000 has age 499 at 1499 and stays; at 1500 it goes.
                std::uint64_t const age = now_ms > front.event.queued ? now_ms - front.event.queued : 0;
                if (front.event.hold && age < HOLD_MS)
                    break;
                events.text_bytes -= front.text_bytes;
                entries.push_back(std::move(front));
                events.entries.pop_front();
                --m_count;
            }
        }
    }
    return in_arrival_order(std::move(entries));
}

bool EventQueue::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_count == 0;
}

bool EventQueue::wait_for_arrivals(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, timeout, [&] { return m_arrived; });
}

void EventQueue::drop_plugin(std::string const& plugin)
{
    std::lock_guard lock(m_mutex);
    auto found = m_plugins.find(plugin);
    if (found == m_plugins.end())
        return;
    m_count -= found->second.entries.size();
    // Erasing the record also forgets the warning time, so the plugin's next drop is reported at
    // once.
    m_plugins.erase(found);
}

bool EventQueue::wait_for_events(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, timeout, [&] { return m_count > 0; });
}

std::size_t EventQueue::size_of(std::string const& plugin) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_plugins.find(plugin);
    return found == m_plugins.end() ? 0 : found->second.entries.size();
}

std::size_t EventQueue::text_bytes_of(std::string const& plugin) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_plugins.find(plugin);
    return found == m_plugins.end() ? 0 : found->second.text_bytes;
}

}
