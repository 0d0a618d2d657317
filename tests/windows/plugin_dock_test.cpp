/*
 * Checks the window that gathers plugins as tabs: which tabs it has, when it is on screen, and how
 * it opens, closes, folds and moves. Most tests write settings rows, call sync_dock or one of the
 * dock commands, let the runtime build the window, and then read the fake shell's windows and
 * events. The settings hold the lasting state (docked, turned off, shown, closed with), so a test
 * that writes them directly must sync before the window follows. Openings also depend on the front
 * window, which a scripted probe supplies.
 */
#include "windows/plugin_dock.h"

#include "plugins/delivery/plugin_feed.h"
#include "plugins/host/plugin_host.h"
#include "plugins/host/window_states.h"
#include "support/host_seam.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/monitors.h"
#include "support/plugin_folders.h"
#include "windows/plugin_windows.h"
#include "windows/rule_hidden_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

namespace ky::windows {
namespace {

using nlohmann::json;
using shell::Point;
using shell::Size;
using Ids = std::vector<std::string>;

constexpr std::uint64_t GAME_WINDOW = 0x5000001;

// A front-window probe that can act once, at a chosen look, as if the user or
// another request did something while an opening was under way.
struct ActingDesk {
    test::FakeDesk desk;
    int looks { 0 };
    // Looks are counted from 1, so -1 matches none and the action stays unused until a test sets a
    // look.
    int act_at_look { -1 };
    std::function<void()> act;

    class Probe final : public front_window::Probe {
    public:
        explicit Probe(ActingDesk& owner)
            : m_owner(owner)
        {
        }
        front_window::Front front() override
        {
            // The action runs before the front is returned, so a change it makes is already seen
            // by this same look. It is taken out before it runs, so an action that opens the dock
            // itself, and so looks again from inside, cannot start it a second time.
            if (++m_owner.looks == m_owner.act_at_look && m_owner.act)
                std::exchange(m_owner.act, nullptr)();
            return m_owner.desk.front;
        }
        bool give_front_to(std::uint64_t window) override
        {
            // Records the request and leaves desk.front as it is; tests count the entries to see
            // whether the dock was given the front.
            m_owner.desk.given_to.push_back(window);
            return true;
        }
        bool primary_button_held() override { return false; }

    private:
        // A reference, so probes opened one after another share one count of looks and one action.
        ActingDesk& m_owner;
    };
};

struct PluginDock : ::testing::Test {
    // The order matters: the state is registered before its settings are handed to the host, and
    // the plugin folders are written before load_all reads them. The meter is 400 by 300 at (100,
    // 100), and the placement test relies on that size. EXPECT is used because googletest's fatal
    // assertions cannot stand in a constructor.
    PluginDock()
    {
        app.register_state();
        app.watchers.open_probe = [this] { return std::unique_ptr<front_window::Probe>(std::make_unique<ActingDesk::Probe>(front)); };
        front.desk.front = { front_window::Holder::Game, GAME_WINDOW };
        for (std::string id : { "alpha", "beta", "gamma" })
            test::write_plugin(app.folder.path() / "plugins" / id, id, { { "name", "Name " + id } });
        host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = app.state->settings, .app_data_dir = app.folder.path() });
        app.shell.state().manage(host);
        seam.emplace(app.handle(), host);
        host->load_all();
        EXPECT_TRUE(app.shell.create_window({ .label = "main", .position = Point { 100, 100 }, .size = { 400, 300 } }));
    }

    Context context() { return app.handle(); }

    void set(std::map<std::string, std::string> const& rows)
    {
        // Rows are added on top of those already there, and a key not named keeps its value. Tests
        // with a table of cases therefore clear the settings first when a case needs the defaults.
        for (auto const& [key, value] : rows)
            app.state->settings->set(key, value);
    }
    std::string get(std::string const& key) { return app.state->settings->get(key).value_or("<missing>"); }

