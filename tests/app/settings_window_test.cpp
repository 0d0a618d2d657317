/*
 * Checks which names count as settings sections and what opening the settings window does when it
 * is closed and when it is already open. A closed window is built and its section is stored for
 * the new page to take, while an open one gets events and is brought forward. The fixture runs
 * both paths against a fake shell and reads back its windows, its events, the stored section and
 * the names of the watch threads. Taking the stored section also empties it, so the order of the
 * takes matters.
 */
#include "app/settings_window.h"

#include "app/commands/handover.h"
#include "support/loop_app.h"
#include "support/watch_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ky::app {
namespace {

using nlohmann::json;

TEST(SettingsWindow, section_names)
{
    struct Case {
        char const* name;
        std::string section;
        bool accepted;
    };
    // The two long rows sit on either side of the length limit: 24 characters pass and 25 fail.
    // The accented e is two bytes in UTF-8, and neither lies in a-z.
    Case const cases[] = {
        { "empty", "", false },
        { "a capital letter", "Plugins", false },
        { "an underscore", "my_section", false },
        { "an accented e", "caf\xC3\xA9", false },
        { "a digit", "page2", false },
        { "25 characters", std::string(25, 'a'), false },
        { "24 characters of a-z and -", "abcdefghijklmnopqrstuvw-", true },
        { "one letter", "a", true },
        { "a plain name", "plugins", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_settings_section(c.section), c.accepted);
    }
}

// Focus watches start on held threads that never run.
class SettingsWindowTest : public testing::Test {
protected:
    // The stored section does not belong to the app object, so a name left by another test would
    // still be there. Emptying it before and after keeps the tests independent of their order.
    SettingsWindowTest()
    {
        (void)commands::take_stored_settings_section();
        app.register_state();
        world.threads.mode = test::FakeThreads::Mode::Held;
    }
    ~SettingsWindowTest() override { (void)commands::take_stored_settings_section(); }

    Result<void> open_at(std::string const& section) { return open_settings_at(app.handle(), section, labels, env); }

    std::vector<std::pair<std::string, json>> settings_events()
    {
        std::vector<std::pair<std::string, json>> sent;
        for (auto const& event : app.shell.events()) {
            EXPECT_EQ(event.target, "settings");
            sent.emplace_back(event.event, event.payload);
        }
        return sent;
    }

    test::LoopApp app;
    test::WatchWorld world;
    windows::WatchEnv env = world.env();
    windows::FocusWatchLabels labels;
};

TEST_F(SettingsWindowTest, a_name_that_is_no_section_opens_nothing)
{
    // A refusal has to come before anything is built or stored, which the two checks after the
    // loop confirm.
    for (auto const* section : { "", "Plugins", "my_section" }) {
        SCOPED_TRACE(section);
        auto const refused = open_at(section);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "not a section");
    }
    EXPECT_FALSE(app.shell.window_exists("settings"));
    EXPECT_EQ(commands::take_stored_settings_section(), std::nullopt);
}

TEST_F(SettingsWindowTest, a_closed_window_finds_its_section_waiting_and_an_open_one_is_told)
{
    ASSERT_TRUE(open_at("plugins"));
    ASSERT_TRUE(app.shell.window_exists("settings"));
    EXPECT_TRUE(settings_events().empty()) << "the new page reads the waiting section itself";
    EXPECT_TRUE(world.threads.names.empty());

    // The window exists now, so the section travels as an event, followed by settings-shown in
    // that order.
    ASSERT_TRUE(open_at("general"));
    EXPECT_EQ(settings_events(), (std::vector<std::pair<std::string, json>> { { "settings-section", "general" }, { "settings-shown", nullptr } }));
    auto const window = app.shell.window("settings");
    EXPECT_NE(std::ranges::find(window->calls, "show_without_activation"), window->calls.end());
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(window->spec.stacking, shell::Stacking::OnTop);
    EXPECT_EQ(world.threads.names, (std::vector<std::string> { "focus-watch" }));

    EXPECT_EQ(commands::take_stored_settings_section(), "plugins") << "the first name waits until the page takes it";
    // The second name went out only as an event, so nothing is left behind the first one.
    EXPECT_EQ(commands::take_stored_settings_section(), std::nullopt);
}

TEST_F(SettingsWindowTest, showing_settings_builds_it_once_and_then_brings_it_forward)
{
    ASSERT_TRUE(show_settings(app.handle(), labels, env));
    EXPECT_TRUE(app.shell.window_exists("settings"));
    EXPECT_TRUE(settings_events().empty());
    // No section is asked for here, so settings-shown goes out alone.
    ASSERT_TRUE(show_settings(app.handle(), labels, env));
    EXPECT_EQ(settings_events(), (std::vector<std::pair<std::string, json>> { { "settings-shown", nullptr } }));
    EXPECT_EQ(app.shell.window_labels(), (std::vector<std::string> { "settings" }));
}

}
}
