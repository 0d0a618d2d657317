#include "windows/plugin_windows.h"

#include "plugins/host/plugin_host.h"
#include "support/loop_app.h"
#include "support/monitors.h"
#include "support/plugin_folders.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace ky::windows {
namespace {

using nlohmann::json;
using shell::Point;
using shell::Size;
using std::chrono::milliseconds;

class PluginWindows : public testing::Test {
protected:
    PluginWindows()
    {
        app.register_state();
        app.shell.set_monitors(test::two_monitors());
    }

    // Installs plugins (id and the members added to its manifest) and loads them.
    plugins::PluginHost& load(std::vector<std::pair<std::string, json>> const& plugins)
    {
        for (auto const& [id, extra] : plugins)
            test::write_plugin(app.folder / "plugins" / id, id, extra.is_object() ? extra : json::object());
        host = std::make_shared<plugins::PluginHost>(plugins::HostServices { .settings = app.state->settings, .app_data_dir = app.folder.path() });
        host->load_all();
        return *host;
    }

    void set(std::string const& key, std::string const& value) { app.state->settings->set(key, value); }
    std::optional<std::string> get(std::string const& key) { return app.state->settings->get(key); }

    shell::FakeShell::FakeWindow window(std::string const& label)
    {
        auto found = app.shell.window(label);
        EXPECT_TRUE(found) << label;
        return found.value_or(shell::FakeShell::FakeWindow {});
    }

    std::vector<std::string> calls_of(std::string const& label, std::string_view starting)
    {
        auto calls = window(label).calls;
        std::erase_if(calls, [&](std::string const& call) { return !call.starts_with(starting); });
        return calls;
    }

    void advance(milliseconds by) { app.runtime.advance_to(app.runtime.now() + by); }

    test::LoopApp app;
    std::shared_ptr<plugins::PluginHost> host;
};

TEST_F(PluginWindows, a_window_opens_at_its_kept_size_or_the_size_its_manifest_asks_for)
{
    struct Case {
        std::string id;
        json ui;
        std::optional<std::string> kept;
        Size size;
        Size min_size;
    };
    std::vector<Case> const cases {
        { "narrow", { { "panel", { { "width", 100 } } } }, std::nullopt, { 240, 510 }, { 240, 230 } },
        { "wide", { { "panel", { { "width", 5000 } } } }, std::nullopt, { 1200, 510 }, { 240, 230 } },
        { "flat", { { "panel", { { "height", 10 } } } }, std::nullopt, { 360, 90 }, { 240, 90 } },
        { "text-width", { { "panel", { { "width", "500" } } } }, std::nullopt, { 360, 510 }, { 240, 230 } },
        { "too-small", nullptr, "119,600", { 360, 510 }, { 240, 230 } },
        { "too-large", nullptr, "3000,2000", { 2000, 1600 }, { 240, 230 } },
        { "blanks", nullptr, " 400 , 300 ", { 400, 300 }, { 240, 230 } },
        { "semicolon", nullptr, "400;300", { 360, 510 }, { 240, 230 } },
    };
    std::vector<std::pair<std::string, json>> plugins;
    for (auto const& row : cases) {
        plugins.emplace_back(row.id, row.ui.is_null() ? json::object() : json { { "ui", row.ui } });
        if (row.kept)
            set("dpsMeter.pluginWindowSize." + row.id, *row.kept);
    }
    load(plugins);
    for (auto const& row : cases) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), row.id, true));
        auto const built = window("plugin-" + row.id);
        EXPECT_EQ(built.spec.size, row.size);
        EXPECT_EQ(built.spec.min_size, row.min_size);
    }
}