    // The dock window after the runtime built it.
    void build_dock()
    {
        // sync_dock asks for the window, and it comes into being when the runtime runs what is
        // ready. The ASSERT below leaves this helper alone; the calling test goes on after a
        // failure.
        app.runtime.run_ready();
        ASSERT_TRUE(app.shell.window_exists(DOCK_WINDOW));
    }

    bool dock_on_screen()
    {
        auto dock = app.shell.window(DOCK_WINDOW);
        return dock && dock->visible;
    }

    // What the dock page was told, in order: "event payload".
    std::vector<std::string> dock_events(std::string const& name)
    {
        // Only the payload goes into the list, dumped as JSON, so a string keeps its quotes: the
        // focus on beta is compared with R"("beta")". Events of the whole test pile up, so callers
        // look at the last one or cut off the older ones.
        std::vector<std::string> told;
        for (auto const& sent : app.shell.events())
            if (sent.target == DOCK_WINDOW && sent.event == name)
                told.push_back(sent.payload.dump());
        return told;
    }

    // The plugins told "visible", as "id=true/false", in order.
    std::vector<std::string> visible_told()
    {
        std::vector<std::string> told;
        // The event name is tested first because value() throws on a payload that is not a JSON
        // object.
        for (auto const& sent : app.shell.events())
            if (sent.event == "plugin-event" && sent.payload.value("event", "") == "visible")
                told.push_back(sent.payload["plugin"].get<std::string>() + "=" + sent.payload["data"].dump());
        return told;
    }

    Ids tab_ids(json const& layout)
    {
        Ids ids;
        for (auto const& tab : layout.at("tabs"))
            ids.push_back(tab.at("id").get<std::string>() + (tab.at("shown").get<bool>() ? "" : " (hidden)"));
        return ids;
    }

    test::LoopApp app;
    ActingDesk front;
    std::shared_ptr<plugins::PluginHost> host;
    // Optional because it needs the host, which the constructor body makes. As the last member it
    // is destroyed first, while the host and the app still exist.
    std::optional<test::ScopedHostSeam> seam;
};

// With no rows written a plugin is docked and shown. A window of its own or being turned off takes
// the tab away, while hiding leaves the tab in place and marks it as not shown.
TEST_F(PluginDock, tabs_follow_docking_turning_off_and_hiding)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> settings;
        Ids tabs;
    } const cases[] = {
        { "every plugin docked", {}, { "alpha", "beta", "gamma" } },
        { "one in its own window", { { "dpsMeter.pluginsOwnWindow", R"(["beta"])" } }, { "alpha", "gamma" } },
        { "one turned off", { { "dpsMeter.pluginsDisabled", R"(["alpha"])" } }, { "beta", "gamma" } },
        { "one hidden keeps its tab", { { "dpsMeter.pluginWindows", R"({"gamma":"hidden","alpha":"shown"})" } }, { "alpha", "beta", "gamma (hidden)" } },
        { "every plugin in its own window", { { "dpsMeter.pluginsOwnWindow", R"(["alpha","beta","gamma"])" } }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app.state->settings->clear();
        set(c.settings);
        auto layout = dock_layout_json(context());
        EXPECT_EQ(tab_ids(layout), c.tabs);
        if (!layout["tabs"].empty())
            EXPECT_EQ(layout["tabs"][0]["name"], "Name " + layout["tabs"][0]["id"].get<std::string>());
    }
}

