/*
 * Checks, as tables of cases, the rules that decide when a plugin window hides and when it shows
 * in menus. The first test writes two plugins to a temporary folder, loads them into a host and,
 * for each case, refills the settings and asks three rule functions about one window label. The
 * second needs neither host nor settings: it hands a list of windows and a record of hidden labels
 * to one decision, then compares both the steps returned and the record, which the call changes in
 * place.
 */
#include "plugins/places/visibility_rules.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "plugins/host/plugin_host.h"
#include "plugins/places/plugin_labels.h"
#include "plugins/places/plugin_visibility.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace ky::plugins {
namespace {

using Ids = std::vector<std::string>;
using Labels = std::set<std::string>;

// Two plugins, "a" and "b", loaded and in the dock unless a case says otherwise.
TEST(VisibilityRules, each_rule_reads_the_lists_of_the_window_s_plugins_leniently)
{
    // Rows fill these by position, so the order of the three fields must not change without
    // changing the rows.
    struct Expected {
        bool hide_closed;
        bool hide_unfocused;
        bool shown_in_menus;
    };
    struct Case {
        char const* name;
        char const* label;
        // Raw setting texts by key. A key left out of a row is missing from the settings, which is
        // not the same input as a list that is there but unreadable; both kinds have rows.
        std::map<std::string, std::string> settings;
        // Only the closed-game rule is given this. In the second row it turns that answer to false
        // while the unfocused rule, with the same list, still says true.
        bool game_running;
        Expected expected;
    } const cases[] = {
        { "own window, listed everywhere", "plugin-a",
            { { HIDE_CLOSED_KEY, R"(["b","a"])" }, { HIDE_UNFOCUSED_KEY, R"(["a"])" }, { SHOW_IN_MENUS_KEY, R"(["a"])" } }, false, { true, true, true } },
        { "the game running keeps the window", "plugin-a", { { HIDE_CLOSED_KEY, R"(["a"])" }, { HIDE_UNFOCUSED_KEY, R"(["a"])" } }, true,
            { false, true, false } },
        { "a widget follows its plugin", "pw_a_big", { { HIDE_CLOSED_KEY, R"(["a"])" }, { SHOW_IN_MENUS_KEY, R"(["a"])" } }, false, { true, false, true } },
        { "the dock hides only when all its plugins ask", "plugins-dock",
            { { HIDE_CLOSED_KEY, R"(["a"])" }, { HIDE_UNFOCUSED_KEY, R"(["b"])" }, { SHOW_IN_MENUS_KEY, R"(["b"])" } }, false, { false, false, true } },
        { "the dock with both listed", "plugins-dock",
            { { HIDE_CLOSED_KEY, R"(["a","b"])" }, { HIDE_UNFOCUSED_KEY, R"(["b","a"])" }, { SHOW_IN_MENUS_KEY, "[]" } }, false, { true, true, false } },
        { "a dock without plugins is never hidden", "plugins-dock",
            { { "dpsMeter.pluginsOwnWindow", R"(["a","b"])" }, { HIDE_CLOSED_KEY, R"(["a","b"])" }, { HIDE_UNFOCUSED_KEY, R"(["a","b"])" } }, false,
            { false, false, false } },
        { "the meter's windows have no plugins", "main",
            { { HIDE_CLOSED_KEY, R"(["a","b",""])" }, { HIDE_UNFOCUSED_KEY, R"(["a","b",""])" }, { SHOW_IN_MENUS_KEY, R"(["a","b",""])" } }, false,
            { false, false, false } },
        { "a missing menu list keeps shade-count up", "plugin-shade-count", {}, false, { false, false, true } },
        { "an unreadable menu list counts as its default", "plugin-shade-count", { { SHOW_IN_MENUS_KEY, R"({"a":1})" } }, false, { false, false, true } },
        { "the default holds only shade-count", "plugin-a", { { SHOW_IN_MENUS_KEY, "not json" } }, false, { false, false, false } },
        { "unreadable hide lists count as empty", "plugin-a", { { HIDE_CLOSED_KEY, "[\"a\"" }, { HIDE_UNFOCUSED_KEY, "[1]" } }, false,
            { false, false, false } },
    };
    // Declared first so that it is destroyed last, after the settings and the host that were given
    // its path.
    test::TempDir folder;
    test::ManualExecutor saves;
    auto settings = config::Settings::load(folder.path(), saves, std::nullopt);
    // Both plugins must be on disk before load_all runs: the dock cases need "a" and "b" loaded,
    // and a dock that holds no plugins never hides.
    test::write_plugin(folder / "plugins" / "a", "a", {});
    test::write_plugin(folder / "plugins" / "b", "b", {});
    PluginHost host(HostServices { .settings = settings, .app_data_dir = folder.path() });
    host.load_all();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One settings object serves all rows, so without this a list from the row before would
        // stay in force. The rows with an empty map depend on the menu list being absent.
        settings->clear();
        for (auto const& [key, value] : c.settings)
            settings->set(key, value);
        // For the dock the two hide rules need every plugin listed, while one is enough for the
        // menus. With "a" and "b" in it, a closed list of ["a"] leaves it up, but a menu list of
        // ["b"] shows it.
        EXPECT_EQ(hide_while_closed(*settings, &host, c.label, c.game_running), c.expected.hide_closed);
        EXPECT_EQ(hide_when_unfocused(*settings, &host, c.label), c.expected.hide_unfocused);
        EXPECT_EQ(shown_in_menus(*settings, &host, c.label), c.expected.shown_in_menus);
        // A window of one plugin hides with the game exactly when its plugin does.
        if (auto id = plugin_of_label(c.label))
            EXPECT_EQ(hidden_while_game_closed(*settings, *id, c.game_running), c.expected.hide_closed);
    }
    EXPECT_FALSE(hide_while_closed(*settings, nullptr, "plugins-dock", false)) << "without a host the dock holds no plugins";
    capture::set_message_hook(nullptr);
}

