/*
 * Runs plugin_character_sheets under a range of window labels and arguments and checks who gets an
 * answer. The fixture registers the app state first, because the settings and the plugin host are
 * reached through it. The test asks once with no host managed, then writes three plugin folders,
 * manages a host and goes through a table of callers. A row holds either the exact refusal text or
 * no error, and then the reply must be an array.
 */
#include "app/commands/plugin_sheet_commands.h"

#include "app/plugin_host_seam.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"
#include "support/recording_plugin_seam.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class PluginSheetCommands : public ::testing::Test {
protected:
    PluginSheetCommands() { m_app.register_state(); }
    // The hook is not a member of the fixture, so it is cleared by hand; this body runs before
    // m_app is destroyed.
    ~PluginSheetCommands() override { capture::set_message_hook(nullptr); }

    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args, std::string const& label)
    {
        return test::run_command(m_app.handle(), handler, name, std::move(args), label);
    }

    test::LoopApp m_app;
    test::ScopedPluginSeam m_plugins;
};

// A page asks for the sheets as its own plugin: its window's plugin, or the
// docked plugin the dock names, and only with "events:stats".
TEST_F(PluginSheetCommands, character_sheets_go_only_to_a_calling_plugin_holding_the_stats_permission)
{
    // Has to come before a host is managed below: without one, even a plugin window's label gets
    // this text.
    EXPECT_EQ(run(plugin_character_sheets, "plugin_character_sheets", json::object(), "plugin-stats")->error(), "plugins are not available");

    test::write_plugin(m_app.folder / "plugins" / "stats", "stats", { { "permissions", { "events:stats" } } });
    test::write_plugin(m_app.folder / "plugins" / "nosy", "nosy", { { "permissions", { "storage" } } });
    test::write_plugin(m_app.folder / "plugins" / "solo", "solo", { { "permissions", { "events:stats" } } });
    // A JSON list of ids kept as text. It takes "solo" out of the dock, so the dock may not name
    // it below.
    m_app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["solo"])");
    auto host = new_plugin_host(m_app.handle(), *m_app.state);
    m_app.shell.state().manage(host);
    host->load_all();

    std::string const refused = R"(the plugin lacks the "events:stats" permission)";
    // The `plugin` argument counts from the dock alone: "plugin-solo" naming "nosy" is still
    // answered as "solo", and "plugin-nosy" naming "stats" is still refused.
    struct Case {
        char const* label;
        json args;
        std::optional<std::string> error; // none: the list of sheets
    } const cases[] = {
        { "plugin-stats", json::object(), std::nullopt },
        { "plugin-solo", { { "plugin", "nosy" } }, std::nullopt },
        { "plugin-nosy", json::object(), refused },
        { "plugin-nosy", { { "plugin", "stats" } }, refused },
        { "plugins-dock", { { "plugin", "stats" } }, std::nullopt },
        { "plugins-dock", { { "plugin", "nosy" } }, refused },
        { "plugins-dock", { { "plugin", "solo" } }, "that plugin is not in the dock" },
        { "plugins-dock", json::object(), "the dock names no plugin" },
        { "plugin-ghost", json::object(), R"(the plugin lacks the "events:stats" permission)" },
        { "pw_stats_big", json::object(), "not a plugin window" },
        { "main", { { "plugin", "stats" } }, "not a plugin window" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        auto outcome = run(plugin_character_sheets, "plugin_character_sheets", c.args, c.label);
        if (c.error)
            EXPECT_EQ(outcome->error(), *c.error);
        else
            EXPECT_TRUE(outcome->value().is_array()) << outcome->text;
    }
}

}
}