TEST_F(PluginDock, the_dock_is_on_screen_exactly_while_a_docked_tab_is_shown)
{
    set({ { "dpsMeter.pluginWindows", R"({"alpha":"hidden","beta":"hidden","gamma":"hidden"})" }, { "dpsMeter.showMeter", "false" } });
    // The meter starts hidden, in the window and in the setting, so that its return further down
    // can be told from its never having left.
    ASSERT_TRUE(app.shell.hide("main"));
    sync_dock(context(), std::nullopt);
    build_dock();
    EXPECT_FALSE(dock_on_screen()) << "with no tab shown the dock is built hidden";
    EXPECT_EQ(app.shell.window(DOCK_WINDOW)->spec.size, (Size { 380, 520 }));

    // This changes the plugin's stored state; the sync after it brings the dock on screen and
    // tells the page which tab to bring forward.
    set_window_state(context(), host.get(), "beta", "shown");
    sync_dock(context(), "beta");
    EXPECT_TRUE(dock_on_screen());
    EXPECT_EQ(dock_events("dock-focus"), Ids { R"("beta")" });
    EXPECT_EQ(tab_ids(json::parse(dock_events("dock-layout").back())), (Ids { "alpha (hidden)", "beta", "gamma (hidden)" }));

    set_window_state(context(), host.get(), "beta", "hidden");
    sync_dock(context(), std::nullopt);
    EXPECT_FALSE(dock_on_screen());
    EXPECT_EQ(get("dpsMeter.showMeter"), "true") << "the meter comes back when nothing else is on screen";

    // Undocking the last docked plugin closes the dock, and a pending opening gives up.
    auto const before = dock_state(app.shell)->requests.value();
    set({ { "dpsMeter.pluginsOwnWindow", R"(["alpha","beta","gamma"])" } });
    sync_dock(context(), std::nullopt);
    EXPECT_FALSE(app.shell.window_exists(DOCK_WINDOW));
    EXPECT_GT(dock_state(app.shell)->requests.value(), before);
}

TEST_F(PluginDock, a_dock_whose_plugins_all_hide_while_the_game_is_closed_does_not_come_back_without_the_game)
{
    // The flag does not belong to this fixture's app, so its value is noted here and put back at
    // the end of the test.
    bool const game_was_running = plugins::game_running();
    set({ { "dpsMeter.pluginWindows", R"({"alpha":"hidden","beta":"hidden","gamma":"hidden"})" } });
    sync_dock(context(), std::nullopt);
    build_dock();
    set_window_state(context(), host.get(), "beta", "shown");
    // Beta is the one tab shown, and it is on the hide list in all three cases. The second case
    // still shows the dock because gamma, though hidden itself, is not on the list: the rule asks
    // about each docked plugin, not just the shown ones.
    struct Case {
        char const* name;
        char const* hide_closed;
        bool game_running;
        bool on_screen;
    } const cases[] = {
        { "every docked plugin hides and the game is closed", R"(["alpha","beta","gamma"])", false, false },
        { "one docked plugin does not hide", R"(["alpha","beta"])", false, true },
        { "the game runs", R"(["alpha","beta","gamma"])", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app.shell.hide(DOCK_WINDOW));
        (void)app.state->desk.drop_reason_everywhere(HideReason::GameClosed); // each case starts with nothing hidden by the rule
        set({ { "dpsMeter.pluginsHideClosed", c.hide_closed } });
        plugins::set_game_running(c.game_running);
        sync_dock(context(), std::nullopt);
        EXPECT_EQ(dock_on_screen(), c.on_screen);
        EXPECT_EQ(app.state->desk.holds(DOCK_WINDOW, HideReason::GameClosed), !c.on_screen) << "the game-closed rule shows it when the game runs";
    }
    plugins::set_game_running(game_was_running);
}

