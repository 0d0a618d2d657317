/*
 * Runs set_plugin_theme and checks three things together: the reply, the text kept under
 * "dpsMeter.pluginTheme" and the broadcasts recorded by the plugin seam. A good theme is brought
 * to one form, compared with the kept text, and written and broadcast when the two differ. A bad
 * theme changes neither. The last test works without the fixture, since it needs an app whose
 * state was not registered.
 */
#include "app/commands/plugin_theme_commands.h"

#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/loop_app.h"
#include "support/recording_plugin_seam.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class PluginThemeCommands : public ::testing::Test {
protected:
    PluginThemeCommands() { m_app.register_state(); }
    ~PluginThemeCommands() override { capture::set_message_hook(nullptr); }

    // The label defaults to "settings", the window these tests call from.
    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label = "settings")
    {
        return test::run_command(m_app.handle(), handler, name, std::move(args), label);
    }

    std::optional<std::string> kept_theme() const { return m_app.state->settings->get("dpsMeter.pluginTheme"); }

    test::LoopApp m_app;
    test::ScopedPluginSeam m_plugins;
};

TEST_F(PluginThemeCommands, a_theme_that_is_not_three_colours_is_refused_and_nothing_changes)
{
    // The text a good theme would be kept as: no blanks and the members in alphabetical order. It
    // is set beforehand so that a refused call can be seen to leave it as it was.
    std::string const kept = R"({"accent":"#8fc2ff","bg":"#000000","panel":"#111111"})";
    m_app.state->settings->set("dpsMeter.pluginTheme", kept);
    json const good = { { "bg", "#000000" }, { "panel", "#111111" }, { "accent", "#8fc2ff" } };
    // Copies the good theme and spoils one member, so a refusal can come from that member alone.
    auto with = [&](char const* member, json value) {
        json theme = good;
        theme[member] = std::move(value);
        return json { { "theme", theme } };
    };
    // A missing `theme` is caught while the arguments are read and gets the longer text. A `theme`
    // that is there but has the wrong shape, null included, gets "not a theme".
    struct Case {
        char const* name;
        json args;
        std::string error;
    } const cases[] = {
        { "no theme", json::object(), "invalid args `theme` for command `set_plugin_theme`: command set_plugin_theme missing required key theme" },
        { "null", { { "theme", nullptr } }, "not a theme" },
        { "three digits", with("bg", "#fff"), "not a theme" },
        { "no hash", with("panel", "0a0e16"), "not a theme" },
        { "not hex", with("accent", "#0a0e1z"), "not a theme" },
        { "functional form", with("accent", "rgb(1,2,3)"), "not a theme" },
        { "a number", with("bg", 657942), "not a theme" },
        { "one missing", { { "theme", { { "bg", "#000000" }, { "panel", "#111111" } } } }, "not a theme" },
        { "a list", { { "theme", json::array({ "#000000", "#111111", "#8fc2ff" }) } }, "not a theme" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(set_plugin_theme, "set_plugin_theme", c.args)->error(), c.error);
        EXPECT_EQ(kept_theme(), kept);
    }
    // Checked once after the loop, as one broadcast from whichever row would be enough to fail it.
    EXPECT_TRUE(m_plugins->broadcasts().empty());
}

// The kept text, not the colours, decides: the same colours kept in another
// form are written once more in the one form, and told once.
TEST_F(PluginThemeCommands, a_changed_theme_is_kept_in_one_form_and_told_to_the_plugins_once)
{
    // What is sent below ends up as this: the colours in lower case, the members in alphabetical
    // order and the unknown member "fourth" dropped.
    std::string const lower = R"({"accent":"#8fc2ff","bg":"#0a0e16","panel":"#abcdef"})";
    json const told = { { "accent", "#8fc2ff" }, { "bg", "#0a0e16" }, { "panel", "#abcdef" } };
    json const sent = { { "bg", "#0A0E16" }, { "panel", "#ABCDEF" }, { "accent", "#8FC2FF" }, { "fourth", "#000000" } };
    // `broadcasts` is the running total since the test began, not the number for the step. After
    // "nothing kept" it is 1, and "the same again" leaves it at 1 because the kept text already
    // matches. The next four steps put a differing text in place and raise it by one each, to 5.
    struct Step {
        char const* name;
        std::optional<std::string> kept_before; // none: as the step before left it
        std::size_t broadcasts;
    } const steps[] = {
        { "nothing kept", std::nullopt, 1 },
        { "the same again", std::nullopt, 1 },
        { "kept in upper case", R"({"accent":"#8FC2FF","bg":"#0A0E16","panel":"#ABCDEF"})", 2 },
        { "kept in another order", R"({"bg":"#0a0e16","panel":"#abcdef","accent":"#8fc2ff"})", 3 },
        { "kept with blanks", R"({"accent": "#8fc2ff", "bg": "#0a0e16", "panel": "#abcdef"})", 4 },
        { "kept unreadable", "{", 5 },
        { "the same once more", std::nullopt, 5 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.kept_before)
            m_app.state->settings->set("dpsMeter.pluginTheme", *step.kept_before);
        // The same theme is sent in each step; what varies is the text kept before it. The reply
        // is null whether or not anything was written.
        auto outcome = run(set_plugin_theme, "set_plugin_theme", { { "theme", sent } });
        EXPECT_EQ(outcome->value(), json(nullptr));
        EXPECT_EQ(kept_theme(), lower);
        auto broadcasts = m_plugins->broadcasts();
        // ASSERT, because back() on an empty list is undefined.
        ASSERT_EQ(broadcasts.size(), step.broadcasts);
        EXPECT_EQ(broadcasts.back().event, "theme");
        EXPECT_EQ(broadcasts.back().data, told);
    }
}

// Uses a bare harness, where no state is registered, and calls the handler directly.
TEST(PluginThemeWithoutState, a_theme_before_the_state_exists_is_not_ready)
{
    test::CommandHarness harness;
    test::ScopedPluginSeam plugins;
    auto outcome = std::make_shared<test::CommandOutcome>();
    auto theme = json { { "bg", "#000000" }, { "panel", "#111111" }, { "accent", "#8fc2ff" } };
    auto call = harness.call("set_plugin_theme", { { "theme", theme } }, outcome, "settings");
    set_plugin_theme(call);
    EXPECT_EQ(outcome->error(), "not ready");
    auto refused = std::make_shared<test::CommandOutcome>();
    // With no state either, this call could have been answered "not ready"; the other text shows
    // the order of the two checks.
    auto bad_call = harness.call("set_plugin_theme", { { "theme", "x" } }, refused, "settings");
    set_plugin_theme(bad_call);
    EXPECT_EQ(refused->error(), "not a theme") << "the theme is checked first";
    EXPECT_TRUE(plugins->broadcasts().empty());
}

}
}
