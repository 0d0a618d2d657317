/*
 * Checks which plugins belong to the dock and which plugin a window's call is attributed to.
 * Membership is worked out from the host's rows and two JSON lists in the settings, one of
 * turned-off plugins and one of plugins with their own window. The host and the tests share one
 * settings object, so a changed list takes effect on the next question without loading the plugins
 * again.
 */
#include "plugins/places/dock_members.h"

#include "config/settings.h"
#include "plugins/host/plugin_host.h"
#include "support/manual_executor.h"
#include "support/plugin_folders.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ky::plugins {
namespace {

using Ids = std::vector<std::string>;

// The settings are declared last, so the fixture lets go of them before the executor and the
// folder they were loaded with.
class DockMembersTest : public ::testing::Test {
protected:
    DockMembersTest() { m_settings = config::Settings::load(m_folder.path(), m_saves, std::nullopt); }

    std::unique_ptr<PluginHost> make_host()
    {
        return std::make_unique<PluginHost>(HostServices {
            .settings = m_settings,
            .app_data_dir = m_folder.path(),
            .storage = nullptr,
        });
    }

    test::TempDir m_folder;
    test::ManualExecutor m_saves;
    std::shared_ptr<config::Settings> m_settings;
};

// A row without an error stands for a loaded plugin; one with an error, as from the next helper,
// is kept out of the dock.
PluginRow loaded(std::string id) { return PluginRow { .id = std::move(id) }; }
PluginRow failed(std::string id) { return PluginRow { .id = std::move(id), .error = "manifest.json: not JSON" }; }

TEST_F(DockMembersTest, the_dock_holds_the_loaded_plugins_that_are_on_and_have_no_window_of_their_own)
{
    struct Case {
        char const* name;
        std::optional<char const*> disabled;
        std::optional<char const*> own_window;
        Ids docked;
        // A turned-off plugin such as "c" still passes is_docked, and so does the failed "f",
        // because neither is in the own-window list.
        Ids not_docked; // by is_docked, which reads the own-window list alone
    } const cases[] = {
        { "nothing set", std::nullopt, std::nullopt, { "b", "a", "c" }, {} },
        { "one with its own window", std::nullopt, R"(["a"])", { "b", "c" }, { "a" } },
        { "one turned off", R"(["c"])", std::nullopt, { "b", "a" }, {} },
        { "both lists", R"(["b"])", R"(["c","zz"])", { "a" }, { "c", "zz" } },
        { "unreadable lists count as empty", "[b", "{}", { "b", "a", "c" }, {} },
    };
    std::vector<PluginRow> const rows = { loaded("b"), loaded("a"), failed("f"), loaded("c") };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a list set by one case would still apply in the next, which may leave that
        // key unset.
        m_settings->clear();
        if (c.disabled)
            m_settings->set("dpsMeter.pluginsDisabled", *c.disabled);
        if (c.own_window)
            m_settings->set("dpsMeter.pluginsOwnWindow", *c.own_window);
        EXPECT_EQ(docked_ids(rows, *m_settings), c.docked);
        for (std::string id : { "a", "b", "c", "f", "zz" }) {
            bool own = std::ranges::find(c.not_docked, id) != c.not_docked.end();
            EXPECT_EQ(is_docked(*m_settings, id), !own) << id;
        }
    }
}

TEST_F(DockMembersTest, calls_resolve_over_the_host_s_rows_and_settings)
{
    test::write_plugin(m_folder / "plugins" / "clock", "clock");
    test::write_plugin(m_folder / "plugins" / "solo", "solo");
    m_settings->set("dpsMeter.pluginsOwnWindow", R"(["solo"])");
    auto owned = make_host();
    auto& host = *owned;
    host.load_all();
    EXPECT_EQ(docked_ids(&host), (Ids { "clock" }));
    EXPECT_EQ(docked_ids(nullptr), Ids {});

    struct Case {
        PluginHost const* host;
        char const* label;
        std::optional<std::string_view> argument;
        // Holds either the plugin id or the error's message, since the loop folds both outcomes
        // into one string.
        std::string answer;
    } const cases[] = {
        { &host, "plugins-dock", "clock", "clock" },
        { &host, "plugins-dock", "solo", "that plugin is not in the dock" },
        { &host, "plugins-dock", "ghost", "that plugin is not in the dock" },
        { nullptr, "plugins-dock", "clock", "that plugin is not in the dock" },
        { &host, "plugin-solo", "clock", "solo" },
        { nullptr, "plugin-solo", std::nullopt, "solo" },
        { &host, "pw_clock_big", "clock", "not a plugin window" },
    };
    // For the dock's label the argument must name a docked plugin, so "ghost" is refused although
    // no list mentions it, and without a host nothing is docked. A "plugin-" label carries the id
    // itself: the argument "clock" is ignored and "solo" is answered even without a host.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::string(c.argument.value_or("-")));
        auto caller = calling_plugin(c.host, c.label, c.argument);
        EXPECT_EQ(caller ? *caller : caller.error().message(), c.answer);
    }
    m_settings->set("dpsMeter.pluginsOwnWindow", "[]");
    auto caller = calling_plugin(&host, "plugins-dock", "solo");
    EXPECT_EQ(caller.value_or("-"), "solo") << "a change counts from the next call";
}

}
}
