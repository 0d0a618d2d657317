/*
 * Tests the hello reply, the JSON object that tells a plugin page its starting state. The fixture
 * writes plugin folders, the host loads them with load_all, and build_hello then combines what the
 * host knows of a plugin with the sources passed in: settings, store, ping tracker and a few plain
 * values. The tests pin the fixed set of keys, which values a plugin's permissions open to it, the
 * replay of kept events and the rule for starting hidden. Folders and developer settings must be
 * in place before load_all, while store and settings values may change between two hellos.
 */
#include "plugins/delivery/plugin_hello.h"

#include "capture/messages/message_hook.h"
#include "combat/ping_tracker.h"
#include "combat/store/data_storage.h"
#include "combat/store/events_write.h"
#include "config/settings.h"
#include "plugins/host/plugin_host.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/store_builders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A host over a fresh application-data folder, a store and a ping tracker, as
// the program has them once its state is registered.
class PluginHelloTest : public ::testing::Test {
protected:
    PluginHelloTest()
    {
        // The host and the settings both work in this folder, so it is made before either of them.
        fs::create_directories(m_folder / "plugins");
        m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt);
        m_host = std::make_unique<PluginHost>(HostServices {
            .settings = m_settings,
            .app_data_dir = m_folder.path(),
            .storage = nullptr,
            .sync_hotkeys = {},
            .start_feed = [] {},
        });
    }

    // This body runs before the members are destroyed, so the hook is cleared while the host still
    // exists and does not carry over into the next test.
    ~PluginHelloTest() override { capture::set_message_hook(nullptr); }

    // Only writes the folder; the plugin is known to the host after load_all.
    void install(std::string const& id, json permissions) { test::write_plugin(m_folder / "plugins" / id, id, { { "permissions", std::move(permissions) } }); }

    // A developer copy: the same plugin, but not reviewed.
    void develop(std::string const& id, json permissions)
    {
        auto folder = m_folder / "dev" / id;
        test::write_plugin(folder, id, { { "permissions", std::move(permissions) } });
        m_settings->set("dpsMeter.pluginDevMode", "true");
        // The list holds just this folder, so a second call would replace the first developer
        // plugin instead of adding to it.
        m_settings->set("dpsMeter.devPlugins", json({ folder.string() }).dump());
    }

    // Leaves the game menu and the matchup unset, so a reply built from these sources shows null
    // for both.
    HelloSources with_state() const
    {
        HelloSources sources;
        sources.settings = m_settings;
        sources.store = m_store;
        sources.ping = m_ping;
        sources.clock = { { "known", false }, { "offset", 0 } };
        return sources;
    }

    // The error text is read only when the check fails. A failed reply becomes a null value, on
    // which at() throws, so the calling test ends there rather than going on with made-up data.
    json hello(std::string const& id, HelloSources const& sources)
    {
        auto reply = build_hello(*m_host, id, sources);
        EXPECT_TRUE(reply.has_value()) << reply.error().message();
        return reply ? *reply : json();
    }

    // Members are destroyed from the last to the first: the host goes before the store and
    // settings, the settings before the executor they were loaded with, and the folder goes last.
    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings;
    std::shared_ptr<combat::DataStorage> m_store = std::make_shared<combat::DataStorage>();
    std::shared_ptr<combat::PingTracker> m_ping = std::make_shared<combat::PingTracker>();
    std::unique_ptr<PluginHost> m_host;
};