TEST_F(PluginDock, an_opening_brings_its_tab_forward_unless_something_newer_happened_meanwhile)
{
    // The opening looks at the front window at its start (look 1) and when it
    // asks whether it is still current (look 2); `act` runs at look 2.
    struct Case {
        char const* name;
        std::function<void(PluginDock&)> act;
        Ids focused;
        // True also when the newer opening for beta wins, since the one window handed the front is
        // then the dock that beta asked for.
        bool dock_given_the_front;
        std::optional<std::string> given_up; // the DEBUG line of alpha's opening
    } const cases[] = {
        { "nothing happens", nullptr, { R"("alpha")" }, true, std::nullopt },
        { "a newer opening for beta", [](PluginDock& t) { EXPECT_TRUE(open_dock_for(t.context(), "beta")); }, { R"("beta")" }, true,
            "Dock: opening alpha given up (a newer request true, 0 ms, tab shown true, focus unchanged true)" },
        { "the dock is hidden", [](PluginDock& t) { hide_dock(t.context()); }, {}, false,
            "Dock: opening alpha given up (a newer request true, 0 ms, tab shown true, focus unchanged true)" },
        { "2 s pass", [](PluginDock& t) { t.app.runtime.advance(std::chrono::seconds(2)); }, {}, false,
            "Dock: opening alpha given up (a newer request false, 2000 ms, tab shown true, focus unchanged true)" },
        { "another window comes to the front", [](PluginDock& t) { t.front.desk.front.window = GAME_WINDOW + 1; }, {}, false,
            "Dock: opening alpha given up (a newer request false, 0 ms, tab shown true, focus unchanged false)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a dock, so the opening has to build it and the visibility
        // checked below is its own doing.
        if (app.shell.window_exists(DOCK_WINDOW))
            ASSERT_TRUE(app.shell.destroy(DOCK_WINDOW));
        auto const events_before = dock_events("dock-focus").size();
        front.desk.front.window = GAME_WINDOW;
        front.desk.given_to.clear();
        front.looks = 0;
        front.act_at_look = 2;
        front.act = c.act ? std::function<void()>([&] { c.act(*this); }) : nullptr;
        test::LogCapture log;

        // Giving up is not an error, so the answer is true in all five cases. In the beta case the
        // second opening runs to its end inside alpha's second look; alpha then finds a newer
        // request and stops. No run_ready follows, because the dock already exists when the call
        // returns.
        EXPECT_TRUE(open_dock_for(context(), "alpha"));

        auto focused = dock_events("dock-focus");
        focused.erase(focused.begin(), focused.begin() + static_cast<std::ptrdiff_t>(events_before));
        EXPECT_EQ(focused, c.focused);
        EXPECT_EQ(front.desk.given_to.size(), c.dock_given_the_front ? 1U : 0U);
        EXPECT_EQ(dock_on_screen(), c.dock_given_the_front) << "a dock built for a request that gave up stays hidden";
        std::optional<std::string> given_up;
        for (auto const& line : log.messages(logging::Level::Debug))
            if (line.starts_with("Dock: opening alpha given up"))
                given_up = line;
        EXPECT_EQ(given_up, c.given_up);
        (void)dock_hello(context()); // takes the focus left for the page
    }
}

TEST_F(PluginDock, no_window_in_front_at_the_start_leaves_the_dock_hidden_with_its_focus_for_the_page)
{
    // The opening still succeeds and builds the dock, but does not show it. The focus on gamma
    // waits for the page, and the first dock_hello hands it over and clears it.
    front.desk.front = { front_window::Holder::Nobody, 0 };
    EXPECT_TRUE(open_dock_for(context(), "gamma"));
    EXPECT_FALSE(dock_on_screen());
    EXPECT_EQ(dock_hello(context()).value("focus", "<none>"), "gamma");
    EXPECT_EQ(dock_hello(context()).value("focus", "<none>"), "<none>") << "a reloaded page gets no focus";
}

TEST_F(PluginDock, an_opening_for_a_plugin_outside_the_dock_is_refused)
{
    set({ { "dpsMeter.pluginsOwnWindow", R"(["alpha"])" }, { "dpsMeter.pluginsDisabled", R"(["beta"])" } });
    // A window of its own, being turned off and an unknown id all get the same answer, and none of
    // them may leave a dock window behind.
    for (std::string id : { "alpha", "beta", "missing" }) {
        SCOPED_TRACE(id);
        auto opened = open_dock_for(context(), id);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "that plugin is not in the dock");
    }
    EXPECT_FALSE(app.shell.window_exists(DOCK_WINDOW));
}

