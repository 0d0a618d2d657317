// The plugin event road under its threads: producers log events and a decoder
// queues held ones while the feed gathers and flushes them, a page reads its
// replay and the user turns a plugin off and on. Built a second time with
// ThreadSanitizer (label "tsan"), so that a race on the queue, the numbering or
// the replay buffers is reported; the debug builds' lock-order check fails the
// run on an inversion.

#include "base/clock.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "plugins/delivery/plugin_delivery.h"
#include "plugins/host/plugin_host.h"
#include "support/fake_shell.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace ky::plugins {
namespace {

using nlohmann::json;

constexpr int PRODUCERS = 2;
constexpr int EVENTS = 400; // per producer
constexpr int HELD = 50; // decoded events held back for the plugin that hears the character

TEST(PluginDeliveryThreads, the_feed_numbers_every_event_once_while_producers_and_switches_run)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    test::write_plugin(folder / "plugins" / "alpha", "alpha", { { "permissions", { "events:kda" } } });
    test::write_plugin(folder / "plugins" / "beta", "beta", { { "permissions", { "events:kda", "events:character" } } });
    test::write_plugin(folder / "plugins" / "gamma", "gamma", { { "permissions", { "events:kda" } } });
    PluginHost host(HostServices { .settings = settings, .app_data_dir = folder.path() });
    host.load_all();
    shell::FakeShell shell;
    auto& queue = *host.queue();

    std::atomic<int> producing { PRODUCERS + 1 };
    std::vector<std::jthread> threads;
    for (int producer = 0; producer < PRODUCERS; ++producer) {
        threads.emplace_back([&, producer] {
            for (int i = 0; i < EVENTS; ++i)
                log_event(host, "events:kda", "kda", static_cast<std::int64_t>(unix_time_ms()), json { { "i", i }, { "producer", producer } }, monotonic_ms());
            --producing;
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < HELD; ++i) {
            auto const now = monotonic_ms();
            queue.push(QueuedEvent { .plugin = "beta", .event = "decoded:tick", .queued = now, .data_json = std::to_string(i), .at = 0, .hold = true }, now);
        }
        --producing;
    });
    std::atomic<bool> switching { true };
    threads.emplace_back([&] {
        // Each switch is written to the settings: a bounded number of them.
        bool off = false;
        for (int i = 0; i < 1000 && producing > 0; ++i) {
            off = !off;
            host.set_disabled("gamma", off);
        }
    });
    threads.emplace_back([&] {
        while (switching)
            (void)host.replay_buffers().replay_of("alpha"); // the hello's read; its answer does not matter here
    });

    // The feed: it goes on until everything that alpha and beta were sent has come.
    std::map<std::string, int> taken;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((producing > 0 || taken["alpha"] < PRODUCERS * EVENTS || taken["beta"] < PRODUCERS * EVENTS + HELD) && std::chrono::steady_clock::now() < deadline) {
        auto batch = gather_due_events(queue, real_feed_clock());
        for (auto const& event : batch)
            ++taken[event.plugin];
        flush_logged(shell, host, std::move(batch), json { { "name", "Aria" } });
    }
    switching = false;
    threads.clear();
    host.set_disabled("gamma", true);
    flush_logged(shell, host, queue.take_all(), std::nullopt);

    // Each plugin's numbers rise across its batches, and each producer's events
    // reach it in the order they were logged.
    std::map<std::string, std::uint64_t> last_seq;
    std::map<std::string, std::vector<int>> next_of_producer;
    std::map<std::string, int> received;
    for (auto const& batch : shell.events()) {
        for (auto const& event : batch.payload) {
            auto const plugin = event.at("plugin").get<std::string>();
            auto const seq = event.at("seq").get<std::uint64_t>();
            EXPECT_GT(seq, last_seq[plugin]) << plugin;
            last_seq[plugin] = seq;
            ++received[plugin];
            // Gamma misses what came while it was off.
            if (event.at("event") != "kda" || plugin == "gamma")
                continue;
            auto& next = next_of_producer[plugin];
            next.resize(PRODUCERS, 0);
            auto const producer = event.at("data").at("producer").get<int>();
            EXPECT_EQ(event.at("data").at("i").get<int>(), next[producer]++) << plugin;
        }
    }
    EXPECT_EQ(received["alpha"], PRODUCERS * EVENTS);
    EXPECT_EQ(received["beta"], PRODUCERS * EVENTS + HELD);
    EXPECT_TRUE(host.replay_buffers().replay_of("gamma").empty());
    EXPECT_EQ(host.replay_buffers().replay_of("beta").size(), static_cast<std::size_t>(PRODUCERS * EVENTS + HELD));
    capture::set_message_hook(nullptr);
}

}
}
