// ky_plugin_memory_bench: the memory plugins cost the meter when their decoders
// fire on every hit of a long raid. The raid plays through the capture pipeline
// as the replay tool plays it, with two installed plugins whose decoders read
// every hit message: "every-hit" into a small object, "every-hit-wide" into one
// of long member names, so that one meets the bounds by count and the other by
// bytes. The plugin host's queue takes each decoded event, and on the capture's
// clock a feed pass every 40 ms numbers the due events, keeps them in each
// plugin's replay buffer and sends them as "plugin-events" into a shell that
// drops what it is sent. Prints, per plugin and for the whole run, the most
// events and bytes of JSON text its queue and its replay buffer held against
// their bounds, and the largest emit; then the meter's resident memory as the
// raid went on.
//
//   ky_plugin_memory_bench --raid FILE.pcap [--feed delivered|behind|stalled|none]
//
//   delivered  (default) the feed runs as in the meter, a pass every 40 ms
//   behind     the feed falls behind, a pass a minute: each batch is as large as
//              the queue lets it grow, and goes out in emits within their caps
//   stalled    the feed never runs: the queue alone must hold its bound
//   none       no plugin: the memory of the same replay without one
//
// Exits 1 when a bound was passed. The time it prints includes the stand-in
// shell reading back every emit; it is no measure of the feed's speed.

#include "config/settings.h"
#include "plugins/decoders/event_queue.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/host/plugin_host.h"
#include "replay.h"
#include "support/fake_shell.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;
namespace plugins = ky::plugins;

constexpr char const* SMALL = "every-hit";
constexpr char const* WIDE = "every-hit-wide";
constexpr std::int64_t FEED_PASS_MS = 40;
constexpr std::int64_t BEHIND_PASS_MS = 60'000;
constexpr std::int64_t SAMPLE_MS = 10'000;

int usage()
{
    std::fprintf(stderr, "usage: ky_plugin_memory_bench --raid FILE.pcap [--feed delivered|behind|stalled|none]\n");
    return 2;
}

// A line of /proc/self/status in KiB: "VmRSS", "VmHWM".
std::uint64_t status_kib(std::string_view name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stoull(line.substr(name.size() + 1));
    }
    return 0;
}

// The feed's clock inside the replay: the capture's time, and waits that return
// at once, since nothing more arrives while the replay stands still.
class CaptureClock final : public plugins::FeedClock {
public:
    void set(std::int64_t now_ms) { m_now = now_ms; }
    std::uint64_t monotonic_ms() override { return static_cast<std::uint64_t>(m_now); }
    std::int64_t unix_ms() override { return m_now; }
    void wait_for_events(plugins::EventQueue&, std::chrono::milliseconds) override { }
    void sleep(std::chrono::milliseconds) override { }

private:
    std::int64_t m_now { 0 };
};

struct Peak {
    std::size_t events { 0 };
    std::size_t bytes { 0 };

    void note(std::size_t now_events, std::size_t now_bytes)
    {
        events = std::max(events, now_events);
        bytes = std::max(bytes, now_bytes);
    }
};

struct PluginFigures {
    Peak queue;
    Peak replay;
    Peak emit; // events and bytes of text of one "plugin-events" emit
    std::uint64_t emits { 0 };
    std::uint64_t sent { 0 }; // events in them
};

struct Figures {
    std::map<std::string, PluginFigures, std::less<>> plugins;
    std::uint64_t passes { 0 };
    std::vector<std::pair<std::int64_t, std::uint64_t>> rss; // (capture ms since the start, KiB)
};

// One decoder on the hit message. The small plugin reads the first fields; the
// wide one reads ten single bytes under names of 40 characters.
void write_plugins(std::filesystem::path const& app_folder)
{
    json small { { "name", "hits" }, { "opcode", "04 38" },
        { "fields", json::array({ { { "name", "target" }, { "type", "varint" } }, { { "name", "kind" }, { "type", "varint" } }, { { "name", "flags" }, { "type", "varint" } }, { { "name", "attacker" }, { "type", "varint" } }, { { "name", "skill" }, { "type", "u32" } } }) } };
    json wide_fields = json::array();
    for (int field = 0; field < 10; ++field)
        wide_fields.push_back({ { "name", fmt::format("a_long_member_name_that_fills_the_text_{}", field) }, { "type", "u8" } });
    json wide { { "name", "hits" }, { "opcode", "04 38" }, { "fields", wide_fields } };
    for (auto const& [id, decoder] : { std::pair(SMALL, small), std::pair(WIDE, wide) })
        ky::test::write_plugin(app_folder / "plugins" / id, id, { { "decoders", json::array({ decoder }) }, { "permissions", { "decoder:hits" } } });
}

std::pair<std::size_t, std::size_t> replay_held(plugins::ReplayBuffers const& buffers, std::string_view plugin)
{
    auto const texts = buffers.replay_of(plugin);
    std::size_t bytes = 0;
    for (auto const& text : texts)
        bytes += text.size();
    return { texts.size(), bytes };
}

