/*
 * Runs the plugin hotkey commands against a LoopApp whose plugins are folders written to disk. A
 * test writes its plugins and settings, lets manage_host load them, then calls a handler through
 * run, which drains the pool before the outcome is read. The settings store is shared by test and
 * handler, so both the answered rows and the JSON left in the setting can be checked.
 */
#include "app/commands/plugin_hotkey_commands.h"

#include "app/plugin_host_seam.h"
#include "capture/messages/message_hook.h"
#include "config/settings.h"
#include "support/command_harness.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The setting with the player's choices, an object of plugin id to hotkey id to key, as in
// {"timer":{"go":"Alt+1"}}. An empty string is a choice of no key; a missing entry leaves the
// plugin's default to apply.
constexpr char const* CHOICES = "dpsMeter.pluginHotkeys";

// The constructor stops short of making a host, because load_all must find the plugins a test
// writes first, and one test needs there to be no host.
class PluginHotkeyCommands : public ::testing::Test {
protected:
    PluginHotkeyCommands()
    {
        m_app.register_state();
        fs::create_directories(plugins());
    }

    // The hook is set through a free function and so is not part of the fixture. Clearing it here
    // comes before m_app is destroyed, as members go after the destructor's body.
    ~PluginHotkeyCommands() override { capture::set_message_hook(nullptr); }

    fs::path plugins() const { return m_app.folder / "plugins"; }

    // Folder name and id are the same. The name carries markup so that a test can see it come back
    // in the rows unchanged.
    void write(std::string const& id, json hotkeys, json permissions = json::array({ "hotkeys" }))
    {
        test::write_plugin(plugins() / id, id, { { "name", "Name <i>" + id + "</i>" }, { "permissions", permissions }, { "hotkeys", hotkeys } });
    }

    // The handlers find the host through the shell's state; until it is managed there they answer
    // "plugins are not available".
    std::shared_ptr<plugins::PluginHost> manage_host()
    {
        auto host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(host);
        host->load_all();
        return host;
    }

    std::shared_ptr<test::CommandOutcome> run(void (*handler)(Call&), std::string const& name, json args = json::object())
    {
        auto outcome = std::make_shared<test::CommandOutcome>();
        // The reply holds a reference of its own, so the outcome lives as long as the reply does,
        // whoever answers last.
        auto reply_to = outcome;
        Call call {
            .app = m_app.handle(),
            .label = "settings",
            .name = name,
            .args = std::move(args),
            .reply = shell::Reply(name, [reply_to](bool ok, std::string text) {
                std::lock_guard lock(reply_to->mutex);
                // Counted, not flagged, so that a second answer leaves a trace.
                ++reply_to->answers;
                reply_to->ok = ok;
                reply_to->text = std::move(text);
            }),
        };
        handler(call);
        m_app.pool.run_all();
        return outcome;
    }

    // "plugin/id=key" per row, in row order.
    static std::vector<std::string> keys_of(json const& rows)
    {
        // A missing or null field throws here and fails the test; a hotkey without a key gives
        // nothing after the sign, as in "zeta/b=".
        std::vector<std::string> keys;
        for (auto const& row : rows)
            keys.push_back(row.at("plugin").get<std::string>() + "/" + row.at("id").get<std::string>() + "=" + row.at("key").get<std::string>());
        return keys;
    }

    // nullopt means nothing was ever stored, which differs from the "{}" a reset leaves.
    std::optional<std::string> stored() const { return m_app.state->settings->get(CHOICES); }

    test::LoopApp m_app;
};

// The label is either one text or an object of language to text.
json key(char const* id, char const* default_key, json label = "Go") { return { { "id", id }, { "label", std::move(label) }, { "default", default_key } }; }

TEST_F(PluginHotkeyCommands, without_the_host_they_answer_plugins_are_not_available)
{
    EXPECT_EQ(run(plugin_hotkeys, "plugin_hotkeys")->error(), "plugins are not available");
    // Setting a key looks for the host first, so the refusal leaves the setting unwritten.
    EXPECT_EQ(run(plugin_hotkey_set, "plugin_hotkey_set", { { "plugin", "a" }, { "id", "go" }, { "key", "F1" } })->error(), "plugins are not available");
    EXPECT_EQ(stored(), std::nullopt);
    m_app.state->settings->set(CHOICES, R"({"a":{"go":"F1"}})");
    // The reset is stored before the rows are asked for.
    EXPECT_EQ(run(plugin_hotkeys_reset, "plugin_hotkeys_reset")->error(), "plugins are not available");
    EXPECT_EQ(stored(), "{}");
}

