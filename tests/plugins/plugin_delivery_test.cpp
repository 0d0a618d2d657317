/*
 * Drives plugin events from the host's queue to the windows and checks what arrives there. Logged
 * events take three steps: log_event queues an entry for each plugin that holds the topic,
 * gather_due_events or take_due removes the due ones, and flush_logged numbers them, emits them as
 * batches and keeps their text for replay. Direct sends such as emit_permitted and broadcast skip
 * the queue. The fixture's load() has to run before anything uses the host, while a fake shell
 * collects the emits. Because taking and flushing are separate calls, a test can switch a plugin
 * off between them.
 */
#include "plugins/delivery/plugin_delivery.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "plugins/host/plugin_host.h"
#include "support/fake_shell.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace ky::plugins {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A fixed wall-clock time in milliseconds. It also stands digit for digit in the expected texts of
// the two-holders test, so the two have to change together.
constexpr std::int64_t AT = 1'765'000'000'000;

// The id serves three times: as the folder name, as the plugin's id in what write_plugin gets, and
// as the tail of the window label "plugin-<id>" that the tests expect.
struct TestPlugin {
    std::string id;
    std::vector<std::string> permissions;
    // Loaded from a developer folder, so not reviewed.
    bool developer { false };
};

// A host over a fresh application-data folder with the plugins a test names,
// and a shell that records what each window is sent.
class PluginDeliveryTest : public ::testing::Test {
protected:
    PluginDeliveryTest()
    {
        // Made up front, so that the installed-plugins folder exists even when a test loads
        // nothing but developer plugins.
        fs::create_directories(m_folder / "plugins");
        // Loaded once per test, while load() may run several times, so values set for one host are
        // still there for the next.
        m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
    }

    // The hook is set through a free function and can outlive the fixture; clearing it keeps one
    // test's hook out of the next.
    ~PluginDeliveryTest() override { capture::set_message_hook(nullptr); }

    // Loads `plugins`; each has a window of its own unless named in `docked`.
    PluginHost& load(std::vector<TestPlugin> const& plugins, std::vector<std::string> const& docked = {})
    {
        std::vector<std::string> own_window;
        std::vector<std::string> developer_folders;
        for (auto const& plugin : plugins) {
            auto folder = plugin.developer ? m_folder / "dev" / plugin.id : m_folder / "plugins" / plugin.id;
            test::write_plugin(folder, plugin.id, { { "permissions", plugin.permissions } });
            if (plugin.developer)
                developer_folders.push_back(folder.string());
            if (std::ranges::find(docked, plugin.id) == docked.end())
                own_window.push_back(plugin.id);
        }
        // The settings want JSON text, hence the dump(). They are written before the host is built
        // and loads its plugins, so that it starts with the window layout and folders of this
        // call.
        m_settings->set("dpsMeter.pluginsOwnWindow", json(own_window).dump());
        if (!developer_folders.empty()) {
            m_settings->set("dpsMeter.pluginDevMode", "true");
            m_settings->set("dpsMeter.devPlugins", json(developer_folders).dump());
        }
        // The new host is built before the assignment destroys the old one. A reference returned
        // by an earlier load() dangles from here on, and the numbering of events starts over.
        m_host = std::make_unique<PluginHost>(HostServices { .settings = m_settings, .app_data_dir = m_folder.path() });
        m_host->load_all();
        return *m_host;
    }

    // What the shell sent as `event`, in order.
    std::vector<shell::FakeShell::SentEvent> sent(std::string_view event)
    {
        // Matches are moved out of the list that events() returns. Tests ask for the same event
        // more than once, so this relies on each call giving a fresh list.
        std::vector<shell::FakeShell::SentEvent> result;
        for (auto& sent : m_shell.events()) {
            if (sent.event == event)
                result.push_back(std::move(sent));
        }
        return result;
    }

