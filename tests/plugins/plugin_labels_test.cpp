/*
 * Checks what a window label says about the plugin behind it. Labels come in three forms:
 * "plugin-" and an id for a plugin's own window, "plugins-dock" for the dock, and "pw_", an id,
 * "_" and a name for a widget. The tests compare the separate readings of one label, then settle
 * whom a call from that window acts for. Only the dock needs the page to name a plugin, and the
 * name has to be among the docked ones.
 */
#include "plugins/places/plugin_labels.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::plugins {
namespace {

using Opt = std::optional<std::string>;

TEST(PluginLabels, widget_labels_split_into_plugin_and_name_and_are_built_back)
{
    // The greatest lengths that still parse, 40 characters for an id and 32 for a name. The cases
    // near the end of the table add one character to each and expect no widget.
    std::string const longest_id(40, 'a');
    std::string const longest_name(32, 'b');
    // Neither part may hold an underscore, so a label splits in just one way and "pw_a_b_c" is
    // refused. The last case gives its length, 7, to keep the NUL in the string; without it the
    // text would end early and be the valid "pw_a_b".
    struct Case {
        std::string label;
        std::optional<WidgetLabel> widget;
    } const cases[] = {
        { "pw_a_b", WidgetLabel { "a", "b" } },
        { "pw_my-plugin_clock", WidgetLabel { "my-plugin", "clock" } },
        { "pw_" + longest_id + "_" + longest_name, WidgetLabel { longest_id, longest_name } },
        { "pw_a_b_c", std::nullopt },
        { "pw__b", std::nullopt },
        { "pw_a_", std::nullopt },
        { "pw_a", std::nullopt },
        { "pw_", std::nullopt },
        { "pw_A_b", std::nullopt },
        { "pw_a_B", std::nullopt },
        { "pw_a_b ", std::nullopt },
        { "PW_a_b", std::nullopt },
        { "xpw_a_b", std::nullopt },
        { "pw_" + longest_id + "a_b", std::nullopt },
        { "pw_a_" + longest_name + "b", std::nullopt },
        { std::string("pw_a_b\0", 7), std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_widget_label(c.label), c.widget);
        // Building is checked only for labels that parsed, and must give the same text back.
        if (c.widget)
            EXPECT_EQ(widget_label(c.widget->plugin, c.widget->name), c.label);
    }
}

// One row per label: the plugin it belongs to, its place key, whether the
// command guard treats it as a plugin page, and whom its calls act for when
// the page names the plugin "other" (which is docked).
TEST(PluginLabels, every_reading_of_one_label_agrees)
{
    std::string const longest_id(40, 'a');
    // The columns differ on purpose. "plugin-Xy" counts as a plugin page and yields the text "Xy",
    // but that is no valid id, so it has no place key and its calls are refused. A widget page
    // belongs to a plugin and yet has no place key and may not make these calls.
    struct Case {
        std::string label;
        Opt plugin;
        Opt place_key;
        bool plugin_page;
        std::string caller; // the plugin id, or the error text
    } const cases[] = {
        { "plugin-x", "x", "x", true, "x" },
        { "plugin-my-plugin2", "my-plugin2", "my-plugin2", true, "my-plugin2" },
        { "plugin-" + longest_id, longest_id, longest_id, true, longest_id },
        { "plugin-" + longest_id + "a", longest_id + "a", std::nullopt, true, "not a plugin window" },
        { "plugin-Xy", "Xy", std::nullopt, true, "not a plugin window" },
        { "plugin-CLOCK", "CLOCK", std::nullopt, true, "not a plugin window" },
        { "plugin-a_b", "a_b", std::nullopt, true, "not a plugin window" },
        { "plugin-", "", std::nullopt, true, "not a plugin window" },
        { "plugins-dock", std::nullopt, "_dock", true, "other" },
        { "plugins-dockx", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "pw_clock_big", "clock", std::nullopt, true, "not a plugin window" },
        { "pw_clock_Big", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "plugin", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "main", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "settings", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "_dock", std::nullopt, std::nullopt, false, "not a plugin window" },
        { "", std::nullopt, std::nullopt, false, "not a plugin window" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(plugin_of_label(c.label), c.plugin);
        EXPECT_EQ(window_place_key(c.label), c.place_key);
        EXPECT_EQ(is_plugin_window_label(c.label), c.plugin_page);
        // Every label is tried with the same docked name, so "other" may come back for the dock
        // alone; a plugin's own window still answers with its own id.
        auto caller = plugin_of_caller(c.label, "other", { "other" });
        EXPECT_EQ(caller ? *caller : caller.error().message(), c.caller);
    }
}

// A page speaks for no plugin but its own: its own window's label decides,
// whatever it names, and the dock may name only a plugin it shows.
TEST(PluginLabels, the_caller_is_the_window_s_own_plugin_or_one_the_dock_shows)
{
    // "solo" is left out of this list, so it stands for a plugin that has its own window and is
    // not in the dock.
    std::vector<std::string> const docked = { "clock", "meter-2" };
    // The dock has two refusals. A missing argument or one that is no valid id, such as 41
    // characters or a leading space, names no plugin; a valid id outside the list, such as "solo",
    // is not in the dock.
    struct Case {
        char const* name;
        std::string label;
        std::optional<std::string> argument;
        std::string answer;
    } const cases[] = {
        { "own window, no argument", "plugin-clock", std::nullopt, "clock" },
        { "own window naming a victim", "plugin-clock", "victim", "clock" },
        { "own window naming a docked plugin", "plugin-solo", "meter-2", "solo" },
        { "own window naming garbage", "plugin-solo", "A B", "solo" },
        { "dock naming a docked plugin", "plugins-dock", "meter-2", "meter-2" },
        { "dock naming one with its own window", "plugins-dock", "solo", "that plugin is not in the dock" },
        { "dock naming nobody", "plugins-dock", std::nullopt, "the dock names no plugin" },
        { "dock naming the empty id", "plugins-dock", "", "the dock names no plugin" },
        { "dock naming a capital", "plugins-dock", "Clock", "the dock names no plugin" },
        { "dock naming 41 characters", "plugins-dock", std::string(41, 'a'), "the dock names no plugin" },
        { "dock naming a padded id", "plugins-dock", " clock", "the dock names no plugin" },
        { "widget naming its plugin", "pw_clock_big", "clock", "not a plugin window" },
        { "meter naming a plugin", "main", "clock", "not a plugin window" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the case has no argument, which keeps "no argument" apart from the
        // empty text. The view points into the case, which outlives the call.
        std::optional<std::string_view> argument;
        if (c.argument)
            argument = *c.argument;
        auto caller = plugin_of_caller(c.label, argument, docked);
        EXPECT_EQ(caller ? *caller : caller.error().message(), c.answer);
    }
}

}
}