TEST_F(PluginDock, closing_remembers_the_shown_tabs_and_one_shown_tab_brings_the_others_back)
{
    set({ { "dpsMeter.pluginWindows", R"({"gamma":"hidden"})" } });
    sync_dock(context(), std::nullopt);
    build_dock();
    ASSERT_TRUE(dock_on_screen());

    // Closing writes down the shown tabs first and then marks every docked plugin hidden. In the
    // other order the list would come out empty and there would be nothing to bring back.
    close_dock(context());
    EXPECT_EQ(get("dpsMeter.pluginDockClosedWith"), R"(["alpha","beta"])");
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"alpha":"hidden","beta":"hidden","gamma":"hidden"})");
    EXPECT_FALSE(dock_on_screen());

    // beta comes back by itself; alpha, remembered with it, follows; gamma stays hidden.
    set_window_state(context(), host.get(), "beta", "shown");
    // The sync does the restoring: it finds a shown tab and a remembered list, shows the rest of
    // that list and empties it, so that a later sync does not undo what the user hides.
    sync_dock(context(), "beta");
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"alpha":"shown","beta":"shown","gamma":"hidden"})");
    EXPECT_EQ(get("dpsMeter.pluginDockClosedWith"), "[]");
    EXPECT_TRUE(dock_on_screen());

    // Closing with nothing shown remembers nothing.
    set({ { "dpsMeter.pluginWindows", R"({"alpha":"hidden","beta":"hidden","gamma":"hidden"})" } });
    close_dock(context());
    EXPECT_EQ(get("dpsMeter.pluginDockClosedWith"), "[]");
}

TEST_F(PluginDock, the_dock_button_closes_a_dock_on_screen_and_reopens_it_on_the_tabs_it_closed_with)
{
    set({ { "dpsMeter.pluginWindows", R"({"alpha":"hidden"})" } });
    sync_dock(context(), std::nullopt);
    build_dock();

    // The answer tells whether the dock is open afterwards: false for this closing, true for the
    // reopening below.
    auto closed = toggle_dock(context());
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed);
    EXPECT_FALSE(dock_on_screen());
    EXPECT_EQ(get("dpsMeter.pluginDockClosedWith"), R"(["beta","gamma"])");

    // beta has gone to a window of its own meanwhile: the dock reopens on gamma.
    set({ { "dpsMeter.pluginsOwnWindow", R"(["beta"])" } });
    auto const told_before = visible_told().size();
    // Of the remembered beta and gamma, beta is passed over because it is no longer docked, and
    // its stored state stays hidden. Alpha was hidden before the closing and stays so, which
    // leaves gamma as the one plugin told that it is visible.
    auto opened = toggle_dock(context());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened);
    EXPECT_TRUE(dock_on_screen());
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"alpha":"hidden","beta":"hidden","gamma":"shown"})");
    auto told = visible_told();
    told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(told_before));
    EXPECT_EQ(told, Ids { "gamma=true" });
}

TEST_F(PluginDock, the_dock_button_answers_when_it_has_nothing_to_open)
{
    // In the first case the remembered alpha is turned off and no other plugin is docked, so the
    // button finds nothing to open. In the second, "gone" comes first in the list and its failed
    // opening is the answer, although beta is docked.
    struct Case {
        char const* name;
        std::map<std::string, std::string> settings;
        std::string error;
    } const cases[] = {
        { "every plugin turned off", { { "dpsMeter.pluginsDisabled", R"(["alpha","beta","gamma"])" }, { "dpsMeter.pluginDockClosedWith", R"(["alpha"])" } },
            "no plugin is in the dock" },
        // A remembered tab is taken as it is; opening it finds no such plugin.
        { "a remembered plugin that is gone", { { "dpsMeter.pluginDockClosedWith", R"(["gone","beta"])" } }, "that plugin is not in the dock" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        app.state->settings->clear();
        set(c.settings);
        auto toggled = toggle_dock(context());
        ASSERT_FALSE(toggled);
        EXPECT_EQ(toggled.error().message(), c.error);
        EXPECT_FALSE(dock_on_screen());
    }
}

TEST_F(PluginDock, folding_keeps_the_size_from_before_the_first_fold)
{
    set({ { "dpsMeter.pluginWindowSize._dock", "300,400" } });
    sync_dock(context(), std::nullopt);
    build_dock();
    // The height asked for is kept between 24 and 120, and the minimum follows it so that the
    // window can shrink that far: 10 gives 24 and 300 gives 120. The second fold must not replace
    // the remembered 400 with 24, or unfolding in the third step would bring back a strip.
    struct Step {
        std::optional<double> height;
        Size size;
        Size minimum;
    } const steps[] = {
        { 10, { 300, 24 }, { 240, 24 } },
        { 300, { 300, 120 }, { 240, 120 } },
        { std::nullopt, { 300, 400 }, { 240, 120 } },
        { std::nullopt, { 300, 400 }, { 240, 120 } }, // not folded: nothing
    };
    for (auto const& step : steps) {
        // -1 stands for a step that unfolds.
        SCOPED_TRACE(step.height.value_or(-1));
        EXPECT_TRUE(fold_dock(context(), DOCK_WINDOW, step.height));
        auto dock = app.shell.window(DOCK_WINDOW);
        EXPECT_EQ(dock->size, step.size);
        EXPECT_EQ(dock->spec.min_size, step.minimum);
    }
    auto refused = fold_dock(context(), "plugin-alpha", 40);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "not the dock");
}