TEST_F(PluginWindows, a_window_is_a_frameless_keep_above_host_page_for_its_plugin)
{
    load({ { "notes", { { "name", "Notes <b>" } } } });
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", true));
    auto const built = window("plugin-notes");
    EXPECT_EQ(built.spec.url, shell::asset_url("plugin-host.html"));
    EXPECT_EQ(built.spec.title, "Notes <b> (plugin)");
    EXPECT_EQ(built.spec.startup_script, R"(window.__KY_PLUGIN_ID__ = "notes";)");
    EXPECT_EQ(built.spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(built.spec.decorations, shell::Decorations::Frameless);
    EXPECT_TRUE(built.spec.transparent);
    EXPECT_EQ(built.spec.focus_on_show, shell::FocusOnShow::Take);
    EXPECT_TRUE(built.visible);
}

TEST_F(PluginWindows, a_kept_place_is_used_only_while_a_work_area_holds_it)
{
    struct Case {
        std::string id;
        std::string kept;
        std::optional<Point> moved_to;
    };
    // Work areas: 0,0 1920x1080 and 1920,0 2560x1440; a window 360 wide.
    std::vector<Case> const cases {
        { "on-first", "100,200", Point { 100, 200 } },
        { "on-second", "3000,1000", Point { 3000, 1000 } },
        { "left-of-all", "-5000,10", std::nullopt },
        { "below-all", "100,1430", std::nullopt },
        { "thin-edge", "-340,10", std::nullopt },
        { "edge-48", "-312,10", Point { -312, 10 } },
        { "past-i32", "2147483648,5", std::nullopt },
        { "origin", "0,0", std::nullopt },
    };
    std::vector<std::pair<std::string, json>> plugins;
    for (auto const& row : cases) {
        plugins.emplace_back(row.id, json::object());
        set("dpsMeter.pluginWindow." + row.id, row.kept);
    }
    load(plugins);
    for (auto const& row : cases) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), row.id, true));
        std::vector<std::string> expected;
        if (row.moved_to)
            expected.push_back(fmt::format("set_physical_position {},{}", row.moved_to->x, row.moved_to->y));
        EXPECT_EQ(calls_of("plugin-" + row.id, "set_physical_position"), expected);
    }
}

TEST_F(PluginWindows, start_builds_own_windows_only_and_a_hidden_one_unmapped)
{
    load({ { "shown", {} }, { "hidden", {} }, { "docked", {} }, { "off", {} } });
    set("dpsMeter.pluginsOwnWindow", R"(["shown","hidden","off"])");
    set("dpsMeter.pluginsDisabled", R"(["off"])");
    set("dpsMeter.pluginWindows", R"({"hidden":"hidden","shown":"anything"})");
    open_plugin_windows(app.handle(), host.get());

    auto const shown = window("plugin-shown");
    EXPECT_TRUE(shown.visible);
    auto const hidden = window("plugin-hidden");
    EXPECT_EQ(hidden.spec.visibility, shell::Visibility::Hidden);
    EXPECT_EQ(hidden.spec.focus_on_show, shell::FocusOnShow::Leave);
    EXPECT_FALSE(hidden.visible);
    EXPECT_TRUE(hidden.calls.empty()) << "never shown, not even for a moment";
    EXPECT_FALSE(app.shell.window_exists("plugin-docked"));
    EXPECT_FALSE(app.shell.window_exists("plugin-off"));

    // A second pass leaves the open windows alone, the hidden one hidden.
    open_plugin_windows(app.handle(), host.get());
    EXPECT_FALSE(window("plugin-hidden").visible);
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "hidden", false));
    EXPECT_FALSE(window("plugin-hidden").visible);
    EXPECT_FALSE(window("plugin-hidden").focused);
}

TEST_F(PluginWindows, opening_fails_with_the_texts_of_a_missing_host_or_plugin)
{
    EXPECT_EQ(open_plugin_window(app.handle(), nullptr, "notes", true).error().message(), "plugins are not available");
    load({ { "notes", {} } });
    EXPECT_EQ(open_plugin_window(app.handle(), host.get(), "other", true).error().message(), "no such plugin");
    EXPECT_TRUE(app.shell.window_labels().empty());
}

TEST_F(PluginWindows, showing_applies_the_kept_place_three_more_times_without_focus)
{
    load({ { "notes", {} } });
    set("dpsMeter.pluginWindow.notes", "100,100");
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", false));
    ASSERT_TRUE(app.shell.set_physical_position("plugin-notes", { 700, 700 })); // the desktop shifts it
    show_at_kept_place(app.handle(), "plugin-notes", "notes");
    EXPECT_EQ(window("plugin-notes").position, (Point { 100, 100 }));
    ASSERT_TRUE(app.shell.set_physical_position("plugin-notes", { 105, 130 }));
    advance(milliseconds(500));
    auto const shown = window("plugin-notes");
    EXPECT_EQ(shown.position, (Point { 100, 100 }));
    EXPECT_TRUE(shown.visible);
    EXPECT_FALSE(shown.focused);
    EXPECT_EQ(std::ranges::count(shown.calls, "set_physical_position 100,100"), 5) << "built there, shown there, three more";
}