    // The numbered events each window got, as "label:seq".
    std::vector<std::string> numbered_by_window()
    {
        // Flattens the batches in the order sent, so one list shows both who got an event and
        // which number it carried; an entry reads "plugin-alpha:2". Where one emit ended and the
        // next began is lost here.
        std::vector<std::string> result;
        for (auto const& batch : sent("plugin-events")) {
            for (auto const& event : batch.payload)
                result.push_back(fmt::format("{}:{}", batch.target, event.at("seq").get<std::uint64_t>()));
        }
        return result;
    }

    // Members are destroyed in reverse order: the host goes before the settings it was given, the
    // settings before the executor they were loaded with, and the folder last.
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings;
    std::unique_ptr<PluginHost> m_host;
    shell::FakeShell m_shell;
};

// Builds a queue entry by hand, past log_event and its topic check, so a plugin without
// permissions can be given one. The data is raw text and may be broken JSON on purpose.
QueuedEvent entry(std::string plugin, std::string data_json, std::uint64_t queued = 0, bool hold = false)
{
    return QueuedEvent { .plugin = std::move(plugin), .event = "decoded:tick", .queued = queued, .data_json = std::move(data_json), .at = AT, .hold = hold };
}

// A feed clock driven by the test: waiting and sleeping move its time on, and
// the events a test scripts are queued when their time comes, so a wait ends
// early at the first of them.
class ScriptedClock final : public FeedClock {
public:
    explicit ScriptedClock(EventQueue& queue)
        : m_queue(queue)
    {
    }

    // Queues `event` (stamped with its arrival) once the clock reaches `at_ms`.
    void arrive(std::uint64_t at_ms, QueuedEvent event)
    {
        // Overwrites whatever the entry carried, so the age of a held event counts from its
        // scripted arrival.
        event.queued = at_ms;
        m_arrivals.push_back({ at_ms, std::move(event) });
        // A stable sort keeps events scripted for the same millisecond in the order the test gave
        // them.
        std::ranges::stable_sort(m_arrivals, {}, &Arrival::at);
        // An event already due is queued at once. Otherwise one scripted for time 0 would stay out
        // of the queue until the first wait, and "waiting events go without a wait" would record a
        // wait.
        advance_to(m_now);
    }

    void advance_to(std::uint64_t ms)
    {
        // Time never runs backwards; a smaller value leaves the clock where it is but still queues
        // what is due.
        m_now = std::max(m_now, ms);
        while (!m_arrivals.empty() && m_arrivals.front().at <= m_now) {
            // The push gets the time the clock has reached, not the arrival's own: a sleep from
            // 300 to 340 pushes the event stamped 320 with 340.
            m_queue.push(std::move(m_arrivals.front().event), m_now);
            m_arrivals.erase(m_arrivals.begin());
        }
    }

    std::uint64_t monotonic_ms() override { return m_now; }
    std::int64_t unix_ms() override { return AT + static_cast<std::int64_t>(m_now); }
    // The queue passed in is ignored, as arrivals go to the one given at construction. A test
    // therefore has to hand the same queue to the clock and to gather_due_events.
    void wait_for_events(EventQueue&, std::chrono::milliseconds timeout) override
    {
        // Records the time-out asked for, not the time spent: an idle wait that an event ends at
        // 300 still reads "wait 1000".
        m_calls.push_back(fmt::format("wait {}", timeout.count()));
        auto until = m_now + static_cast<std::uint64_t>(timeout.count());
        // Due arrivals have already been taken off the list, so the front one lies in the future
        // and the wait cannot end before it began.
        if (!m_arrivals.empty())
            until = std::min(until, m_arrivals.front().at);
        advance_to(until);
    }
    void sleep(std::chrono::milliseconds duration) override
    {
        m_calls.push_back(fmt::format("sleep {}", duration.count()));
        // Unlike a wait, a sleep runs its full length whatever arrives meanwhile. From 300 it ends
        // at 340, which brings in the events of 320 and 340 and leaves the one of 341.
        advance_to(m_now + static_cast<std::uint64_t>(duration.count()));
    }