// Every key is always there, in byte order of the names as the page reads
// the text; without the application state the reply still comes, with what
// only the state knows null or at its default.
TEST_F(PluginHelloTest, has_nineteen_sorted_keys_with_or_without_the_state)
{
    install("probe", json::array({ "events:character", "events:party" }));
    m_host->load_all();
    // Settings, store and ping tracker stay empty here; only the plain values that need no
    // application state are filled in.
    HelloSources without_state;
    without_state.game_running = true;
    without_state.game_menu = false;
    without_state.layout_editing = true;
    without_state.clock = { { "known", true }, { "offset", -250 } };
    without_state.matchup = combat::Matchup { .kind = { 0x0a, 0x01 }, .servers = { { 1001, 2 }, { 1002, 1 } } };

    json const reply = hello("probe", without_state);
    std::vector<std::string> keys;
    // The JSON object keeps its keys in a sorted map, so this walk yields them in byte order
    // whatever order they were added in.
    for (auto const& [key, value] : reply.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> { "abyssPairing", "character", "clock", "game", "gameMenu", "hp", "jitter", "language", "layout", "manifest", "pairings",
            "party", "ping", "replay", "reviewed", "run", "supplyBoards", "theme", "visible" }));
    EXPECT_EQ(reply.dump().find("{\"abyssPairing\":"), 0u) << "the text the page reads keeps the order";

    // The plugin holds the character and party permissions, so those two are null here for want of
    // a store, not for want of a permission.
    for (char const* key : { "character", "hp", "party", "ping", "jitter", "supplyBoards", "pairings" })
        EXPECT_TRUE(reply.at(key).is_null()) << key;
    EXPECT_EQ(reply.at("language"), "en");
    EXPECT_EQ(reply.at("visible"), true);
    EXPECT_EQ(reply.at("theme"), (json { { "accent", "#8fc2ff" }, { "bg", "#0a0e16" }, { "panel", "#0a0e16" } }));
    // Without any kept events the replay is an empty list and not null.
    EXPECT_EQ(reply.at("replay"), json::array());
    EXPECT_EQ(reply.at("run"), m_host->run_id());
    EXPECT_EQ(reply.at("reviewed"), true);
    EXPECT_EQ(reply.at("manifest").at("id"), "probe");
    EXPECT_FALSE(reply.at("manifest").contains("decoders"));
    EXPECT_EQ(reply.at("game"), true);
    EXPECT_EQ(reply.at("gameMenu"), false);
    EXPECT_EQ(reply.at("layout"), true);
    EXPECT_EQ(reply.at("clock"), without_state.clock);
    // Comparing the text also pins the form of the numbers and the order of the inner keys: the
    // bytes 0x0a and 0x01 come out as 10 and 1, and the pair 1001, 2 becomes server 1001 on side
    // 2.
    EXPECT_EQ(reply.at("abyssPairing").dump(), R"({"kind":[10,1],"servers":[{"server":1001,"side":2},{"server":1002,"side":1}]})");

    // Set after load_all, and still seen by the next hello.
    m_settings->set("dpsMeter.language", "de");
    auto const stated = hello("probe", with_state());
    EXPECT_EQ(stated.at("language"), "de");
    EXPECT_TRUE(stated.at("gameMenu").is_null()) << "not known yet";
    EXPECT_TRUE(stated.at("abyssPairing").is_null());
    EXPECT_TRUE(stated.at("hp").is_null()) << "no HP known is null, not an object of nulls";
    EXPECT_TRUE(stated.at("ping").is_null());
    EXPECT_TRUE(stated.at("jitter").is_null());
    // With a store but nobody in it the party is an empty list; null is kept for a missing store
    // or a missing permission.
    EXPECT_EQ(stated.at("party"), json::array());

    // An id the host has not loaded gives an error and no reply at all.
    EXPECT_EQ(build_hello(*m_host, "ghost", with_state()).error().message(), "plugin not loaded");
}