std::string mib(std::size_t bytes) { return fmt::format("{:.2f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0)); }

}

int main(int argc, char** argv)
{
    std::optional<std::filesystem::path> raid;
    std::string feed = "delivered";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const name = argv[i];
        if (name == "--raid")
            raid = argv[i + 1];
        else if (name == "--feed")
            feed = argv[i + 1];
        else
            return usage();
    }
    if (!raid || argc % 2 == 0 || (feed != "delivered" && feed != "behind" && feed != "stalled" && feed != "none"))
        return usage();

    ky::test::TempDir app_folder;
    ky::test::ManualExecutor saves;
    auto settings = ky::config::Settings::load(app_folder.path(), saves, std::nullopt);
    write_plugins(app_folder.path());
    plugins::PluginHost host(plugins::HostServices { .settings = settings, .app_data_dir = app_folder.path(), .storage = nullptr, .sync_hotkeys = {}, .start_feed = {}, .turned_off = {} });
    host.load_all();
    if (host.loaded()->size() != 2) {
        std::fprintf(stderr, "the plugins did not load\n");
        return 1;
    }

    ky::shell::FakeShell shell;
    Figures figures;
    for (auto const* id : { SMALL, WIDE })
        figures.plugins[id];
    // Each emit holds one plugin's events, whether it goes to the plugin's own
    // window or to the dock.
    shell.watch_events_instead([&](ky::shell::FakeShell::SentEvent const& event) {
        if (event.event != "plugin-events" || !event.payload.is_array() || event.payload.empty())
            return;
        auto plugin = figures.plugins.find(event.payload[0].value("plugin", ""));
        if (plugin == figures.plugins.end())
            return;
        auto const events = event.payload.size();
        ++plugin->second.emits;
        plugin->second.sent += events;
        plugin->second.emit.note(events, event.text.size());
    });

    CaptureClock clock;
    auto const& queue = host.queue();
    std::optional<std::int64_t> first_ms;
    std::int64_t last_pass = 0;
    std::int64_t last_sample = 0;
    auto note_queues = [&] {
        for (auto& [id, plugin] : figures.plugins)
            plugin.queue.note(queue->size_of(id), queue->text_bytes_of(id));
    };
    auto sample = [&](std::int64_t now_ms) {
        note_queues();
        for (auto& [id, plugin] : figures.plugins) {
            auto [events, bytes] = replay_held(host.replay_buffers(), id);
            plugin.replay.note(events, bytes);
        }
        figures.rss.emplace_back(now_ms - *first_ms, status_kib("VmRSS"));
    };

    ky::replay::ReplayOptions options;
    if (feed != "none") {
        options.plugins_folder = app_folder.path() / "plugins";
        options.plugin_queue = queue;
    }
    options.after_packet = [&](std::int64_t now_ms) {
        if (!first_ms)
            first_ms = last_pass = last_sample = now_ms;
        bool const runs = feed == "delivered" || feed == "behind";
        if (runs && now_ms - last_pass >= (feed == "behind" ? BEHIND_PASS_MS : FEED_PASS_MS)) {
            last_pass = now_ms;
            clock.set(now_ms);
            note_queues();
            auto batch = plugins::gather_due_events(*queue, clock);
            if (!batch.empty())
                plugins::flush_logged(shell, host, std::move(batch), std::nullopt);
            ++figures.passes;
        }
        if (now_ms - last_sample >= SAMPLE_MS) {
            last_sample = now_ms;
            sample(now_ms);
        }
    };

    auto const started = std::chrono::steady_clock::now();
    auto result = ky::replay::run_pcap(*raid, options);
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    if (first_ms)
        sample(result->last_packet_ms);

    auto const figures_of = ky::replay::figures(*result->store);
    std::printf("raid: %s (%llu packets, %llu hits, %.1f capture minutes), replayed in %.1f s, feed %s\n", raid->c_str(),
        static_cast<unsigned long long>(result->packets), static_cast<unsigned long long>(figures_of.hits),
        first_ms ? static_cast<double>(result->last_packet_ms - *first_ms) / 60'000.0 : 0.0, seconds, feed.c_str());
    bool within = true;
    if (feed != "none") {
        auto check = [&](char const* what, Peak const& peak, std::size_t max_events, std::size_t max_bytes) {
            bool const ok = peak.events <= max_events && peak.bytes <= max_bytes;
            within = within && ok;
            std::printf("%-22s %6zu events (bound %zu), %s (bound %s)%s\n", what, peak.events, max_events, mib(peak.bytes).c_str(), mib(max_bytes).c_str(), ok ? "" : "  OVER");
        };
        for (auto const& [id, plugin] : figures.plugins) {
            std::printf("%s:\n", id.c_str());
            check("  queue, most held:", plugin.queue, plugins::EventQueue::MAX_ENTRIES, plugins::EventQueue::MAX_TEXT_BYTES);
            check("  replay, most held:", plugin.replay, plugins::ReplayBuffers::MAX_EVENTS, plugins::ReplayBuffers::MAX_BYTES);
            if (feed == "delivered" || feed == "behind") {
                check("  largest emit:", plugin.emit, plugins::MAX_EMIT_EVENTS, plugins::MAX_EMIT_BYTES);
                std::printf("  %llu emits, %llu events sent\n", static_cast<unsigned long long>(plugin.emits), static_cast<unsigned long long>(plugin.sent));
            }
        }
        if (feed == "delivered" || feed == "behind")
            std::printf("feed: %llu passes\n", static_cast<unsigned long long>(figures.passes));
    }
    // Resident memory at each quarter of the raid: flat once the buffers are full.
    std::printf("resident memory:");
    if (!figures.rss.empty()) {
        for (int quarter = 1; quarter <= 4; ++quarter) {
            auto const& at = figures.rss[(figures.rss.size() - 1) * static_cast<std::size_t>(quarter) / 4];
            std::printf(" %.0f min %.1f MiB%s", static_cast<double>(at.first) / 60'000.0, static_cast<double>(at.second) / 1024.0, quarter < 4 ? "," : "");
        }
    }
    std::printf("\npeak resident memory: %.1f MiB\n", static_cast<double>(status_kib("VmHWM")) / 1024.0);
    return within ? 0 : 1;
}