    std::vector<std::string> const& calls() const { return m_calls; }

private:
    struct Arrival {
        std::uint64_t at;
        QueuedEvent event;
    };
    // Held by reference, so the queue has to outlive the clock; the tests declare it first.
    EventQueue& m_queue;
    std::uint64_t m_now { 0 };
    std::vector<Arrival> m_arrivals;
    std::vector<std::string> m_calls;
};

// Joins plugin and data into short marks: "b2" is plugin b with the data 2.
std::vector<std::string> plugin_and_data(std::vector<QueuedEvent> const& events)
{
    std::vector<std::string> result;
    for (auto const& event : events)
        result.push_back(event.plugin + event.data_json);
    return result;
}

// How the feed waits and gathers: a second when nothing waits, 50 ms while only
// held events do, and 40 ms more once something is due so that a burst goes out
// as one batch.
TEST(GatherDueEvents, waits_and_gathers_a_burst_into_one_batch)
{
    struct Arrival {
        std::uint64_t at;
        std::string plugin;
        std::string data;
        bool hold { false };
    };
    struct Case {
        char const* name;
        std::uint64_t start;
        std::vector<Arrival> arrivals;
        std::vector<std::string> batch;
        std::vector<std::string> calls;
        std::uint64_t ends_at;
    };
    // The held cases bracket the hold. An event queued at 0 is not yet due at 50, while one looked
    // at from 480 is due after the wait ends at 530, and the sleep then brings the clock to 570.
    // In the last case "a2" is not held itself but stays behind "a1", which keeps the order within
    // one plugin.
    Case const cases[] {
        { "nothing waits: one idle wait of a second", 0, {}, {}, { "wait 1000" }, 1000 },
        { "an event in the idle wait ends it; what comes within 40 ms joins it", 0,
            { { 300, "a", "1" }, { 320, "b", "2" }, { 340, "a", "3" }, { 341, "a", "4" } }, { "a1", "b2", "a3" }, { "wait 1000", "sleep 40" }, 340 },
        { "waiting events go without a wait", 0, { { 0, "a", "1" }, { 39, "b", "2" }, { 41, "a", "3" } }, { "a1", "b2" }, { "sleep 40" }, 40 },
        { "only a held event waits: a short wait, nothing due", 0, { { 0, "a", "1", true } }, {}, { "wait 50" }, 50 },
        { "a held event due within the short wait goes after it", 480, { { 0, "a", "1", true } }, { "a1" }, { "wait 50", "sleep 40" }, 570 },
        { "a held event delays its own plugin, not another", 0, { { 0, "a", "1", true }, { 0, "a", "2" }, { 0, "b", "3" } }, { "b3" }, { "sleep 40" }, 40 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EventQueue queue;
        ScriptedClock clock(queue);
        // Arrivals are scripted while the clock stands at 0 and only then is it moved to the
        // start, so an event of time 0 is already 480 ms old when a case starts at 480.
        for (auto const& arrival : c.arrivals)
            clock.arrive(arrival.at, entry(arrival.plugin, arrival.data, 0, arrival.hold));
        clock.advance_to(c.start);
        EXPECT_EQ(plugin_and_data(gather_due_events(queue, clock)), c.batch);
        EXPECT_EQ(clock.calls(), c.calls);
        EXPECT_EQ(clock.monotonic_ms(), c.ends_at);
    }
}

TEST_F(PluginDeliveryTest, two_holders_of_a_logged_topic_get_consecutive_numbers_and_a_kept_text_each)
{
    auto& host = load({ { "alpha", { "events:kda" } }, { "beta", { "events:kda", "events:character" } }, { "gamma", { "events:loot" } } });
    // Gamma does not hold this topic, so one call leaves two entries in the queue rather than
    // three.
    log_event(host, "events:kda", "kda", AT, json { { "kind", "kill" } }, 0);
    ScriptedClock clock(*host.queue());
    auto batch = gather_due_events(*host.queue(), clock);
    ASSERT_EQ(batch.size(), 2u);
    // The character has a bag, but beta lacks "events:inventory" and gets the name alone; alpha,
    // without "events:character", gets null.
    flush_logged(m_shell, host, std::move(batch), json { { "inventory", json::array({ 7 }) }, { "name", "Aria" } });

    // Compared byte for byte, with the keys in alphabetical order. The numbers run across plugins,
    // not within each: alpha's event takes 1 and beta's the same event 2.
    std::string const alpha = R"({"at":1765000000000,"character":null,"data":{"kind":"kill"},"event":"kda","plugin":"alpha","seq":1})";
    std::string const beta = R"({"at":1765000000000,"character":{"name":"Aria"},"data":{"kind":"kill"},"event":"kda","plugin":"beta","seq":2})";
    auto batches = sent("plugin-events");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].target, "plugin-alpha");
    EXPECT_EQ(batches[0].text, "[" + alpha + "]");
    EXPECT_EQ(batches[1].target, "plugin-beta");
    EXPECT_EQ(batches[1].text, "[" + beta + "]");
    // The replay keeps the text of the single event, without the brackets of the batch it went out
    // in.
    EXPECT_EQ(host.replay_buffers().replay_of("alpha"), std::vector<std::string> { alpha });
    EXPECT_EQ(host.replay_buffers().replay_of("beta"), std::vector<std::string> { beta });
    EXPECT_TRUE(host.replay_buffers().replay_of("gamma").empty());
}

