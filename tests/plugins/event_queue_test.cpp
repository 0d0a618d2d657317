#include "plugins/event_queue.h"

#include "logging/logger.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace ky::plugins {
namespace {

QueuedEvent event_for(std::string plugin, nlohmann::json data)
{
    QueuedEvent event;
    event.plugin = std::move(plugin);
    event.event = "decoded:x";
    event.data_json = data.dump();
    return event;
}

TEST(EventQueue, events_come_out_in_arrival_order_across_plugins)
{
    EventQueue queue;
    queue.push(event_for("b", 1), 0);
    queue.push(event_for("a", 2), 0);
    queue.push(event_for("b", 3), 0);
    std::vector<std::string> order;
    for (auto const& event : queue.take_all())
        order.push_back(event.plugin + event.data_json);
    EXPECT_EQ(order, (std::vector<std::string> { "b1", "a2", "b3" }));
    EXPECT_TRUE(queue.take_all().empty());
}

TEST(EventQueue, a_flooding_plugin_loses_its_oldest_events_and_no_one_elses)
{
    test::LogCapture log;
    EventQueue queue;
    queue.push(event_for("calm", 0), 0);
    for (int i = 0; i < 20'005; ++i)
        queue.push(event_for("flood", i), 1000);
    EXPECT_EQ(queue.size_of("flood"), EventQueue::MAX_ENTRIES);
    EXPECT_EQ(queue.size_of("calm"), 1u);
    auto events = queue.take_all();
    ASSERT_EQ(events.size(), EventQueue::MAX_ENTRIES + 1);
    EXPECT_EQ(events[0].plugin, "calm");
    EXPECT_EQ(events[1].data_json, "5"); // events 0 to 4 went
    EXPECT_EQ(events.back().data_json, "20004");
    // One warning for the first drop; the four after it wait for the next minute.
    EXPECT_EQ(log.messages(logging::Level::Warn), (std::vector<std::string> { "Plugins: the event queue of flood is full: 1 events dropped" }));
}

TEST(EventQueue, drop_warnings_come_once_a_minute_with_the_count)
{
    test::LogCapture log;
    EventQueue queue;
    for (int i = 0; i < 20'000; ++i)
        queue.push(event_for("flood", i), 0);
    struct Step {
        std::uint64_t now_ms;
        int pushes;
    };
    // Drops at 0 s (warned), 10 s and 59.999 s (held back), 60 s (warned with 3).
    for (auto step : { Step { 0, 1 }, Step { 10'000, 1 }, Step { 59'999, 1 }, Step { 60'000, 1 }, Step { 61'000, 2 } }) {
        for (int i = 0; i < step.pushes; ++i)
            queue.push(event_for("flood", -1), step.now_ms);
    }
    EXPECT_EQ(log.messages(logging::Level::Warn),
        (std::vector<std::string> {
            "Plugins: the event queue of flood is full: 1 events dropped",
            "Plugins: the event queue of flood is full: 3 events dropped",
        }));
}

TEST(EventQueue, the_text_of_a_plugins_events_stays_within_four_mebibytes)
{
    EventQueue queue;
    std::string const mebibyte(1024 * 1024 - 2, 'x'); // with its quotes one MiB of text
    for (int i = 0; i < 4; ++i)
        queue.push(event_for("big", mebibyte), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.text_bytes_of("big"), EventQueue::MAX_TEXT_BYTES);
    queue.push(event_for("big", 7), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.text_bytes_of("big"), 3 * 1024 * 1024 + 1u);
    // An event larger than the whole allowance is dropped alone.
    queue.push(event_for("big", std::string(EventQueue::MAX_TEXT_BYTES, 'y')), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.take_all().back().data_json, "7");
}

TEST(EventQueue, a_waiter_wakes_when_an_event_is_queued)
{
    EventQueue queue;
    EXPECT_FALSE(queue.wait_for_events(std::chrono::milliseconds(0)));
    std::jthread pusher([&] { queue.push(event_for("a", 1), 0); });
    EXPECT_TRUE(queue.wait_for_events(std::chrono::seconds(30)));
}

}
}
