/*
 * Checks how the folder for saved screenshots is chosen, handed over by a page and reported, and
 * which capture arguments are refused. The tests build an application world around a fake shell,
 * call a command the way a page would, and look at the answer and, where the command leaves
 * traces, at the settings, the announced events or the clipboard. The fake shell gathers events
 * for as long as its world lives, so event counts are running totals. The cases of the folder
 * picker test share one world and depend on their order, while the other two tables build a new
 * world for each case.
 */
#include "app/commands/screenshot_commands.h"

#include "app/screenshot_folder.h"
#include "platform/screenshot.h"
#include "support/app_world.h"

#include <gtest/gtest.h>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// The list of events is read but not emptied, so the result covers the whole life of the shell and
// not just the time since the previous call.
std::size_t setting_changes(shell::FakeShell& shell)
{
    std::size_t count = 0;
    for (auto const& event : shell.events())
        count += event.event == "setting-changed" ? 1 : 0;
    return count;
}

// One world serves all four cases, in order: the last case can show that a cancel keeps the stored
// folder just because the case before it stored one.
TEST(ScreenshotCommands, a_chosen_folder_is_stored_and_announced_and_a_cancel_answers_null)
{
    test::AppWorld app;
    auto& shell = app.harness.shell;
    ASSERT_TRUE(shell.create_window({ .label = "details" }));
    std::string const folder = (app.folder / "Shots").string();
    // `picked` is what the fake dialog returns: a folder, an empty optional for a cancel, or an
    // error. A cancel and a failure both answer null, so a page can't tell them apart by the
    // reply.
    struct Case {
        char const* name;
        json args;
        Result<std::optional<std::string>> picked;
        json reply;
        std::optional<std::string> start_folder;
        std::optional<std::string> stored;
    } const cases[] = {
        { "cancelled", { { "current", nullptr } }, std::optional<std::string>(), nullptr, std::nullopt, std::nullopt },
        { "a picker that failed", json::object(), Error("no display"), nullptr, std::nullopt, std::nullopt },
        { "chosen", { { "current", "/somewhere" } }, std::optional<std::string>(folder), folder, "/somewhere", folder },
        // A later cancel leaves the folder picked before.
        { "cancelled after a choice", { { "current", "" } }, std::optional<std::string>(), nullptr, std::nullopt, folder },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        shell.answer_folder_pickers(c.picked);
        auto outcome = std::make_shared<test::CommandOutcome>();
        auto call = app.harness.call("choose_screenshot_folder", c.args, outcome, "details");
        choose_screenshot_folder(call);
        EXPECT_EQ(outcome->value(), c.reply);
        // The list of pickers grows with each case, so the last entry belongs to the call just
        // made. A null, missing or empty "current" is expected to give the dialog no start folder.
        auto const pickers = shell.folder_pickers();
        ASSERT_FALSE(pickers.empty());
        EXPECT_EQ(pickers.back().owner, "details");
        EXPECT_EQ(pickers.back().start_folder, c.start_folder);
        auto const stored = chosen_screenshot_folder(*app.state->settings);
        EXPECT_EQ(stored ? std::optional<std::string>(stored->string()) : std::nullopt, c.stored);
    }
    EXPECT_EQ(app.state->settings->get("dpsMeter.detailsScreenshotFolder"), folder);
    EXPECT_EQ(app.state->settings->get("dpsMeter.screenshotFolderPicked"), std::nullopt);
    // The one choice is told to every window, as the pages read the folder from the settings.
    ASSERT_EQ(setting_changes(shell), 1u);
    for (auto const& event : shell.events())
        if (event.event == "setting-changed")
            EXPECT_EQ(event.payload, (json { { "key", "dpsMeter.detailsScreenshotFolder" }, { "value", folder } }));
}

// The door is open while the setting is absent. Whatever text is stored, even an empty one, closes
// it, and from then on the answer is the stored folder, not the offered one.
TEST(ScreenshotCommands, a_page_hands_its_own_folder_over_once_and_never_names_one_later)
{
    struct Step {
        std::string offered;
        json reply;
        bool announced;
    };
    struct Case {
        char const* name;
        std::optional<std::string> kept; // what the settings hold before
        std::vector<Step> steps;
    } const cases[] = {
        { "taken once", std::nullopt, { { "/home/u/Shots", "/home/u/Shots", true }, { "/tmp/elsewhere", "/home/u/Shots", false } } },
        { "an empty folder closes the door too", std::nullopt, { { "", "", true }, { "/tmp/elsewhere", "", false } } },
        { "a relative path is refused and the door stays open", std::nullopt, { { "Shots", nullptr, false }, { "/home/u/Shots", "/home/u/Shots", true } } },
        { "a folder picked in the dialog stays", "/data/pics", { { "/tmp/elsewhere", "/data/pics", false } } },
        { "no folder at all stays none", "", { { "/tmp/elsewhere", "", false } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        if (c.kept)
            app.state->settings->set("dpsMeter.detailsScreenshotFolder", *c.kept);
        // Holds the expected total of events so far, because the shell's count doesn't start again
        // between steps. A step that stores nothing new must leave the total unchanged.
        std::size_t announced = 0;
        for (auto const& step : c.steps) {
            SCOPED_TRACE(step.offered);
            auto outcome = app.run(adopt_screenshot_folder, "adopt_screenshot_folder", { { "folder", step.offered } });
            EXPECT_EQ(outcome->value(), step.reply);
            announced += step.announced ? 1 : 0;
            EXPECT_EQ(setting_changes(app.harness.shell), announced);
            auto const stored = app.state->settings->get("dpsMeter.detailsScreenshotFolder");
            // An absent setting is compared as JSON null, so a refused relative path must answer
            // null and also leave nothing stored.
            EXPECT_EQ(stored ? json(*stored) : json(), step.reply);
        }
    }
}

// The platform may offer no default folder; the command then has to answer an empty string, not
// null or an error.
TEST(ScreenshotCommands, the_default_folder_is_the_pictures_folder_of_the_program)
{
    test::AppWorld app;
    auto const expected = screenshot::default_folder();
    EXPECT_EQ(app.run(default_screenshot_folder, "default_screenshot_folder")->value(), expected ? expected->string() : std::string());
    if (expected)
        EXPECT_EQ(expected->filename(), "Kyrdane DPS Meter");
}

TEST(ScreenshotCommands, capture_arguments_are_checked_before_anything_is_captured)
{
    struct Case {
        char const* name;
        json args;
        std::string error;
    } const cases[] = {
        { "no x", { { "y", 0 }, { "width", 1 }, { "height", 1 } },
            "invalid args `x` for command `capture_screenshot`: command capture_screenshot missing required key x" },
        { "text height", { { "x", 0 }, { "y", 0 }, { "width", 1 }, { "height", "1" } }, "" },
        { "number for saveFile", { { "x", 0 }, { "y", 0 }, { "width", 1 }, { "height", 1 }, { "saveFile", 1 } }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::AppWorld app;
        auto outcome = app.run(capture_screenshot, "capture_screenshot", c.args);
        // An empty `error` doesn't mean success: the case must still fail, but only the "invalid
        // args" part of its text is compared.
        if (c.error.empty())
            EXPECT_NE(outcome->error().find("invalid args"), std::string::npos) << outcome->error();
        else
            EXPECT_EQ(outcome->error(), c.error);
        EXPECT_TRUE(app.harness.shell.clipboard_images().empty());
    }
}

}
}