TEST_F(PluginHotkeyCommands, rows_follow_the_plugins_on_their_order_and_the_language)
{
    // Both keys end up empty, for different reasons: the choice "" below overrides Ctrl+B, and W,
    // a letter without a modifier, is not bound as a default though the row still reports it. b
    // stays ahead of a, as declared.
    write("zeta", json::array({ key("b", "Ctrl+B"), key("a", "W", { { "en", "Start" }, { "ko", "시작" } }) }));
    // The spaces round the default are trimmed: the row says F9.
    write("alpha", json::array({ key("x", " F9 ") }));
    write("off", json::array({ key("y", "F1") }));
    write("quiet", json::array(), json::array());
    m_app.state->settings->set("dpsMeter.pluginsDisabled", R"(["off"])");
    m_app.state->settings->set(CHOICES, R"({"off":{"y":"F2"},"zeta":{"b":""}})");
    manage_host();

    auto rows = run(plugin_hotkeys, "plugin_hotkeys")->value();
    EXPECT_EQ(keys_of(rows), (std::vector<std::string> { "alpha/x=F9", "zeta/b=", "zeta/a=" }));
    // No language set: Turkish, which the label lacks, so English.
    EXPECT_EQ(rows[2], (json { { "plugin", "zeta" }, { "pluginName", "Name <i>zeta</i>" }, { "id", "a" }, { "label", "Start" }, { "key", "" }, { "default", "W" } }));
    // No reload follows, so the language must be read anew for each answer.
    m_app.state->settings->set("dpsMeter.language", "ko");
    EXPECT_EQ(run(plugin_hotkeys, "plugin_hotkeys")->value()[2]["label"], "시작");
}

TEST_F(PluginHotkeyCommands, set_reset_and_empty_choices_are_stored_and_answered_with_the_rows)
{
    // A bare S is refused as a default, so stop starts out empty, yet the player may choose "s".
    write("timer", json::array({ key("go", "Ctrl+Alt+G"), key("stop", "S") }));
    write("off", json::array({ key("y", "F1") }));
    m_app.state->settings->set("dpsMeter.pluginsDisabled", R"(["off"])");
    manage_host();

    // The steps run in order on one store, so each stored text is the sum of the steps before it;
    // a refused step repeats the text of its predecessor. A null key and an absent key both drop
    // the choice. The rows of a refused step are not compared.
    struct Step {
        char const* name;
        json args; // null: the reset
        std::optional<std::string> error;
        std::vector<std::string> rows;
        std::optional<std::string> stored;
    } const steps[] = {
        { "a key padded with spaces", { { "plugin", "timer" }, { "id", "go" }, { "key", " Alt+1 " } }, std::nullopt, { "timer/go=Alt+1", "timer/stop=" },
            R"({"timer":{"go":"Alt+1"}})" },
        { "the bare default the plugin could not take, chosen by the player", { { "plugin", "timer" }, { "id", "stop" }, { "key", "s" } }, std::nullopt,
            { "timer/go=Alt+1", "timer/stop=s" }, R"({"timer":{"go":"Alt+1","stop":"s"}})" },
        { "no key", { { "plugin", "timer" }, { "id", "go" }, { "key", "" } }, std::nullopt, { "timer/go=", "timer/stop=s" }, R"({"timer":{"go":"","stop":"s"}})" },
        { "not a key", { { "plugin", "timer" }, { "id", "go" }, { "key", " Hyper+1 " } }, "Hyper+1 is not a key the meter can bind", {},
            R"({"timer":{"go":"","stop":"s"}})" },
        { "an undeclared hotkey", { { "plugin", "timer" }, { "id", "pause" }, { "key", "F3" } }, "no such plugin hotkey", {}, R"({"timer":{"go":"","stop":"s"}})" },
        { "a plugin not loaded", { { "plugin", "nobody" }, { "id", "go" }, { "key", "F3" } }, "no such plugin hotkey", {}, R"({"timer":{"go":"","stop":"s"}})" },
        { "a turned-off plugin keeps its choice but has no rows", { { "plugin", "off" }, { "id", "y" }, { "key", "F4" } }, std::nullopt,
            { "timer/go=", "timer/stop=s" }, R"({"off":{"y":"F4"},"timer":{"go":"","stop":"s"}})" },
        { "the default again", { { "plugin", "timer" }, { "id", "go" }, { "key", nullptr } }, std::nullopt, { "timer/go=Ctrl+Alt+G", "timer/stop=s" },
            R"({"off":{"y":"F4"},"timer":{"stop":"s"}})" },
        { "the last choice of a plugin goes with it", { { "plugin", "timer" }, { "id", "stop" } }, std::nullopt, { "timer/go=Ctrl+Alt+G", "timer/stop=" },
            R"({"off":{"y":"F4"}})" },
        { "the reset", nullptr, std::nullopt, { "timer/go=Ctrl+Alt+G", "timer/stop=" }, "{}" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        auto outcome = step.args.is_null() ? run(plugin_hotkeys_reset, "plugin_hotkeys_reset") : run(plugin_hotkey_set, "plugin_hotkey_set", step.args);
        if (step.error)
            EXPECT_EQ(outcome->error(), *step.error);
        else
            EXPECT_EQ(keys_of(outcome->value()), step.rows);
        EXPECT_EQ(stored(), step.stored);
    }
}

TEST_F(PluginHotkeyCommands, an_unreadable_setting_counts_as_no_choices_and_is_replaced)
{
    write("timer", json::array({ key("go", "F7") }));
    // Reading falls back to the default F7 without an error; the next set writes a whole new
    // object over the broken text.
    m_app.state->settings->set(CHOICES, "{not json");
    manage_host();
    EXPECT_EQ(keys_of(run(plugin_hotkeys, "plugin_hotkeys")->value()), std::vector<std::string> { "timer/go=F7" });
    EXPECT_EQ(keys_of(run(plugin_hotkey_set, "plugin_hotkey_set", { { "plugin", "timer" }, { "id", "go" }, { "key", "F8" } })->value()),
        std::vector<std::string> { "timer/go=F8" });
    EXPECT_EQ(stored(), R"({"timer":{"go":"F8"}})");
}

}
}
