/*
 * Checks the queue that carries plugin events from producers to a consumer. Events leave in
 * arrival order, but limits on count and text are kept per plugin, so a flood costs the flooding
 * plugin its own oldest events. A held event delays itself and what its plugin queued after it,
 * until it is half a second old. Two waits differ: one asks whether events are queued, the other
 * whether some arrived since the last take. Times are passed in as milliseconds, which lets the
 * tests choose them freely.
 */
#include "plugins/decoders/event_queue.h"

#include "logging/logger.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace ky::plugins {
namespace {

// The data is serialized here, so the number 1 becomes the text "1" and a string gains two quote
// characters, which count towards the text limit.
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
    // Five more than the limit of 20'000, so the five oldest of this plugin have to go.
    for (int i = 0; i < 20'005; ++i)
        queue.push(event_for("flood", i), 1000);
    EXPECT_EQ(queue.size_of("flood"), EventQueue::MAX_ENTRIES);
    EXPECT_EQ(queue.size_of("calm"), 1u);
    auto events = queue.take_all();
    ASSERT_EQ(events.size(), EventQueue::MAX_ENTRIES + 1);
    // The oldest event of the whole queue survives, because the event to drop is looked for within
    // the plugin that went over its limit.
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
    // Fills the queue exactly to its limit without a drop, so that every push below drops one
    // event.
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
    // Four of these reach the limit exactly, which is still allowed.
    std::string const mebibyte(1024 * 1024 - 2, 'x'); // with its quotes one MiB of text
    for (int i = 0; i < 4; ++i)
        queue.push(event_for("big", mebibyte), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.text_bytes_of("big"), EventQueue::MAX_TEXT_BYTES);
    // One byte too many drops the oldest text of 1 MiB, leaving three large ones and this one:
    // four events and 3 MiB + 1 byte.
    queue.push(event_for("big", 7), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.text_bytes_of("big"), 3 * 1024 * 1024 + 1u);
    // An event larger than the whole allowance is dropped alone.
    queue.push(event_for("big", std::string(EventQueue::MAX_TEXT_BYTES, 'y')), 0);
    EXPECT_EQ(queue.size_of("big"), 4u);
    EXPECT_EQ(queue.take_all().back().data_json, "7");
}

// The hold rule: a held event younger than half a second stays, with every later
// event of its plugin behind it; other plugins' events go.
TEST(EventQueue, take_due_holds_back_only_the_held_plugins_later_events)
{
    struct Entry {
        std::string tag; // plugin and data
        // The hold is measured from this stamp, not from the time passed to push, which is 0 for
        // every entry here.
        std::uint64_t queued;
        bool hold;
    };
    struct Case {
        char const* name;
        std::vector<Entry> queued;
        std::uint64_t now;
        std::vector<std::string> due;
        std::vector<std::string> stay;
    };
    // At 499 a held event stamped 0 stays and at 500 it goes. A stamp of 1000 seen at 600 lies in
    // the future; a plain unsigned subtraction would wrap to a huge age and release it too early.
    // In the last case "a2" is 500 ms old but must not overtake "a1", which is only 200 ms old.
    Case const cases[] {
        { "a young held event keeps its plugin's later events", { { "a1", 0, true }, { "b2", 0, false }, { "a3", 0, false }, { "b4", 0, false } }, 100,
            { "b2", "b4" }, { "a1", "a3" } },
        { "events queued before a held one go", { { "a1", 0, false }, { "a2", 0, true }, { "a3", 0, false } }, 499, { "a1" }, { "a2", "a3" } },
        { "a held event goes at half a second", { { "a1", 0, true }, { "a2", 0, false } }, 500, { "a1", "a2" }, {} },
        { "a held event stamped after now counts as new", { { "a1", 1000, true } }, 600, {}, { "a1" } },
        { "an old held event waits behind a younger held one before it", { { "a1", 300, true }, { "a2", 0, true } }, 500, {}, { "a1", "a2" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue queue;
        for (auto const& e : c.queued) {
            auto event = event_for(e.tag.substr(0, 1), std::stoi(e.tag.substr(1)));
            event.queued = e.queued;
            event.hold = e.hold;
            queue.push(std::move(event), 0);
        }
        auto tags = [](std::vector<QueuedEvent> const& events) {
            std::vector<std::string> result;
            for (auto const& event : events)
                result.push_back(event.plugin + event.data_json);
            return result;
        };
        EXPECT_EQ(tags(queue.take_due(c.now)), c.due);
        EXPECT_EQ(queue.empty(), c.stay.empty());
        // Taking everything ignores the hold, which shows that the events held back are still
        // there and in order.
        EXPECT_EQ(tags(queue.take_all()), c.stay);
    }
}

TEST(EventQueue, events_held_back_stay_ahead_of_later_ones_and_wake_no_one)
{
    EventQueue queue;
    auto held = event_for("a", 1);
    held.hold = true;
    queue.push(std::move(held), 0);
    queue.push(event_for("a", 2), 0);
    EXPECT_TRUE(queue.take_due(100).empty());
    // Only events that came after the last take end a wait.
    EXPECT_FALSE(queue.wait_for_arrivals(std::chrono::milliseconds(0)));
    queue.push(event_for("b", 3), 100);
    queue.push(event_for("a", 4), 100);
    EXPECT_TRUE(queue.wait_for_arrivals(std::chrono::milliseconds(0)));
    EXPECT_EQ(queue.take_due(100).size(), 1u); // b3
    // At 500 the hold of "a1" has run out, and the two events behind it follow in the same take.
    auto due = queue.take_due(500);
    std::vector<std::string> order;
    for (auto const& event : due)
        order.push_back(event.plugin + event.data_json);
    EXPECT_EQ(order, (std::vector<std::string> { "a1", "a2", "a4" }));
    EXPECT_TRUE(queue.empty());
}

TEST(EventQueue, a_waiter_wakes_when_an_event_is_queued)
{
    EventQueue queue;
    EXPECT_FALSE(queue.wait_for_events(std::chrono::milliseconds(0)));
    // The result is the same whether the push comes before or during the wait. The thread is
    // declared after the queue, so it is joined before the queue is destroyed.
    std::jthread pusher([&] { queue.push(event_for("a", 1), 0); });
    EXPECT_TRUE(queue.wait_for_events(std::chrono::seconds(30)));
}

}
}
