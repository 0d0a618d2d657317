/*
 * Checks what `plugin_hello` answers to each kind of window, and which plugin's widgets it closes
 * when the page starts afresh. The caller is known by its window label: a plugin window speaks for
 * its own plugin, while the dock must name one in the arguments. Plugins are written to a
 * temporary folder and loaded by a real host, which has to be managed in the shell's state before
 * the command can find it.
 */
#include "app/commands/plugin_commands.h"

#include "app/plugin_host_seam.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

class PluginHelloCommand : public ::testing::Test {
protected:
    // The application state must be registered first, since `load_plugins` reads the settings and
    // builds the host from it.
    PluginHelloCommand() { m_app.register_state(); }
    // The hook is set through a free function and so is not tied to this fixture. This body runs
    // before the members are destroyed, so the hook is gone before the host and the app are.
    ~PluginHelloCommand() override { capture::set_message_hook(nullptr); }

    std::shared_ptr<test::CommandOutcome> hello(std::string const& label, json args)
    {
        return test::run_command(m_app.handle(), &plugin_hello, "plugin_hello", std::move(args), label);
    }

    // "probe" and "docked" live in the dock, "solo" in a window of its own.
    void load_plugins()
    {
        for (char const* id : { "probe", "docked", "solo" })
            test::write_plugin(m_app.folder / "plugins" / id, id);
        // The folders and this setting are in place before `load_all()`, so the load finds three
        // plugins and one of them with its own window.
        m_app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["solo"])");
        m_host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(m_host);
        m_host->load_all();
    }

    test::LoopApp m_app;
    std::shared_ptr<plugins::PluginHost> m_host;
};

// The plugin that speaks is its window's own, or the docked one the dock names;
// `fresh` is a boolean or nothing.
TEST_F(PluginHelloCommand, answers_the_calling_plugins_hello_or_why_not)
{
    // Has to come before `load_plugins()`: this is the answer while no host is managed.
    EXPECT_EQ(hello("plugin-probe", json::object())->error(), "plugins are not available");
    load_plugins();

    std::string const not_a_flag = "invalid args `fresh` for command `plugin_hello`: ";
    // A plugin window's label wins over the `plugin` argument, so "plugin-probe" naming "docked"
    // still gets probe's hello. That argument is still type-checked, as the row with 7 shows. A
    // null `fresh` counts as absent, but 1 is not taken for true.
    struct Case {
        char const* label;
        json args;
        std::string answer; // the id the hello is for, or the error text
        bool ok;
    } const cases[] = {
        { "plugin-probe", json::object(), "probe", true },
        { "plugin-probe", { { "plugin", "docked" } }, "probe", true },
        { "plugin-solo", { { "fresh", false } }, "solo", true },
        { "plugin-probe", { { "fresh", nullptr } }, "probe", true },
        { "plugins-dock", { { "plugin", "docked" }, { "fresh", true } }, "docked", true },
        { "plugins-dock", json::object(), "the dock names no plugin", false },
        { "plugins-dock", { { "plugin", "solo" } }, "that plugin is not in the dock", false },
        { "main", { { "plugin", "probe" } }, "not a plugin window", false },
        { "pw_probe_clock", json::object(), "not a plugin window", false },
        { "plugin-ghost", json::object(), "plugin not loaded", false },
        { "plugin-probe", { { "fresh", "yes" } }, not_a_flag + "invalid type: string \"yes\", expected a boolean", false },
        { "plugin-probe", { { "fresh", 1 } }, not_a_flag + "invalid type: integer `1`, expected a boolean", false },
        { "plugin-probe", { { "plugin", 7 } }, "invalid args `plugin` for command `plugin_hello`: invalid type: integer `7`, expected a string", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        auto outcome = hello(c.label, c.args);
        if (!c.ok) {
            EXPECT_EQ(outcome->error(), c.answer);
            continue;
        }
        json const reply = outcome->value();
        ASSERT_TRUE(reply.is_object()) << outcome->text;
        EXPECT_EQ(reply.at("manifest").at("id"), c.answer);
        // The size is exact, so a key added to the hello or taken from it must be changed here
        // too.
        EXPECT_EQ(reply.size(), 19u);
        // Looks at the raw text because `json` keeps object keys sorted, so the parsed reply
        // cannot show the order in which they were sent.
        EXPECT_EQ(outcome->text.find("{\"abyssPairing\":"), 0u) << "the page reads the keys in order";
    }
}

// A fresh start takes over from the page before, whose widgets go, even when
// the plugin is gone meanwhile; a call that names no plugin of its own closes
// nothing.
TEST_F(PluginHelloCommand, a_fresh_hello_closes_the_calling_plugins_widgets_first)
{
    load_plugins();
    // The "ghost" row closes widgets although the hello itself fails, as no such plugin is loaded.
    // The last two rows are fresh but resolve to no plugin: "main" is not a plugin window, and the
    // dock names none.
    struct Case {
        char const* label;
        json args;
        std::optional<std::string> closed; // the plugin whose widgets close
    } const cases[] = {
        { "plugin-probe", { { "fresh", true } }, "probe" },
        { "plugins-dock", { { "plugin", "docked" }, { "fresh", true } }, "docked" },
        { "plugin-ghost", { { "fresh", true } }, "ghost" },
        { "plugin-probe", { { "fresh", false } }, std::nullopt },
        { "plugin-probe", json::object(), std::nullopt },
        { "main", { { "fresh", true } }, std::nullopt },
        { "plugins-dock", { { "fresh", true } }, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        // A new capture for each row, so a closing logged by one row is not counted in the next.
        test::LogCapture log;
        (void)hello(c.label, c.args);
        // The closing is seen through its debug line, since no widget windows are opened here. The
        // lines are picked by their ending alone, so a closing for the wrong plugin is caught too.
        std::vector<std::string> closing;
        for (auto const& message : log.messages(logging::Level::Debug)) {
            if (message.ends_with("'s all closed (its window went)"))
                closing.push_back(message);
        }
        // Exactly one line is expected, so closing the same plugin's widgets twice would also
        // fail.
        if (c.closed)
            EXPECT_EQ(closing, (std::vector<std::string> { "Widgets: " + *c.closed + "'s all closed (its window went)" }));
        else
            EXPECT_TRUE(closing.empty());
    }
}

}
}