TEST_F(PluginDock, the_dock_comes_beside_the_meter_from_another_monitor)
{
    // The meter on the left monitor (0,0 1920x1080), the dock 380x520 on the right one.
    app.shell.set_monitors({ test::monitor("LEFT", { 0, 0, 1920, 1080 }, true), test::monitor("RIGHT", { 1920, 0, 2560, 1440 }) });
    sync_dock(context(), std::nullopt);
    build_dock();
    // The meter is 400 wide and the gap is 8. From x = 100 the dock goes to 100 + 400 + 8 = 508.
    // From x = 1520 the right side would need 1928 + 380, past the monitor's 1920, so it goes left
    // to 1520 - 8 - 380 = 1132; its top of 900 would put the bottom at 1420, so it moves up to
    // 1080 - 520 = 560.
    struct Case {
        char const* name;
        Point meter;
        Point dock;
        std::optional<Point> placed; // none: the dock button closes it instead
    } const cases[] = {
        { "room on the right", { 100, 200 }, { 2000, 50 }, Point { 508, 200 } },
        { "meter at the right edge", { 1520, 900 }, { 2000, 50 }, Point { 1132, 560 } },
        { "dock on the meter's monitor", { 100, 200 }, { 1000, 50 }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(app.shell.set_physical_position("main", c.meter));
        ASSERT_TRUE(app.shell.set_physical_position(DOCK_WINDOW, c.dock));
        EXPECT_EQ(dock_place_beside_meter(context()), c.placed);
        if (!c.placed)
            continue;
        // The dock is on screen but on another monitor, so the button moves it to the meter and
        // answers that it is open, instead of closing it.
        auto toggled = toggle_dock(context());
        ASSERT_TRUE(toggled);
        EXPECT_TRUE(*toggled);
        EXPECT_EQ(app.shell.window(DOCK_WINDOW)->position, *c.placed);
        EXPECT_TRUE(dock_on_screen());
    }
}

TEST_F(PluginDock, moving_a_plugin_between_the_dock_and_its_own_window)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> settings;
        std::string id;
        bool docked;
        std::optional<std::string> open_error; // what opening its own window answers
        std::string own_window_after;
        Ids opened; // own windows asked for
        std::optional<std::string> answer_error;
        bool dock_after;
    } const cases[] = {
        { "docking a plugin from its window", { { "dpsMeter.pluginsOwnWindow", R"(["beta","gamma"])" } }, "beta", true, std::nullopt, R"(["gamma"])",
            {}, std::nullopt, true },
        { "docking a turned-off plugin", { { "dpsMeter.pluginsOwnWindow", R"(["alpha","beta","gamma"])" }, { "dpsMeter.pluginsDisabled", R"(["beta"])" } },
            "beta", true, std::nullopt, R"(["alpha","gamma"])", {}, std::nullopt, false },
        { "undocking the only docked plugin", { { "dpsMeter.pluginsOwnWindow", R"(["beta","gamma"])" } }, "alpha", false, std::nullopt,
            R"(["beta","gamma","alpha"])", { "alpha" }, std::nullopt, false },
        { "undocking a turned-off plugin opens nothing", { { "dpsMeter.pluginsDisabled", R"(["alpha"])" } }, "alpha", false, std::nullopt,
            R"(["alpha"])", {}, std::nullopt, true },
        { "its window does not open", {}, "gamma", false, "no display", R"(["gamma"])", { "gamma" }, "no display", true },
        { "not a plugin id", {}, "Beta", true, std::nullopt, "<missing>", {}, "not a plugin id", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto const& label : app.shell.window_labels())
            if (label != "main")
                ASSERT_TRUE(app.shell.destroy(label));
        app.state->settings->clear();
        set(c.settings);
        // The plugin's own window exists before each call, so a docking case can show that it gets
        // closed.
        ASSERT_TRUE(app.shell.create_window({ .label = "plugin-" + c.id }));
        front.desk.front = { front_window::Holder::Game, GAME_WINDOW };

        Ids opened;
        // The callback stands in for opening the plugin's own window. It is asked for when a
        // plugin that is turned on leaves the dock, and its error becomes the answer of
        // set_docked.
        auto answer = set_docked(context(), c.id, c.docked, [&](std::string const& id) -> Result<void> {
            opened.push_back(id);
            if (c.open_error)
                return Error(*c.open_error);
            return {};
        });
        app.runtime.run_ready(); // a dock the sync asked for is built

        EXPECT_EQ(answer ? std::optional<std::string>() : answer.error().message(), c.answer_error);
        // The choice stays saved when the window fails to open, so gamma is still in the list. A
        // newly undocked id goes to the end, as alpha does after beta and gamma. The bad id is
        // refused before a row is written.
        EXPECT_EQ(get("dpsMeter.pluginsOwnWindow"), c.own_window_after);
        EXPECT_EQ(opened, c.opened);
        // Undocking the turned-off alpha still leaves a dock, built for beta and gamma by the
        // sync; docking the turned-off beta builds none, as no docked plugin is turned on.
        EXPECT_EQ(app.shell.window_exists(DOCK_WINDOW), c.dock_after);
        if (c.docked && !c.answer_error)
            EXPECT_FALSE(app.shell.window_exists("plugin-" + c.id)) << "its own window closes";
        if (!c.answer_error)
            EXPECT_TRUE(plugins::window_shown(app.state->settings.get(), c.id));
        if (c.docked && c.dock_after) {
            EXPECT_EQ(dock_events("dock-focus").back(), "\"" + c.id + "\"") << "the dock opens on its tab";
            EXPECT_TRUE(dock_on_screen());
        }
    }
}