// The character rides with every numbered event: null without the permission or
// while no character is known, the bag and storage only with their own.
TEST_F(PluginDeliveryTest, a_numbered_event_carries_the_character_by_the_plugins_permissions)
{
    auto& host = load({
        { "blind", {} },
        { "sees", { "events:character" } },
        { "sees-bags", { "events:character", "events:inventory" } },
    });
    json const character { { "inventory", json::array({ 7 }) }, { "name", "Aria" } };
    struct Case {
        char const* name;
        std::optional<json> character;
        std::map<std::string, json> expected;
    };
    Case const cases[] {
        { "a character is known", character,
            { { "plugin-blind", nullptr }, { "plugin-sees", { { "name", "Aria" } } }, { "plugin-sees-bags", character } } },
        { "no character is known", std::nullopt, { { "plugin-blind", nullptr }, { "plugin-sees", nullptr }, { "plugin-sees-bags", nullptr } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        // Entries go straight into the flush, so "blind" gets its event although it holds nothing;
        // its lack of permission shows in the null character, not in a missing event.
        flush_logged(shell, host, { entry("blind", "1"), entry("sees", "2"), entry("sees-bags", "3") }, c.character);
        std::map<std::string, json> got;
        for (auto const& batch : shell.events())
            got[batch.target] = batch.payload.at(0).at("character");
        EXPECT_EQ(got, c.expected);
    }
}

// The queued data is already JSON text: it goes out as it stands, and what is
// not one JSON value goes as null rather than breaking the page's batch.
TEST_F(PluginDeliveryTest, queued_data_text_is_passed_on_as_it_stands_or_as_null)
{
    auto& host = load({ { "alpha", {} } });
    struct Case {
        char const* name;
        std::string data;
        std::string sent;
    };
    // The first case has "b" before "a" to show that the text is not parsed and written anew,
    // which would sort the members. The byte 0xff cannot occur in UTF-8, so that string is refused
    // although its quotes match.
    Case const cases[] {
        { "an object keeps its own member order", R"({"b":1,"a":[true,"é"]})", R"({"b":1,"a":[true,"é"]})" },
        { "empty text", "", "null" },
        { "two values", "1 2", "null" },
        { "a cut object", R"({"a":)", "null" },
        { "a text that is not UTF-8", "\"\xff\"", "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        flush_logged(shell, host, { entry("alpha", c.data) }, std::nullopt);
        auto events = shell.events();
        ASSERT_EQ(events.size(), 1u);
        auto const& text = events[0].text;
        // The 7 is the length of "data": with its quotes and colon. Cutting up to ,"event": works
        // because the keys are sorted, which puts the event name right after the data.
        auto const start = text.find(R"("data":)") + 7;
        EXPECT_EQ(text.substr(start, text.find(R"(,"event":)") - start), c.sent);
        EXPECT_FALSE(events[0].payload.is_null());
    }
}

// A flood reaches the page in emits of at most 2,000 events and 4 MiB of text,
// in order; one event larger than that goes alone.
TEST_F(PluginDeliveryTest, a_large_batch_is_split_into_bounded_emits_in_order)
{
    auto& host = load({ { "alpha", {} } });
    std::size_t const mebibyte = 1024 * 1024;
    struct Case {
        char const* name;
        std::vector<std::size_t> data_sizes;
        std::vector<std::size_t> emit_counts;
    };
    // Five events of a mebibyte split as 3 and 2: four would fill 4 MiB with data alone, and the
    // envelope around each event takes them over it. The oversized event also parts its two small
    // neighbours, since joining them would break the order.
    Case const cases[] {
        { "2,001 small events", std::vector<std::size_t>(2001, 1), { 2000, 1 } },
        { "five events of a mebibyte", std::vector<std::size_t>(5, mebibyte), { 3, 2 } },
        { "one event over the cap between two small ones", { 1, 4 * mebibyte + 10, 1 }, { 1, 1, 1 } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        std::vector<QueuedEvent> batch;
        // A string of n - 2 letters and its two quotes make n bytes of JSON. Size 1 needs a case
        // of its own, as 1 - 2 would wrap around in an unsigned type.
        for (auto size : c.data_sizes)
            batch.push_back(entry("alpha", size == 1 ? "0" : json(std::string(size - 2, 'x')).dump()));
        flush_logged(shell, host, std::move(batch), std::nullopt);
        std::vector<std::size_t> counts;
        std::vector<std::uint64_t> seqs;
        for (auto const& emit : shell.events()) {
            EXPECT_EQ(emit.target, "plugin-alpha");
            counts.push_back(emit.payload.size());
            // An emit with a single event is exempt, because an event over the cap still has to go
            // out.
            if (emit.payload.size() > 1)
                EXPECT_LE(emit.text.size(), MAX_EMIT_BYTES);
            for (auto const& event : emit.payload)
                seqs.push_back(event.at("seq").get<std::uint64_t>());
        }
        EXPECT_EQ(counts, c.emit_counts);
        // Sorted and without equal neighbours together mean strictly rising numbers; the count
        // below then shows that no event was lost in the split.
        EXPECT_TRUE(std::ranges::is_sorted(seqs));
        EXPECT_EQ(std::ranges::adjacent_find(seqs), seqs.end());
        EXPECT_EQ(seqs.size(), c.data_sizes.size());
    }
}

// A plugin's kept events stop at 20,000 texts and at 2 MiB of text, the oldest
// going first; one text over 2 MiB is sent but not kept.
TEST_F(PluginDeliveryTest, a_plugins_replay_drops_its_oldest_texts_past_its_bounds)
{
    struct Case {
        char const* name;
        std::vector<std::size_t> data_sizes; // 1: the one-byte text "0"
        std::vector<std::uint64_t> kept_seqs;
        std::size_t sent;
    };
    // Both ends are included: seqs(2, 4) gives 2, 3, 4.
    auto seqs = [](std::uint64_t first, std::uint64_t last) {
        std::vector<std::uint64_t> result;
        for (auto seq = first; seq <= last; ++seq)
            result.push_back(seq);
        return result;
    };
    // Three texts with 600,000 bytes of data come to about 1.8 million, under the 2,097,152 of 2
    // MiB; a fourth makes 2.4 million, so number 1 goes. In the last case the big text pushes out
    // the small one and then does not fit either, which leaves nothing kept.
    Case const cases[] {
        { "the 20,001st event drops the first", std::vector<std::size_t>(20'001, 1), seqs(2, 20'001), 20'001 },
        { "2 MiB of text keeps three texts of 600,000 bytes", std::vector<std::size_t>(4, 600'000), seqs(2, 4), 4 },
        { "a text over 2 MiB drops itself and what came before", { 1, ReplayBuffers::MAX_BYTES + 1 }, {}, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run each: numbers start at 1.
        auto& host = load({ { "alpha", {} } });
        shell::FakeShell shell;
        std::vector<QueuedEvent> batch;
        for (auto size : c.data_sizes)
            batch.push_back(entry("alpha", size == 1 ? "0" : json(std::string(size - 2, 'x')).dump()));
        flush_logged(shell, host, std::move(batch), std::nullopt);
        std::vector<std::uint64_t> kept;
        std::size_t bytes = 0;
        for (auto const& text : host.replay_buffers().replay_of("alpha")) {
            kept.push_back(json::parse(text).at("seq").get<std::uint64_t>());
            bytes += text.size();
        }
        EXPECT_EQ(kept, c.kept_seqs);
        EXPECT_LE(bytes, ReplayBuffers::MAX_BYTES);
        // Counted apart from the kept texts, since the bounds limit the replay and not what the
        // page is sent.
        std::size_t sent = 0;
        for (auto const& emit : shell.events())
            sent += emit.payload.size();
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(PluginDeliveryTest, a_plugin_turned_off_hears_nothing_more_not_even_a_batch_in_flight)
{
    auto& host = load({ { "alpha", { "events:kda" } }, { "beta", { "events:kda" } } });
    // Beta has kept events from before.
    flush_logged(m_shell, host, { entry("beta", "0") }, std::nullopt);
    ASSERT_EQ(host.replay_buffers().replay_of("beta").size(), 1u);

    log_event(host, "events:kda", "kda", AT, 1, 0);
    // Three events meet the switch at different stages: the first is already taken from the queue,
    // the second still waits in it, and the third is logged after beta is off.
    auto in_flight = host.queue()->take_due(0);
    ASSERT_EQ(in_flight.size(), 2u);
    log_event(host, "events:kda", "kda", AT, 2, 0);
    host.set_disabled("beta", true);
    EXPECT_TRUE(host.replay_buffers().replay_of("beta").empty());
    EXPECT_EQ(host.queue()->size_of("beta"), 0u);

    log_event(host, "events:kda", "kda", AT, 3, 0);
    // This batch still holds an entry for beta. The flush has to drop it without spending a
    // number, or alpha's events would not run 2, 3, 4.
    flush_logged(m_shell, host, std::move(in_flight), std::nullopt);
    flush_logged(m_shell, host, host.queue()->take_due(0), std::nullopt);
    // The direct sends have to skip beta as well; each reaches alpha alone, which makes the two
    // "plugin-event" emits counted below.
    emit_permitted(m_shell, host, "events:kda", "hp", 1);
    send_event(m_shell, host, "ping", 2);

    // Beta's first event numbered 1; alpha's three follow with nothing between.
    EXPECT_EQ(numbered_by_window(), (std::vector<std::string> { "plugin-beta:1", "plugin-alpha:2", "plugin-alpha:3", "plugin-alpha:4" }));
    EXPECT_TRUE(host.replay_buffers().replay_of("beta").empty());
    EXPECT_EQ(host.replay_buffers().replay_of("alpha").size(), 3u);
    for (auto const& event : sent("plugin-event"))
        EXPECT_EQ(event.target, "plugin-alpha");
    EXPECT_EQ(sent("plugin-event").size(), 2u);
}

TEST_F(PluginDeliveryTest, a_docked_plugin_hears_both_kinds_of_events_through_the_dock)
{
    auto& host = load({ { "docked", { "events:kda" } }, { "solo", { "events:kda" } } }, { "docked" });
    emit_permitted(m_shell, host, "events:kda", "bossMap", json { { "map", 1 } });
    log_event(host, "events:kda", "kda", AT, 1, 0);
    flush_logged(m_shell, host, host.queue()->take_due(0), std::nullopt);

    std::vector<std::string> got;
    // A direct event's payload is one object, a batch's an array. Both name their plugin, because
    // the dock's label does not tell which docked plugin is meant.
    for (auto const& event : m_shell.events()) {
        auto const& named = event.event == "plugin-event" ? event.payload : event.payload.at(0);
        got.push_back(fmt::format("{} {} {}", event.target, event.event, named.at("plugin").get<std::string>()));
    }
    EXPECT_EQ(got,
        (std::vector<std::string> {
            "plugins-dock plugin-event docked",
            "plugin-solo plugin-event solo",
            "plugins-dock plugin-events docked",
            "plugin-solo plugin-events solo",
        }));
    EXPECT_EQ(sent("plugin-event").at(0).payload, (json { { "data", { { "map", 1 } } }, { "event", "bossMap" }, { "plugin", "docked" } }));
}

TEST_F(PluginDeliveryTest, a_broadcast_reaches_plugin_windows_and_the_dock_never_widgets)
{
    for (auto const* label : { "main", "plugin-alpha", "plugins-dock", "pw_alpha_clock", "plugin-beta", "details" })
        ASSERT_TRUE(m_shell.create_window({ .label = label }));
    // No host is passed, so the recipients are chosen from the shell's open windows by label,
    // which is why the windows are created first.
    broadcast(m_shell, "second", AT);
    std::vector<std::string> targets;
    for (auto const& event : sent("plugin-event")) {
        targets.push_back(event.target);
        EXPECT_EQ(event.payload, (json { { "data", AT }, { "event", "second" } }));
    }
    // Sorted, so that the order in which windows are visited does not matter.
    std::ranges::sort(targets);
    EXPECT_EQ(targets, (std::vector<std::string> { "plugin-alpha", "plugin-beta", "plugins-dock" }));
}

// Names of the party go only to installed plugins that hear the character; the
// others get every member object's "name" null and everything else unchanged.
TEST_F(PluginDeliveryTest, the_party_carries_names_only_to_reviewed_holders_of_the_character)
{
    // "dev" holds the same permissions as "named" but comes from a developer folder, and that
    // alone costs it the names. "deaf" lacks the party topic and has to be missing from the
    // result.
    auto& host = load({
        { "dev", { "events:party", "events:character" }, true },
        { "deaf", { "events:character" } },
        { "named", { "events:party", "events:character" } },
        { "plain", { "events:party" } },
    });
    // The 7 is not an object and passes unchanged, while the member without a name gains a null
    // one.
    json const party = json::parse(R"([{"class":"Cleric","id":1,"name":"Aria"},7,{"id":2}])");
    json const nameless = json::parse(R"([{"class":"Cleric","id":1,"name":null},7,{"id":2,"name":null}])");
    send_party(m_shell, host, party);
    std::map<std::string, json> got;
    for (auto const& event : sent("plugin-event")) {
        EXPECT_EQ(event.payload.at("event"), "party");
        got[event.target] = event.payload.at("data");
    }
    EXPECT_EQ(got, (std::map<std::string, json> { { "plugin-dev", nameless }, { "plugin-named", party }, { "plugin-plain", nameless } }));
    // Only members of an array are stripped; an object at the top level comes back with its name.
    EXPECT_EQ(party_without_names(json { { "name", "Aria" } }), (json { { "name", "Aria" } }));
}

TEST_F(PluginDeliveryTest, the_character_event_shows_the_bags_only_to_their_holders)
{
    auto& host = load({ { "blind", {} }, { "sees", { "events:character" } }, { "sees-bags", { "events:character", "events:inventory" } } });
    json const character { { "inventory", json::array({ 7 }) }, { "name", "Aria" } };
    struct Case {
        char const* name;
        json character;
        std::map<std::string, json> expected;
    };
    // "blind" is absent from both expectations: this event skips plugins without the permission
    // instead of sending them null. A null therefore tells a holder that the character is gone.
    Case const cases[] {
        { "a character", character, { { "plugin-sees", { { "name", "Aria" } } }, { "plugin-sees-bags", character } } },
        { "the character is gone", nullptr, { { "plugin-sees", nullptr }, { "plugin-sees-bags", nullptr } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell::FakeShell shell;
        send_character(shell, host, c.character);
        std::map<std::string, json> got;
        for (auto const& event : shell.events())
            got[event.target] = event.payload.at("data");
        EXPECT_EQ(got, c.expected);
    }
}

}
}