TEST_F(PluginWindows, moves_after_a_show_are_kept_once_per_wait_with_the_last_place)
{
    load({ { "notes", {} } });
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", true));
    show_at_kept_place(app.handle(), "plugin-notes", "notes");
    advance(milliseconds(500));
    on_plugin_window_moved(app.handle(), "plugin-notes", { 1, 1 }); // within 0.7 s of the show
    advance(milliseconds(1000));
    EXPECT_FALSE(get("dpsMeter.pluginWindow.notes")) << "the desktop's own answer to a show is not kept";

    auto const before = app.state->settings->generation();
    for (int step = 0; step < 5; ++step) {
        on_plugin_window_moved(app.handle(), "plugin-notes", { 200 + step, 300 });
        advance(milliseconds(100));
    }
    advance(milliseconds(99));
    EXPECT_FALSE(get("dpsMeter.pluginWindow.notes"));
    advance(milliseconds(1));
    EXPECT_EQ(get("dpsMeter.pluginWindow.notes"), "204,300");
    EXPECT_EQ(app.state->settings->generation(), before + 1) << "five moves, one write";

    // Labels that are no plugin window of ours keep nothing.
    on_plugin_window_moved(app.handle(), "plugin-NOTES", { 5, 5 });
    on_plugin_window_moved(app.handle(), "main", { 5, 5 });
    advance(milliseconds(1000));
    EXPECT_EQ(app.state->settings->generation(), before + 1);
}

TEST_F(PluginWindows, resizes_are_kept_in_logical_pixels_unless_the_window_is_hidden_or_small)
{
    load({ { "notes", {} } });
    set("dpsMeter.pluginsOwnWindow", R"(["notes"])");
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", true));
    on_plugin_window_resized(app.handle(), "plugin-notes", { 401, 119 });
    advance(milliseconds(700));
    EXPECT_FALSE(get("dpsMeter.pluginWindowSize.notes"));
    on_plugin_window_resized(app.handle(), "plugin-notes", { 401, 300 });
    advance(milliseconds(700));
    EXPECT_EQ(get("dpsMeter.pluginWindowSize.notes"), "401,300");

    ASSERT_TRUE(app.shell.hide("plugin-notes"));
    on_plugin_window_resized(app.handle(), "plugin-notes", { 800, 800 });
    advance(milliseconds(700));
    EXPECT_EQ(get("dpsMeter.pluginWindowSize.notes"), "401,300");
}

TEST_F(PluginWindows, a_fit_keeps_the_size_from_before_the_first_fit_until_it_is_given_back)
{
    load({ { "notes", {} } });
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", true));
    auto const original = window("plugin-notes").size;
    struct Step {
        std::optional<double> height;
        Size size;
        int min_height;
    };
    std::vector<Step> const steps {
        { std::nullopt, original, 230 }, // never fitted: nothing
        { 300, { original.width, 300 }, 230 },
        { 500, { original.width, 500 }, 230 },
        { 20, { original.width, 40 }, 40 },
        { 5000, { original.width, 1200 }, 230 },
        { std::nullopt, original, 230 },
        { 20, { original.width, 40 }, 40 },
        { std::nullopt, original, 230 },
        { std::nullopt, original, 230 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.height.value_or(-1));
        if (step.height)
            ASSERT_TRUE(fit_plugin_window(app.handle(), "plugin-notes", "notes", *step.height));
        else
            ASSERT_TRUE(restore_plugin_window(app.handle(), "plugin-notes", "notes"));
        auto const fitted = window("plugin-notes");
        EXPECT_EQ(fitted.size, step.size);
        EXPECT_EQ(fitted.spec.min_size, (Size { 240, step.min_height }));
    }
}

TEST_F(PluginWindows, the_window_state_is_kept_and_told_to_the_plugin)
{
    load({ { "notes", {} } });
    set("dpsMeter.pluginsOwnWindow", R"(["notes"])");
    ASSERT_TRUE(open_plugin_window(app.handle(), host.get(), "notes", true));
    set_window_state(app.handle(), host.get(), "notes", "hidden");
    set_window_state(app.handle(), host.get(), "other", "shown");
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"hidden","other":"shown"})");
    set_window_state(app.handle(), host.get(), "other", std::nullopt);
    EXPECT_EQ(get("dpsMeter.pluginWindows"), R"({"notes":"hidden"})");

    std::vector<json> told;
    for (auto const& sent : app.shell.events()) {
        if (sent.target == "plugin-notes" && sent.event == "plugin-event")
            told.push_back(sent.payload);
    }
    EXPECT_EQ(told, (std::vector<json> { { { "data", false }, { "event", "visible" }, { "plugin", "notes" } } }));
}

}
}
