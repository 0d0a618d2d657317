// Settings → Plugins in the real engine against the fixture core: a plugin whose
// manifest is written in markup is listed with that markup as text, and nothing
// it holds becomes an element or runs.
#include "support/page_rig_test.h"

#include <gtest/gtest.h>

#include <string>

namespace ky::test {
namespace {

using nlohmann::json;

// Feeds the Settings page a plugin list full of markup through the fixture core's plugin_list
// reply, then reads back what the page built from it. The core's replies must be in place before
// the window opens, and the section event goes out only once the form is wired.
class PluginsSectionPage : public PageRigTest {
protected:
    // Runs the script body in the settings window and parses the JSON text it returns. A failed
    // script records a test failure and gives a null json, on which a later at() throws.
    json evaluate_json(std::string const& body)
    {
        auto value = m_rig->evaluate("settings", body);
        EXPECT_TRUE(value) << (value ? "" : value.error().message());
        return value ? json::parse(*value) : json();
    }
};

TEST_F(PluginsSectionPage, a_manifest_written_in_markup_shows_as_text)
{
    // Each payload that can run sets window.pwned to its own number, so a wrong value names the
    // field: 1 the name, 2 the description, 3 the error. A script element put in through innerHTML
    // does not run, so the element count below has to catch that one.
    std::string const name = "<img src=x onerror=\"window.pwned=1\"><b>Bold</b>";
    std::string const description = "<script>window.pwned=2</script>";
    std::string const version = "<i>1.0</i>";
    std::string const error = "<svg onload=\"window.pwned=3\"></svg>";
    answer_page_start_up(m_rig->core());
    for (auto const* command : { "update_settings", "open_url", "tool_window_ready", "take_settings_section", "account_status_cached" })
        m_rig->core().reply(command, nullptr);
    m_rig->core().reply("plugin_list",
        { { "devMode", true }, { "online", false },
            { "plugins",
                json::array({
                    { { "id", "evil" }, { "name", name }, { "version", version }, { "description", description }, { "path", "/p/evil" },
                        { "permissions", json::array({ "<b>perm</b>" }) }, { "reviewed", false }, { "error", nullptr } },
                    { { "id", "" }, { "name", "/dev/<u>x</u>" }, { "version", "" }, { "description", "" }, { "path", "/dev/<u>x</u>" },
                        { "permissions", json::array() }, { "reviewed", false }, { "error", error } },
                }) },
            { "disabled", json::array() }, { "hideClosed", json::array() }, { "hideUnfocused", json::array() },
            { "showInMenus", json::array() }, { "ownWindow", json::array() } });

    ASSERT_TRUE(m_rig->open_tool("settings"));
    ASSERT_TRUE(m_rig->wait_for("settings", "window._dpsApp && window._dpsApp.settings.settingsFormWired === true"));
    m_rig->send_event("settings", "settings-section", "plugins");
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelectorAll('.pluginList .pluginRow').length === 2"));
    ASSERT_TRUE(m_rig->evaluate("settings", "document.querySelector('.pluginRowHead').click(); return true;"));
    ASSERT_TRUE(m_rig->wait_for("settings", "document.querySelector('.pluginPermissions') !== null"));
    // A broken image reports its error asynchronously, so an onerror handler needs this time to
    // run before pwned is read.
    m_rig->control().pump_for(200);

    // textContent returns the tags only if they stayed text; a parsed name would read "Bold". The
    // count leaves out the page's own icons, and an undefined pwned becomes null because JSON
    // would drop the key.
    auto const shown = evaluate_json(R"(
        const list = document.querySelector('.pluginList');
        const texts = (selector) => Array.from(list.querySelectorAll(selector), (element) => element.textContent);
        return {
            names: texts('.pluginName'),
            versions: texts('.pluginVersion'),
            titles: Array.from(list.querySelectorAll('.pluginRowTitle'), (element) => element.innerText),
            lines: texts('.pluginRowLine'),
            permissions: texts('.pluginPermissions li'),
            made: list.querySelectorAll('img, b, i:not([data-lucide]), u, script, svg:not(.lucide)').length,
            pwned: window.pwned === undefined ? null : window.pwned,
        };)");
    EXPECT_EQ(shown.at("names"), json({ name, "/dev/<u>x</u>" }));
    EXPECT_EQ(shown.at("versions"), json({ version }));
    // The name and its version read as two words.
    EXPECT_EQ(shown.at("titles").at(0).get<std::string>().rfind(name + " " + version, 0), 0u) << shown.at("titles");
    // One line per row: the first plugin's description, then the second's error, whose empty
    // description adds no line.
    EXPECT_EQ(shown.at("lines"), json({ description, error }));
    EXPECT_EQ(shown.at("permissions"), json({ "<b>perm</b>" }));
    EXPECT_EQ(shown.at("made"), 0);
    EXPECT_EQ(shown.at("pwned"), nullptr);
}

}
}