// A window is hidden and recorded only when the game is closed, all its plugins are listed and it
// is known to be visible. It comes back only if its label is in the record and one of the first
// two conditions no longer holds. That is why a window the player hid, never being recorded, stays
// hidden when the game starts.
TEST(VisibilityRules, the_game_closed_pass_records_what_it_hides_and_shows_back_only_that)
{
    struct Case {
        char const* name;
        std::vector<RuleWindow> windows;
        bool game_running;
        // Plugin ids, whereas the record and the steps hold window labels: listing "a" hides both
        // "plugin-a" and its widget "pw_a_x".
        Ids hide_closed;
        Labels recorded_before;
        // Empty steps mean that no window changes; they say nothing of the record, which may still
        // hold labels.
        GameClosedSteps steps;
        // Showing a window takes its label out of the record. A recorded label whose window is not
        // in the list gets no step and stays, as "plugin-a" does when only "main" is open.
        Labels recorded_after;
    } const cases[] = {
        { "the game closes: visible listed windows hide",
            { { "plugin-a", { "a" }, true }, { "plugin-b", { "b" }, true }, { "pw_a_x", { "a" }, true }, { "main", {}, true } }, false, { "a" }, {},
            { .hide = { "plugin-a", "pw_a_x" } }, { "plugin-a", "pw_a_x" } },
        { "a window the player hid is neither hidden nor recorded", { { "plugin-a", { "a" }, false } }, false, { "a" }, {}, {}, {} },
        { "a visibility that cannot be read is left alone", { { "plugin-a", { "a" }, std::nullopt } }, false, { "a" }, {}, {}, {} },
        { "a recorded window shown meanwhile stays recorded, not hidden twice", { { "plugin-a", { "a" }, true } }, false, { "a" }, { "plugin-a" }, {},
            { "plugin-a" } },
        { "the game runs: only recorded windows come back", { { "plugin-a", { "a" }, false }, { "plugin-b", { "b" }, false } }, true, { "a", "b" },
            { "plugin-a" }, { .show = { "plugin-a" } }, {} },
        { "a plugin taken off the list comes back while the game is closed", { { "plugin-a", { "a" }, false } }, false, {}, { "plugin-a" },
            { .show = { "plugin-a" } }, {} },
        { "the dock comes back when one of its plugins is not listed", { { "plugins-dock", { "a", "b" }, false } }, false, { "a" }, { "plugins-dock" },
            { .show = { "plugins-dock" } }, {} },
        { "a window without plugins any more comes back", { { "plugins-dock", {}, false } }, false, { "a" }, { "plugins-dock" },
            { .show = { "plugins-dock" } }, {} },
        { "a recorded window that is gone stays recorded", { { "main", {}, true } }, true, { "a" }, { "plugin-a" }, {}, { "plugin-a" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the rows are const and the decision updates the record it is given.
        auto recorded = c.recorded_before;
        EXPECT_EQ(decide_game_closed(c.windows, c.game_running, c.hide_closed, recorded), c.steps);
        EXPECT_EQ(recorded, c.recorded_after);
    }
}

}
}
