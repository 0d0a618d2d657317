#include "plugins/delivery/plugin_delivery.h"

#include "base/clock.h"
#include "plugins/delivery/feed_payloads.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/dock_members.h"
#include "plugins/places/plugin_labels.h"
#include "shell/shell.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

namespace ky::plugins {

namespace {

constexpr std::chrono::milliseconds IDLE_WAIT { 1000 };
constexpr std::chrono::milliseconds HELD_WAIT { 50 };
constexpr std::chrono::milliseconds GATHER { 40 };

// Compact text of a value the core built; a text that is not UTF-8 has its bad
// bytes replaced, as the pages would read it anyway.
std::string compact_text(nlohmann::json const& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string label_of(PluginHost const& host, std::string_view id)
{
    if (is_docked(host.settings(), id))
        return std::string(DOCK_LABEL);
    return fmt::format("{}{}", PLUGIN_WINDOW_PREFIX, id);
}

nlohmann::json plugin_event(std::string const& id, std::string const& event, nlohmann::json data)
{
    return nlohmann::json { { "data", std::move(data) }, { "event", event }, { "plugin", id } };
}

// The character without the bag and storage, for the plugins not allowed them.
nlohmann::json without_inventory(nlohmann::json character)
{
    if (character.is_object())
        character.erase("inventory");
    return character;
}

class RealFeedClock final : public FeedClock {
public:
    std::uint64_t monotonic_ms() override { return ky::monotonic_ms(); }
    std::int64_t unix_ms() override { return static_cast<std::int64_t>(unix_time_ms()); }
    void wait_for_events(EventQueue& queue, std::chrono::milliseconds timeout) override { (void)queue.wait_for_arrivals(timeout); }
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// What one batch needs to know of a plugin, looked up once per batch.
struct BatchPlugin {
    bool turned_off { false };
    bool character { false };
    bool inventory { false };
    std::vector<std::string> texts; // its numbered events of this batch, in order
};

// The text of one numbered event, its members in byte order. `data_text` is
// spliced in as it stands once it reads as one JSON value (which also proves it
// UTF-8), else null goes in its place.
std::string logged_event_text(QueuedEvent const& entry, std::uint64_t seq, std::string_view character_text)
{
    std::string_view const data = nlohmann::json::accept(entry.data_json) ? std::string_view(entry.data_json) : std::string_view("null");
    std::string text;
    text.reserve(data.size() + character_text.size() + entry.event.size() + entry.plugin.size() + 96);
    fmt::format_to(std::back_inserter(text), R"({{"at":{},"character":{},"data":{},"event":{},"plugin":{},"seq":{}}})", entry.at, character_text, data,
        compact_text(entry.event), compact_text(entry.plugin), seq);
    return text;
}

// Sends a plugin's numbered events in order, as few "plugin-events" arrays as
// the caps allow. One event larger than the text cap goes alone.
void emit_batches(shell::Shell& shell, std::string const& label, std::vector<std::string> const& texts)
{
    std::string payload;
    std::size_t count = 0;
    auto send = [&] {
        payload += ']';
        shell.emit_to_text(label, "plugin-events", std::move(payload));
        payload.clear();
        count = 0;
    };
    for (auto const& text : texts) {
        // The array's text: brackets, one comma between events.
        bool const full = count == MAX_EMIT_EVENTS || payload.size() + 1 + text.size() + 1 > MAX_EMIT_BYTES;
        if (count > 0 && full)
            send();
        payload += count == 0 ? '[' : ',';
        payload += text;
        ++count;
    }
    if (count > 0)
        send();
}

}

std::vector<std::string> enabled_plugin_ids(PluginHost const& host)
{
    auto enabled = host.enabled_plugins();
    std::vector<std::string> ids;
    ids.reserve(enabled.plugins.size());
    for (auto const* plugin : enabled.plugins)
        ids.push_back(plugin->manifest.id);
    return ids;
}

void emit_to_plugin(shell::Shell& shell, PluginHost const& host, std::string const& id, nlohmann::json const& payload)
{
    shell.emit_to(label_of(host, id), "plugin-event", payload);
}

void emit_permitted(shell::Shell& shell, PluginHost const& host, std::string_view permission, std::string const& event, nlohmann::json const& data)
{
    for (auto const& id : host.ids_with_permission(permission))
        emit_to_plugin(shell, host, id, plugin_event(id, event, data));
}

void send_event(shell::Shell& shell, PluginHost const& host, std::string const& event, nlohmann::json const& data)
{
    for (auto const& id : enabled_plugin_ids(host))
        emit_to_plugin(shell, host, id, plugin_event(id, event, data));
}

void send_character(shell::Shell& shell, PluginHost const& host, nlohmann::json const& character)
{
    struct Recipient {
        std::string id;
        bool inventory;
    };
    std::vector<Recipient> recipients;
    {
        auto enabled = host.enabled_plugins();
        for (auto const* plugin : enabled.plugins) {
            if (plugin->manifest.has_permission("events:character"))
                recipients.push_back({ plugin->manifest.id, hears_inventory(*plugin) });
        }
    }
    if (recipients.empty())
        return;
    nlohmann::json const stripped = without_inventory(character);
    for (auto const& recipient : recipients)
        emit_to_plugin(shell, host, recipient.id, plugin_event(recipient.id, "character", recipient.inventory ? character : stripped));
}

nlohmann::json party_without_names(nlohmann::json const& party)
{
    nlohmann::json copy = party;
    if (!copy.is_array())
        return copy;
    for (auto& member : copy) {
        if (member.is_object())
            member["name"] = nullptr;
    }
    return copy;
}

void send_party(shell::Shell& shell, PluginHost const& host, nlohmann::json const& party)
{
    struct Recipient {
        std::string id;
        bool names;
    };
    std::vector<Recipient> recipients;
    {
        auto enabled = host.enabled_plugins();
        for (auto const* plugin : enabled.plugins) {
            if (plugin->manifest.has_permission("events:party"))
                recipients.push_back({ plugin->manifest.id, hears_party_names(*plugin) });
        }
    }
    if (recipients.empty())
        return;
    nlohmann::json const nameless = party_without_names(party);
    for (auto const& recipient : recipients)
        emit_to_plugin(shell, host, recipient.id, plugin_event(recipient.id, "party", recipient.names ? party : nameless));
}

void broadcast(shell::Shell& shell, std::string const& event, nlohmann::json const& data)
{
    nlohmann::json const payload { { "data", data }, { "event", event } };
    for (auto const& label : shell.window_labels()) {
        // Widgets run plugin pages too, but hear only their own plugin's words.
        if (is_plugin_window_label(label) && !parse_widget_label(label))
            shell.emit_to(label, "plugin-event", payload);
    }
}

void log_event(PluginHost const& host, std::string_view permission, std::string const& event, std::int64_t at, nlohmann::json const& data, std::uint64_t now_ms)
{
    auto const ids = host.ids_with_permission(permission);
    if (ids.empty())
        return;
    std::string const text = compact_text(data);
    auto& queue = *host.queue();
    for (auto const& id : ids) {
        queue.push(
            QueuedEvent {
                .plugin = id,
                .event = event,
                .queued = now_ms,
                .data_json = text,
                .at = at,
                .hold = false,
            },
            now_ms);
    }
}

FeedClock& real_feed_clock()
{
    static RealFeedClock clock;
    return clock;
}

std::vector<QueuedEvent> gather_due_events(EventQueue& queue, FeedClock& clock)
{
    auto due = queue.take_due(clock.monotonic_ms());
    if (due.empty()) {
        // Entries still in the queue are all held back: look again soon.
        clock.wait_for_events(queue, queue.empty() ? IDLE_WAIT : HELD_WAIT);
        due = queue.take_due(clock.monotonic_ms());
    }
    if (due.empty())
        return due;
    // A burst arrives over a few milliseconds; one batch carries it to the page.
    clock.sleep(GATHER);
    auto more = queue.take_due(clock.monotonic_ms());
    due.insert(due.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return due;
}

void flush_logged(shell::Shell& shell, PluginHost& host, std::vector<QueuedEvent> batch, std::optional<nlohmann::json> const& character)
{
    if (batch.empty())
        return;
    std::string const character_text = character ? compact_text(*character) : std::string("null");
    std::string const stripped_text = character ? compact_text(without_inventory(*character)) : std::string("null");

    auto const loaded = host.loaded();
    std::map<std::string, BatchPlugin, std::less<>> plugins;
    std::vector<std::string> order; // plugins by their first event in the batch
    auto& replay = host.replay_buffers();
    for (auto const& entry : batch) {
        auto [found, fresh] = plugins.try_emplace(entry.plugin);
        auto& plugin = found->second;
        if (fresh) {
            order.push_back(entry.plugin);
            plugin.turned_off = host.turned_off(entry.plugin);
            // A plugin gone from the list since the event was queued hears neither.
            auto it = std::ranges::find_if(*loaded, [&](LoadedPlugin const& p) { return p.manifest.id == entry.plugin; });
            if (it != loaded->end()) {
                plugin.character = it->manifest.has_permission("events:character");
                plugin.inventory = hears_inventory(*it);
            }
        }
        if (plugin.turned_off)
            continue;
        std::string_view const with = !plugin.character ? std::string_view("null") : plugin.inventory ? std::string_view(character_text)
                                                                                                      : std::string_view(stripped_text);
        auto text = logged_event_text(entry, replay.next_seq(), with);
        replay.keep(entry.plugin, text);
        plugin.texts.push_back(std::move(text));
    }
    batch.clear();

    for (auto const& id : order) {
        auto& plugin = plugins.find(id)->second;
        if (plugin.texts.empty())
            continue;
        // Turned off while this batch was numbered: what was just kept for it goes
        // too, and it hears nothing.
        if (host.turned_off(id)) {
            replay.drop(id);
            continue;
        }
        emit_batches(shell, label_of(host, id), plugin.texts);
    }
}

}
