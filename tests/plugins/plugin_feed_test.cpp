/*
 * Runs the plugin feed one cycle at a time over a real store and plugin host, and checks what each
 * plugin window hears. A test changes the store or a field of Feed, calls cycle(), and compares
 * the emits recorded since. start() has to come first, because it builds the reads and the memory
 * that run_cycle works with. Direct topics such as "hp" arrive in the cycle that notices the
 * change, while logged ones such as "blackMarket" are queued in one cycle and delivered by the
 * next, so tests of those run two. Time moves only through the test clock, which makes every
 * cycle's length known.
 */
#include "plugins/delivery/plugin_feed.h"

#include "base/clock.h"
#include "character_sheets/sheet_store.h"
#include "combat/ping_tracker.h"
#include "combat/store/buff_tracker.h"
#include "combat/store/buffs_write.h"
#include "combat/store/data_storage.h"
#include "combat/store/events_write.h"
#include "combat/store/matchup.h"
#include "config/settings.h"
#include "plugins/delivery/record_payloads.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/plugin_labels.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace ky::plugins {
namespace {

using nlohmann::json;

// Wall time is this base plus the monotonic time, so a cycle that ends at 11,000 tells the second
// as 1,765,000,011,000.
constexpr std::int64_t EPOCH_MS = 1'765'000'000'000;

// Time moves only when the feed waits or sleeps: a wait for events lasts `step`
// (or its time-out when shorter), since no event comes while a cycle waits.
class TestClock final : public FeedClock {
public:
    // Starts above zero, so a time of 0 does not pass for the present; with the default step the
    // cycles end at 11,000, 12,000 and so on.
    std::uint64_t now { 10'000 };
    std::uint64_t step { 1'000 };

    std::uint64_t monotonic_ms() override { return now; }
    std::int64_t unix_ms() override { return EPOCH_MS + static_cast<std::int64_t>(now); }
    void wait_for_events(EventQueue&, std::chrono::milliseconds timeout) override
    {
        // A step longer than the time-out is cut to it, as a real wait would be; a shorter one
        // acts like a wait that ended early.
        now += std::min<std::uint64_t>(step, static_cast<std::uint64_t>(timeout.count()));
    }
    void sleep(std::chrono::milliseconds duration) override { now += static_cast<std::uint64_t>(duration.count()); }
};

// A host over installed plugins, a store, a shell recording every emit and the
// feed's reads over them, with the feed started.
class Feed {
public:
    // Writes the plugin folders and the window setting before the host is built and loaded. Tests
    // may still change fields, switch plugins off or fill the store between this and start().
    explicit Feed(std::map<std::string, std::vector<std::string>> const& permissions)
    {
        for (auto const& [id, held] : permissions)
            test::write_plugin(m_folder / "plugins" / id, id, { { "permissions", held } });
        m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
        // Each plugin in a window of its own, so that each hears under its own label.
        std::vector<std::string> ids;
        for (auto const& [id, held] : permissions)
            ids.push_back(id);
        m_settings->set("dpsMeter.pluginsOwnWindow", json(ids).dump());
        host = std::make_unique<PluginHost>(HostServices {
            .settings = m_settings,
            .app_data_dir = m_folder.path(),
            .storage = nullptr,
        });
        host->load_all();
    }

    // The callbacks capture this and look at the fields when called, so a test can change a value
    // between two cycles. They also tie the reads to this object, which must not move or die
    // before them.
    FeedReads reads()
    {
        // With has_state false the store and the ping tracker come back null, although both
        // objects exist. That is how a test plays the time before the state is there.
        return FeedReads {
            .store = [this]() -> std::shared_ptr<combat::DataStorage const> { return has_state ? store : nullptr; },
            .ping = [this]() -> std::shared_ptr<combat::PingTracker const> { return has_state ? ping : nullptr; },
            .sheets = sheets,
            .matchup = matchup,
            .own_server = [this] { return server; },
            .pairing_of = [this](std::uint16_t id) -> std::optional<std::string> {
                // A server without an entry gives no pairing at all, which differs from a pairing
                // with an empty list.
                auto found = pairings.find(id);
                return found == pairings.end() ? std::nullopt : std::optional(found->second);
            },
            .fps_watched = [this] { return fps_watched; },
            .fps_payload = [this] { return fps_payload; },
            .fps_stop = [this] { ++fps_stops; },
            .game_window_found = [this] { return game_found; },
            .apply_game_closed_rule = [this] { ++game_rules; },
            .black_market_record = black_market_record,
            .built = [this](std::string_view event) { built.emplace_back(event); },
        };
    }

    void start()
    {
        // Kept in a member because every cycle uses the same reads; cycle() dereferences it and so
        // needs start() to have run.
        m_reads.emplace(reads());
        memory = start_feed(*m_reads, clock);
    }

    // Passes on the memory the previous cycle left. That memory is what lets the feed tell a
    // change from a value it has already told.
    void cycle() { run_cycle(shell, *host, *m_reads, clock, memory); }

    // Needed for what is broadcast, such as "second", which goes to open windows. Events meant for
    // one plugin are recorded under its label even when no window was created.
    void open(std::string label) { ASSERT_TRUE(shell.create_window(shell::WindowSpec { .label = std::move(label) })); }

    // The data of every "plugin-event" named `event` sent to `label`, in order.
    std::vector<json> heard(std::string const& label, std::string const& event)
    {
        // The shell's record is never cleared, so this returns everything since the start; callers
        // note the size before a cycle and look at what came after it.
        std::vector<json> data;
        for (auto const& sent : shell.events()) {
            if (sent.target == label && sent.event == "plugin-event" && sent.payload.value("event", "") == event)
                data.push_back(sent.payload.at("data"));
        }
        return data;
    }

    // Every numbered event sent to `label` in "plugin-events" batches, in order.
    std::vector<json> logged(std::string const& label)
    {
        // Unpacks the batches, so a test need not care how the events were divided among emits.
        std::vector<json> events;
        for (auto const& sent : shell.events()) {
            if (sent.target == label && sent.event == "plugin-events") {
                for (auto const& entry : sent.payload)
                    events.push_back(entry);
            }
        }
        return events;
    }

    std::vector<json> logged(std::string const& label, std::string const& event)
    {
        std::vector<json> events;
        for (auto const& entry : logged(label)) {
            if (entry.at("event") == event)
                events.push_back(entry);
        }
        return events;
    }

    // Every event name emitted to `label`, "plugin-events" batches as such.
    std::vector<std::string> names(std::string const& label)
    {
        // A batch counts as one "plugin-events" here whatever it holds, while direct events appear
        // under their own names.
        std::vector<std::string> names;
        for (auto const& sent : shell.events()) {
            if (sent.target == label)
                names.push_back(sent.event == "plugin-event" ? sent.payload.value("event", "") : sent.event);
        }
        return names;
    }

    test::StoreSetup setup() { return test::StoreSetup(*store); }

    shell::FakeShell shell;
    std::unique_ptr<PluginHost> host;
    std::shared_ptr<combat::DataStorage> store { std::make_shared<combat::DataStorage>() };
    std::shared_ptr<combat::PingTracker> ping { std::make_shared<combat::PingTracker>() };
    character_sheets::SheetStore sheets;
    combat::MatchupSlot matchup;
    bool has_state { true };
    // 0 stands for no known server: a cycle with it tells no pairing and does not forget the last
    // one told.
    std::uint16_t server { 0 };
    std::map<std::uint16_t, std::string> pairings;
    bool fps_watched { false };
    std::optional<json> fps_payload;
    int fps_stops { 0 };
    bool game_found { false };
    int game_rules { 0 };
    // Left empty by most tests, and the stocks then still arrive with their data; the null-record
    // test sets it before start().
    std::function<json(combat::BlackMarketEvent const&)> black_market_record;
    // The events whose payload was built, in order and whether or not a plugin heard them, so a
    // test can see work that leads to no emit.
    std::vector<std::string> built;
    TestClock clock;
    FeedMemory memory;

private:
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings;
    std::optional<FeedReads> m_reads;
};

// The goods are the same in each stock. Tests tell stocks apart by the kind and by the refresh
// time, which comes out as "refreshAt".
combat::BlackMarketPage stock(std::uint8_t kind, std::int64_t refresh_at)
{
    return combat::BlackMarketPage { .kind = kind, .goods = { combat::BlackMarketGoods { .goods_id = 1, .item_id = 7, .count = 1 } }, .refresh_at = refresh_at };
}

// "second" follows the monotonic clock whatever the cycles' rhythm: never twice
// within one second, its value the wall clock when it went.
TEST(PluginFeed, tells_the_second_once_a_whole_second_has_passed)
{
    struct Case {
        std::uint64_t step; // how long each idle cycle waits
        int cycles;
        std::vector<std::uint64_t> at; // the monotonic times of the "second"s
    };
    // With a step of 400 the cycles end at 10,400, 10,800 and 11,200, where the first second is
    // told. The next is due 1,000 after that, not at 12,000, so it comes at 12,400. One step of
    // 999 falls a millisecond short.
    std::vector<Case> const cases {
        { 1'000, 3, { 11'000, 12'000, 13'000 } },
        { 400, 6, { 11'200, 12'400 } },
        { 999, 1, {} },
        { 50, 45, { 11'000, 12'000 } },
    };
    for (auto const& c : cases) {
        Feed feed({ { "clock", {} } });
        // The second is a broadcast, so without an open window nothing would be heard.
        feed.open("plugin-clock");
        feed.clock.step = c.step;
        feed.start();
        std::vector<std::int64_t> expected;
        for (auto at : c.at)
            expected.push_back(EPOCH_MS + static_cast<std::int64_t>(at));
        for (int i = 0; i < c.cycles; ++i)
            feed.cycle();
        std::vector<std::int64_t> told;
        for (auto const& data : feed.heard("plugin-clock", "second"))
            told.push_back(data.get<std::int64_t>());
        EXPECT_EQ(told, expected) << "step " << c.step;
    }
}

// What the first cycles say of the local player: "hp" at once whatever is known,
// again only when the life or its maximum changes; "party" once the state exists;
// "character" only on change.
TEST(PluginFeed, tells_hp_in_the_first_cycle_and_then_each_change)
{
    struct Step {
        std::string what;
        std::function<void(Feed&)> change;
        std::vector<json> hp;
        std::vector<json> party;
        std::size_t characters;
    };
    // Both values are null rather than missing, so a page gets the same two keys before anything
    // is known.
    json const no_hp = { { "hp", nullptr }, { "max", nullptr } };
    // The expectations hold only what is new in each step. The store's arrival tells an empty
    // party and one character, but no "hp", since null and null were already told. Naming the
    // entity changes the party; the character event waits for local_name.
    std::vector<Step> const steps {
        { "before the state exists", [](Feed& feed) { feed.has_state = false; }, { no_hp }, {}, 0 },
        { "still nothing known", [](Feed&) {}, {}, {}, 0 },
        { "the state arrives, empty", [](Feed& feed) { feed.has_state = true; }, {}, { json::array() }, 1 },
        { "the local life without a maximum",
            [](Feed& feed) { feed.setup().local(1001).life(1001, 500).name(1001, "Mira"); },
            { { { "hp", 500 }, { "max", nullptr } } },
            { json::array({ { { "class", nullptr }, { "id", 1001 }, { "name", "Mira" } } }) }, 0 },
        { "the same again", [](Feed&) {}, {}, {}, 0 },
        { "the maximum arrives, same life", [](Feed& feed) { feed.setup().life(1001, 500, 900); }, { { { "hp", 500 }, { "max", 900 } } }, {}, 0 },
        { "the name of the character", [](Feed& feed) { feed.setup().local_name("Mira"); }, {}, {}, 1 },
    };
    Feed feed({ { "me", { "events:character", "events:party" } } });
    // Applied before start() as well, so that the feed also starts without a state. The loop
    // applies it again, which sets the same flag to the same value.
    steps.front().change(feed);
    feed.start();
    for (auto const& step : steps) {
        step.change(feed);
        auto const hp_before = feed.heard("plugin-me", "hp").size();
        auto const party_before = feed.heard("plugin-me", "party").size();
        auto const characters_before = feed.heard("plugin-me", "character").size();
        feed.cycle();
        auto hp = feed.heard("plugin-me", "hp");
        auto party = feed.heard("plugin-me", "party");
        // Compares just the part added by this cycle, so a repeated value fails the step in which
        // it is repeated.
        EXPECT_EQ(std::vector<json>(hp.begin() + static_cast<std::ptrdiff_t>(hp_before), hp.end()), step.hp) << step.what;
        EXPECT_EQ(std::vector<json>(party.begin() + static_cast<std::ptrdiff_t>(party_before), party.end()), step.party) << step.what;
        EXPECT_EQ(feed.heard("plugin-me", "character").size() - characters_before, step.characters) << step.what;
    }
    EXPECT_EQ(feed.heard("plugin-me", "character").back().at("name"), "Mira");
}

// Who hears the party and its names, and what a switched-off plugin still hears.
TEST(PluginFeed, tells_each_plugin_what_its_permissions_and_switch_allow)
{
    Feed feed({
        { "friend", { "events:party", "events:character", "events:black-market" } },
        { "stranger", { "events:party", "events:black-market" } },
        { "off", { "events:party", "events:character", "events:black-market" } },
        { "deaf", {} },
    });
    // Switched off before the start but with its windows open, which separates what the host holds
    // back from what a broadcast still delivers.
    feed.host->set_disabled("off", true);
    feed.open("plugin-off");
    feed.open(widget_label("off", "clock"));
    feed.setup().local(1001).life(1001, 10, 20).name(1001, "Mira");
    feed.start();
    feed.store->events().record_black_market(stock(1, 5), EPOCH_MS);
    // The first cycle tells the party and logs the stock; the second delivers the logged stock. It
    // also shows that the party and "hp" are not told twice.
    feed.cycle();
    feed.cycle();

    json const named = json::array({ { { "class", nullptr }, { "id", 1001 }, { "name", "Mira" } } });
    json const unnamed = json::array({ { { "class", nullptr }, { "id", 1001 }, { "name", nullptr } } });
    struct Case {
        std::string label;
        std::vector<json> party;
        std::size_t hp;
        std::size_t black_market;
    };
    // "stranger" holds the party topic without the character one: it gets the member with a null
    // name and no "hp" at all. "off" holds every topic "friend" does, so its zeros come from the
    // switch.
    std::vector<Case> const cases {
        { "plugin-friend", { named }, 1, 1 },
        { "plugin-stranger", { unnamed }, 0, 1 },
        { "plugin-off", {}, 0, 0 },
        { "plugin-deaf", {}, 0, 0 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(feed.heard(c.label, "party"), c.party) << c.label;
        EXPECT_EQ(feed.heard(c.label, "hp").size(), c.hp) << c.label;
        EXPECT_EQ(feed.logged(c.label, "blackMarket").size(), c.black_market) << c.label;
    }
    auto const off = feed.names("plugin-off");
    EXPECT_FALSE(off.empty()) << "an open window still hears the clock";
    // As many "second"s as events in total means there was no other kind among them.
    EXPECT_EQ(std::count(off.begin(), off.end(), "second"), static_cast<std::ptrdiff_t>(off.size())) << "and nothing else";
    EXPECT_TRUE(feed.names(widget_label("off", "clock")).empty()) << "widgets never hear the clock";
}

// The boss map sent is the newest report of kind 0, the later in the list of two
// equally new ones; no report of kind 0 sends nothing.
TEST(PluginFeed, chooses_the_newest_boss_map_of_kind_zero)
{
    struct Case {
        std::string what;
        std::vector<combat::ActorRow> rows; // in the order the store got them
        std::vector<json> maps;
    };
    // The key comes out as "map" and the tag is the kind. With equal times keys 1 and 2 tie and
    // the later, 2, wins; key 3 stands last in the list but is a millisecond older. A newer report
    // with tag 4 does not hide the older one of kind 0.
    std::vector<Case> const cases {
        { "the newer", { { .key = 1, .tag = 0, .time = EPOCH_MS + 100 }, { .key = 2, .tag = 0, .time = EPOCH_MS + 200 } }, { 2 } },
        { "the newer before an older", { { .key = 2, .tag = 0, .time = EPOCH_MS + 200 }, { .key = 1, .tag = 0, .time = EPOCH_MS + 100 } }, { 2 } },
        { "equal times", { { .key = 1, .tag = 0, .time = EPOCH_MS }, { .key = 2, .tag = 0, .time = EPOCH_MS }, { .key = 3, .tag = 0, .time = EPOCH_MS - 1 } }, { 2 } },
        { "another kind is newer", { { .key = 1, .tag = 0, .time = EPOCH_MS }, { .key = 2, .tag = 4, .time = EPOCH_MS + 500 } }, { 1 } },
        { "only other kinds", { { .key = 2, .tag = 4, .time = EPOCH_MS + 500 } }, {} },
    };
    for (auto const& c : cases) {
        Feed feed({ { "timers", { "feed:boss-timers" } } });
        feed.start();
        // The rows are all in the store before the first cycle, so one map at most may be told.
        // The second cycle shows that the choice is not sent again.
        for (auto const& row : c.rows)
            feed.store->events().update_actor_row(row);
        feed.cycle();
        feed.cycle();
        std::vector<json> maps;
        for (auto const& data : feed.heard("plugin-timers", "bossMap"))
            maps.push_back(data.at("map"));
        EXPECT_EQ(maps, c.maps) << c.what;
    }
}

// A stock whose record cannot be built still goes out, numbered, with null data;
// it is not tried again.
TEST(PluginFeed, logs_a_record_that_cannot_be_built_as_null)
{
    Feed feed({ { "market", { "events:black-market" } } });
    // Fails for kind 2 alone, so the ordinary record after it shows that the feed went on past the
    // failure.
    feed.black_market_record = [](combat::BlackMarketEvent const& event) { return event.page.kind == 2 ? json(nullptr) : black_market_json(event); };
    feed.start();
    feed.store->events().record_black_market(stock(2, 100), EPOCH_MS);
    feed.store->events().record_black_market(stock(1, 200), EPOCH_MS + 1);
    // Two cycles are enough to log and deliver; the third would reveal another try at the null
    // record.
    for (int i = 0; i < 3; ++i)
        feed.cycle();
    auto const events = feed.logged("plugin-market", "blackMarket");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].at("data").is_null());
    EXPECT_EQ(events[0].at("at"), EPOCH_MS);
    EXPECT_EQ(events[1].at("data").at("refreshAt"), 200);
    // The null record took a number like any other, so a page sees no gap between the two.
    EXPECT_EQ(events[1].at("seq").get<std::uint64_t>(), events[0].at("seq").get<std::uint64_t>() + 1);
}

// More stocks than the log keeps between two looks: only the kept ones go, oldest
// first; later ones follow from where the feed stopped.
TEST(PluginFeed, sends_what_the_event_log_still_keeps)
{
    struct Round {
        int added;
        std::vector<std::int64_t> refresh; // the stocks sent this round
    };
    // The log keeps eight stocks: of 1 to 11 the first three are gone before the feed looks, and 4
    // to 11 go out. The empty round shows that these are not sent again, and the last one goes on
    // at 12.
    std::vector<Round> const rounds {
        { 11, { 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 0, {} },
        { 3, { 12, 13, 14 } },
    };
    Feed feed({ { "market", { "events:black-market" } } });
    feed.start();
    // Runs on through the rounds and serves as both refresh time and time of record, so a stock
    // sent twice or out of order shows in the numbers.
    std::int64_t next = 1;
    for (auto const& round : rounds) {
        auto const before = feed.logged("plugin-market", "blackMarket").size();
        for (int i = 0; i < round.added; ++i, ++next)
            feed.store->events().record_black_market(stock(1, next), EPOCH_MS + next);
        feed.cycle();
        feed.cycle();
        auto const events = feed.logged("plugin-market", "blackMarket");
        std::vector<std::int64_t> refresh;
        for (auto i = before; i < events.size(); ++i)
            refresh.push_back(events[i].at("data").at("refreshAt").get<std::int64_t>());
        EXPECT_EQ(refresh, round.refresh) << round.added << " added";
    }
}

// An idle feed builds nothing: every payload waits for its generation, sequence
// number or compared value to change.
TEST(PluginFeed, builds_no_payload_while_nothing_changes)
{
    Feed feed({ { "all", { "events:character", "events:party", "feed:boss-timers", "events:black-market", "events:stats" } } });
    feed.open("plugin-all");
    feed.setup().local(1001).life(1001, 10, 20).name(1001, "Mira").local_name("Mira");
    // Each topic checked below gets something to tell before the start, so that the first cycles
    // build its payload once and the idle ones have something they could wrongly rebuild.
    feed.store->events().update_actor_row({ .key = 1, .tag = 0, .time = EPOCH_MS });
    feed.store->events().update_abyss_siege({ { .since = EPOCH_MS, .until = EPOCH_MS + 1, .event = 7 } }, { { .event = 9'001, .owner = 1 } });
    feed.store->events().set_supply_boards({ { .board = 1, .tab = 1, .start = EPOCH_MS, .end = EPOCH_MS + 1 } });
    feed.store->events().record_black_market(stock(1, 5), EPOCH_MS);
    feed.start();
    feed.cycle();
    feed.cycle(); // delivers what the first one logged
    for (auto const* event : { "hp", "party", "bossMap", "abyss", "supplyBoards", "blackMarket" })
        EXPECT_EQ(std::count(feed.built.begin(), feed.built.end(), event), 1) << event;
    // Forgets the first builds, so that whatever is listed after the idle cycles was built without
    // a change.
    feed.built.clear();
    // An idle cycle waits the full default step of 1,000 ms, so five cycles have to give exactly
    // five more seconds.
    auto const seconds = feed.heard("plugin-all", "second").size();
    for (int i = 0; i < 5; ++i)
        feed.cycle();
    EXPECT_EQ(feed.built, std::vector<std::string> {});
    EXPECT_EQ(feed.heard("plugin-all", "second").size(), seconds + 5) << "the clock goes on";

    // Changes the life from 10 to 11 and leaves the maximum. The party lists the same entity but
    // carries no life, so its payload has to stay unbuilt.
    feed.setup().life(1001, 11, 20);
    feed.cycle();
    EXPECT_EQ(feed.built, std::vector<std::string> { "hp" }) << "one change builds its own payload alone";
}
// The topics read outside the store, each step one cycle: a server's pairing once
// per new known server; the frame rate on change and again after a new watch;
// the game's window at most every five seconds.
TEST(PluginFeed, tells_pairings_frame_rate_and_game_on_change)
{
    struct Step {
        std::uint16_t server;
        bool fps_watched;
        bool game_found;
        std::vector<std::string> told; // the events of this cycle
    };
    json const fps = { { "fps", 60 }, { "state", "ok" } };
    // Cycles end at 11,000, 12,000 and so on. The game is found from the third step, but the look
    // after the one at 10,000 comes at 15,000, in the fifth; the sixth is too early to see it
    // closed. Server 1002 has no pairing and tells nothing, yet it counts as a new server, so 1001
    // is told again after it. The frame rate returns unchanged in the fourth step because the
    // watch began anew.
    std::vector<Step> const steps {
        { 1001, true, false, { "pairings", "fps" } },
        { 0, true, false, {} },
        { 1001, false, true, {} },
        { 1002, true, true, { "fps" } },
        { 1001, true, true, { "pairings", "game" } },
        { 1001, true, false, {} },
    };
    test::LogCapture log;
    // No window is opened here, so the broadcast seconds stay out of the names compared in each
    // step.
    Feed feed({ { "all", { "fps" } } });
    // The pairing is kept as JSON text; the page gets it parsed, as the check after the loop
    // shows.
    feed.pairings = { { 1001, R"({"kind":[1,2],"servers":[]})" } };
    feed.fps_payload = fps;
    feed.start();
    EXPECT_EQ(feed.game_rules, 1) << "applied once at start";
    int i = 0;
    for (auto const& step : steps) {
        feed.server = step.server;
        feed.fps_watched = step.fps_watched;
        feed.game_found = step.game_found;
        auto const before = feed.names("plugin-all").size();
        feed.cycle();
        auto names = feed.names("plugin-all");
        names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(names, step.told) << "step " << i++;
    }
    EXPECT_EQ(feed.heard("plugin-all", "pairings").front(), json::parse(feed.pairings.at(1001)));
    EXPECT_EQ(feed.heard("plugin-all", "game"), (std::vector<json> { json { { "running", true } } }));
    // One step has the watch off, and the stop is called once for it.
    EXPECT_EQ(feed.fps_stops, 1);
    // Once at the start and once at the look at 15,000; the cycles between do not apply the rule.
    EXPECT_EQ(feed.game_rules, 2);
    EXPECT_TRUE(game_running());
    EXPECT_TRUE(log.contains(logging::Level::Debug, "Plugins: told the game is open"));
    // The flag is reached through free functions and so outlasts this feed; resetting it keeps it
    // from leaking into other tests.
    set_game_running(false);
}
// Every new ping reading goes out, also one whose milliseconds equal the last;
// nothing goes while no new sample came.
TEST(PluginFeed, tells_every_new_ping_reading)
{
    constexpr std::uint16_t SERVER = 7777;
    constexpr std::uint16_t CLIENT = 50123;
    // Four fixed bytes, then the stamp in eight bytes with the lowest first.
    auto answer = [](std::uint64_t stamp) {
        std::vector<std::uint8_t> bytes { 0x03, 0x36, 0x00, 0x00 };
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
        return bytes;
    };
    std::vector<std::uint8_t> const request { 0x05, 0x23, 0x0C, 0x0F };
    struct Step {
        std::uint64_t wall; // when the tracker takes its sample
        std::optional<std::int64_t> asked; // a request's capture time, answered 50 ms later
        std::vector<json> told;
    };
    json const fifty = { { "jitter", nullptr }, { "ms", 50 } };
    // The third step has no request and stays silent although a reading is known. The fourth
    // measures 50 ms again and is told all the same, so the feed goes by the sample and not by its
    // value.
    std::vector<Step> const steps {
        { 1'700'000'000'000, std::nullopt, {} },
        { 1'700'000'000'000, 1'000, { fifty } },
        { 1'700'000'001'000, std::nullopt, {} },
        { 1'700'000'005'000, 12'000, { fifty } },
    };
    Feed feed({ { "net", {} } });
    feed.ping = std::make_shared<combat::PingTracker>([] { return combat::PingTracker::ClockReading { 0, 0 }; });
    feed.start();
    for (auto const& step : steps) {
        // Holds for one step, covering both the packets and the cycle, and ends with the
        // iteration.
        ScopedReplayTime now(step.wall);
        if (step.asked) {
            // The game stamps its requests 500 ms behind the capture clock.
            feed.ping->observe({ request, CLIENT, SERVER, *step.asked }, SERVER);
            // The answer swaps the ports and returns the request's stamp. A request seen at 1,000
            // carries the stamp 500 and is answered at 1,050: the reading is 50 ms, so the 500 ms
            // offset must not count towards it.
            feed.ping->observe({ answer(static_cast<std::uint64_t>(*step.asked - 500)), SERVER, CLIENT, *step.asked + 50 }, SERVER);
        }
        auto const before = feed.heard("plugin-net", "ping").size();
        feed.cycle();
        auto told = feed.heard("plugin-net", "ping");
        EXPECT_EQ(std::vector<json>(told.begin() + static_cast<std::ptrdiff_t>(before), told.end()), step.told) << step.wall;
    }
}
// "abyss" waits for an artifact and "stats" for a stat: a change without them
// tells nothing, and the first one with them is told.
TEST(PluginFeed, tells_abyss_and_stats_only_with_something_in_them)
{
    struct Step {
        std::string what;
        std::function<void(combat::DataStorage&)> change;
        std::vector<std::string> told; // "abyss" and logged "stats" of this step
    };
    auto stats = [](std::optional<std::uint32_t> entity, std::vector<std::pair<std::uint16_t, std::uint32_t>> values) {
        // Captures by copy, because the step runs after the arguments of this call are gone.
        return [=](combat::DataStorage& store) {
            store.buffs().with_tracker([&](combat::BuffTracker& tracker) {
                tracker.pass(EPOCH_MS);
                tracker.apply(combat::AbnormalMessage { combat::AbnormalStats { entity, values, {} } });
            });
        };
    };
    // Wars alone reach the store twice without an event; the artifact then brings the first
    // "abyss", even though its update has no wars. The message without an entity carries the whole
    // sheet, while the one for 1001 carries a single changed stat.
    std::vector<Step> const steps {
        { "wars alone", [](combat::DataStorage& store) { store.events().update_abyss_siege({ { .since = EPOCH_MS, .until = EPOCH_MS + 1, .event = 7 } }, {}); }, {} },
        { "other wars", [](combat::DataStorage& store) { store.events().update_abyss_siege({ { .since = EPOCH_MS, .until = EPOCH_MS + 9, .event = 8 } }, {}); }, {} },
        { "an artifact", [](combat::DataStorage& store) { store.events().update_abyss_siege({}, { { .event = 9'001, .owner = 1 } }); }, { "abyss" } },
        { "a stat message without stats", stats(1001, {}), {} },
        { "the whole sheet", stats(std::nullopt, { { 215, 500 }, { 385, 100 } }), { "stats" } },
        { "a change of one stat", stats(1001, { { 215, 600 } }), { "stats" } },
        { "nothing new", [](combat::DataStorage&) {}, {} },
    };
    Feed feed({ { "all", { "feed:boss-timers", "events:stats" } } });
    feed.start();
    for (auto const& step : steps) {
        step.change(*feed.store);
        auto const abyss = feed.heard("plugin-all", "abyss").size();
        auto const logged = feed.logged("plugin-all", "stats").size();
        // An "abyss" is direct and goes in the first cycle; a logged "stats" needs the second to
        // be delivered.
        feed.cycle();
        feed.cycle();
        // Builds the list from counts, so "abyss" stands before "stats" whatever order they came
        // in.
        std::vector<std::string> told(feed.heard("plugin-all", "abyss").size() - abyss, "abyss");
        told.resize(told.size() + feed.logged("plugin-all", "stats").size() - logged, "stats");
        EXPECT_EQ(told, step.told) << step.what;
    }
    auto const told = feed.logged("plugin-all", "stats");
    ASSERT_EQ(told.size(), 2u);
    // The second message brought only stat 215, yet 385 is still there with its 100: changes are
    // merged into the known sheet. The reduction is worked out anew each time and goes from 4.0 to
    // 5.0 as stat 215 rises from 500 to 600.
    EXPECT_EQ(told[0].at("data"), json::parse(R"({"cooldownReduction":4.0,"entity":null,"stats":{"215":500,"385":100}})"));
    EXPECT_EQ(told[1].at("data"), json::parse(R"({"cooldownReduction":5.0,"entity":1001,"stats":{"215":600,"385":100}})"));
}

}
}