// Each topic goes only to a plugin holding its exact permission; the names of
// the party only to an installed plugin that also holds the character, and the
// bag only to one holding the inventory too.
TEST_F(PluginHelloTest, tells_each_plugin_only_what_its_permissions_allow)
{
    install("bare", json::array({ "storage" }));
    // Permissions are compared with their case, so these two open nothing although the plugin
    // itself loads.
    install("cased", json::array({ "Events:Character", "events:Party" }));
    install("me", json::array({ "events:character" }));
    install("bag", json::array({ "events:character", "events:inventory" }));
    install("crowd", json::array({ "events:party" }));
    install("friends", json::array({ "events:party", "events:character" }));
    // Holds the same permissions as friends but comes from a developer folder, so it gets the
    // members with their names blanked.
    develop("devfriends", json::array({ "events:party", "events:character" }));
    m_host->load_all();
    // 1001 is the local player with 4000 of 9000 HP, and 1002 is a second member whose 10 HP must
    // not show up in the hp value.
    test::StoreSetup(*m_store).local(1001).life(1001, 4000, 9000).name(1001, "Ann").name(1002, "Bo").life(1002, 10);

    struct Case {
        char const* id;
        bool character;
        bool inventory;
        bool hp;
        // With a value, the party is listed: true means with names, false means each name is null.
        std::optional<bool> names; // none: no party at all
    } const cases[] = {
        { "bare", false, false, false, std::nullopt },
        { "cased", false, false, false, std::nullopt },
        { "me", true, false, true, std::nullopt },
        { "bag", true, true, true, std::nullopt },
        { "crowd", false, false, false, false },
        { "friends", true, false, true, true },
        { "devfriends", true, false, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        json const reply = hello(c.id, with_state());
        // A value that is held back turns null but its key stays, so the count is 19 for each
        // plugin.
        ASSERT_EQ(reply.size(), 19u);
        EXPECT_EQ(reply.at("character").is_object(), c.character);
        // contains() is false on a null value too, so this also holds for plugins that get no
        // character.
        EXPECT_EQ(reply.at("character").contains("inventory"), c.inventory);
        if (c.hp)
            EXPECT_EQ(reply.at("hp"), (json { { "hp", 4000 }, { "max", 9000 } }));
        else
            EXPECT_TRUE(reply.at("hp").is_null());
        if (!c.names) {
            EXPECT_TRUE(reply.at("party").is_null());
            continue;
        }
        json const& party = reply.at("party");
        // The entries are read by index below, so the size has to be right first.
        ASSERT_EQ(party.size(), 2u) << party.dump();
        EXPECT_EQ(party[0].at("id"), 1001);
        EXPECT_EQ(party[0].at("name"), *c.names ? json("Ann") : json(nullptr));
        EXPECT_EQ(party[1].at("name"), *c.names ? json("Bo") : json(nullptr));
    }
}

TEST(PluginHelloVisible, only_the_exact_text_hidden_starts_a_page_hidden)
{
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    // Only the string hidden under the plugin's own id hides the page. Other spellings, other
    // types and text that does not parse all fall back to visible, so a damaged setting cannot
    // make a page vanish.
    struct Case {
        char const* name;
        std::optional<std::string> kept;
        bool visible;
    } const cases[] = {
        { "nothing kept", std::nullopt, true },
        { "hidden", R"({"probe":"hidden","other":"shown"})", false },
        { "shown", R"({"probe":"shown"})", true },
        { "another plugin hidden", R"({"other":"hidden"})", true },
        { "upper case", R"({"probe":"Hidden"})", true },
        { "with a blank", R"({"probe":"hidden "})", true },
        { "a boolean", R"({"probe":false})", true },
        { "no object", R"(["hidden"])", true },
        { "no JSON", R"({"probe":"hidden")", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before has kept.
        settings->clear();
        if (c.kept)
            settings->set("dpsMeter.pluginWindows", *c.kept);
        EXPECT_EQ(starts_visible(settings.get(), "probe"), c.visible);
    }
    EXPECT_TRUE(starts_visible(nullptr, "probe")) << "without the application state";
}

// The kept events come back oldest first, only the plugin's own, and a second
// hello gets them again: the page skips what it has handed over.
TEST_F(PluginHelloTest, replays_the_plugins_kept_events_in_order_and_keeps_them)
{
    install("probe", json::array());
    install("other", json::array());
    m_host->load_all();
    // Builds an event whose fields follow from its number: 4 gives an at of 1004 and an n of 4, so
    // a swapped or foreign event shows up in the comparison.
    auto event = [](std::string const& plugin, int seq) {
        return json { { "at", 1000 + seq }, { "character", nullptr }, { "data", { { "n", seq } } }, { "event", "kda" }, { "plugin", plugin }, { "seq", seq } };
    };
    auto& replay = m_host->replay_buffers();
    replay.keep("probe", event("probe", 1).dump());
    replay.keep("other", event("other", 2).dump());
    // Cut off in the middle, so it does not parse: the hello leaves it out and still delivers the
    // event after it.
    replay.keep("probe", R"({"seq":3,"event":)");
    replay.keep("probe", event("probe", 4).dump());

    json const expected = json::array({ event("probe", 1), event("probe", 4) });
    EXPECT_EQ(hello("probe", with_state()).at("replay"), expected);
    EXPECT_EQ(hello("probe", with_state()).at("replay"), expected) << "a second hello replays the same";
    // Three and not two, since the broken text is skipped in the reply but stays in the buffer.
    EXPECT_EQ(replay.replay_of("probe").size(), 3u) << "the kept texts stay as they were";
}

TEST_F(PluginHelloTest, supply_boards_are_null_until_a_list_with_boards_came)
{
    // No permissions at all, and the boards still arrive below: they are not tied to one.
    install("probe", json::array());
    m_host->load_all();
    EXPECT_TRUE(hello("probe", with_state()).at("supplyBoards").is_null()) << "none came";
    // A list that came but is empty looks the same to the page as no list.
    m_store->events().set_supply_boards({});
    EXPECT_TRUE(hello("probe", with_state()).at("supplyBoards").is_null()) << "an empty list";
    m_store->events().set_supply_boards({ combat::SupplyBoard { .board = 7, .tab = 1, .start = 1000, .end = 2000, .requests = { 3 } } });
    auto const boards = hello("probe", with_state()).at("supplyBoards");
    // Ends the test before the lookup below, which would throw on a null value.
    ASSERT_TRUE(boards.is_object()) << boards.dump();
    EXPECT_EQ(boards.at("boards").size(), 1u);
}

}
}