TEST_F(PluginDock, the_dock_as_it_was_before_a_tab_showed_itself_is_kept_until_taken)
{
    set({ { "dpsMeter.pluginWindows", R"({"beta":"hidden"})" } });
    sync_dock(context(), std::nullopt);
    build_dock();
    ASSERT_TRUE(dock_on_screen());

    // Each record holds two facts from this moment: whether the dock was on screen and whether the
    // plugin's tab was shown. Alpha gets true and true, beta true and false.
    record_tab_state(context(), "alpha");
    record_tab_state(context(), "beta");
    // Unlike close_dock, this takes the window off the screen and leaves the stored tab states
    // alone, which is why gamma's record below has a hidden dock and a shown tab.
    hide_dock(context());
    set_window_state(context(), host.get(), "beta", "shown");
    record_tab_state(context(), "beta"); // the first record of a plugin stays
    record_tab_state(context(), "gamma");

    EXPECT_EQ(take_tab_record(context(), "alpha"), (DockTabRecord { .dock_visible = true, .tab_shown = true }));
    // Still the first record: the second call for beta came with the dock hidden and the tab
    // shown, and would have given the opposite of both values.
    EXPECT_EQ(take_tab_record(context(), "beta"), (DockTabRecord { .dock_visible = true, .tab_shown = false }));
    EXPECT_EQ(take_tab_record(context(), "gamma"), (DockTabRecord { .dock_visible = false, .tab_shown = true }));
    EXPECT_EQ(take_tab_record(context(), "beta"), std::nullopt) << "taking removes it";
}

}
}
