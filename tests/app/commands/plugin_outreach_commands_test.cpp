/*
 * Runs the plugin commands that reach beyond the plugin's own page: boss data, the frame rate and
 * screenshots. The window label of a call decides which plugin is asking: "plugin-probe" names it,
 * while "plugins-dock" needs a plugin argument. Three loaded plugins differ in permissions and
 * place, so the tests can go from refused callers and arguments to the effects of accepted calls,
 * such as watchers, files and clipboard images. Screenshots finish on the pool, which a test has
 * to drain before it reads their answer.
 */
#include "app/commands/plugin_outreach_commands.h"

#include "app/plugin_host_seam.h"
#include "config/settings.h"
#include "platform/fps.h"
#include "support/command_harness.h"
#include "support/fake_launcher.h"
#include "support/loop_app.h"
#include "support/plugin_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace ky::app::commands {
namespace {

using nlohmann::json;

// The text for an argument that is missing or of the wrong type. A value that reads well but is
// refused, such as server 999, gets its message without this wrapping.
std::string invalid(std::string const& command, std::string const& key, std::string const& reason)
{
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string lacks(std::string const& permission) { return "the plugin lacks the \"" + permission + "\" permission"; }

// "probe" holds every permission these commands ask for, "bare" none; "docked"
// (with every permission) lives in the dock, the others in their own windows.
class PluginOutreachCommands : public ::testing::Test {
protected:
    PluginOutreachCommands()
    {
        m_app.register_state();
        json const all = { { "permissions", { "screenshot", "fps", "feed:boss-timers" } } };
        test::write_plugin(m_app.folder / "plugins" / "probe", "probe", all);
        test::write_plugin(m_app.folder / "plugins" / "docked", "docked", all);
        test::write_plugin(m_app.folder / "plugins" / "bare", "bare");
        // docked is left out of this list, and that is what puts it in the dock. The setting is in
        // place before load_all.
        m_app.state->settings->set("dpsMeter.pluginsOwnWindow", R"(["probe","bare"])");
        m_host = new_plugin_host(m_app.handle(), *m_app.state);
        m_app.shell.state().manage(m_host);
        m_host->load_all();
    }
    // The watchers are kept in the fps namespace, not in the fixture. A test that stops half way
    // would otherwise leave some behind and upset the one that expects nobody to be watching.
    ~PluginOutreachCommands() override
    {
        for (char const* id : { "probe", "docked", "bare" })
            fps::unwatch(id);
    }

    // The handle points at the member m_launcher, so a test can change elevated between calls and
    // read afterwards what was started, without starting a real program.
    AppHandle handle()
    {
        auto app = m_app.handle();
        app.launcher = &m_launcher;
        return app;
    }

    // Leaves the pool alone: an outcome with an answer right after this was answered during the
    // call itself.
    std::shared_ptr<test::CommandOutcome> call(void (*handler)(Call&), std::string const& name, std::string const& label, json args)
    {
        return test::run_command(handle(), handler, name, std::move(args), label);
    }

    // Only names the folder in the settings and does not create it; the command does that on the
    // first shot. Tests that need just the setting throw the path away.
    std::filesystem::path shot_folder()
    {
        auto folder = m_app.folder.path() / "shots";
        m_app.state->settings->set("dpsMeter.detailsScreenshotFolder", folder.string());
        return folder;
    }

    test::LoopApp m_app;
    test::FakeLauncher m_launcher;
    std::shared_ptr<plugins::PluginHost> m_host;
};

// Every failing step answers its own text, in the order the call is read and
// checked; a well-formed call from a permitted plugin meets the offline build.
TEST_F(PluginOutreachCommands, network_only_commands_check_the_caller_then_refuse)
{
    std::string const offline = "this meter is built without network features";
    // The cases pin down the order of the checks. plugin-bare with server -1 hears about the
    // argument, so reading comes before the permission; with server 0 it hears about the
    // permission, so that comes before the range. Ids from 1000 to 9999 pass, and 999 and 10000
    // fall just outside. A widget window such as pw_probe_clock does not count as a plugin window.
    struct Case {
        char const* label;
        json args;
        std::string expected_for_timers; // plugin_abyss_siege answers the same with its own name
    } const cases[] = {
        { "plugin-probe", { { "server", 1000 } }, offline },
        { "plugin-probe", { { "server", 9999 } }, offline },
        { "plugin-probe", { { "server", 999 } }, "not a server id" },
        { "plugin-probe", { { "server", 10000 } }, "not a server id" },
        { "plugin-probe", { { "server", 0 } }, "not a server id" },
        { "plugins-dock", { { "plugin", "docked" }, { "server", 2001 } }, offline },
        { "plugins-dock", { { "server", 2001 } }, "the dock names no plugin" },
        { "plugin-bare", { { "server", 0 } }, lacks("feed:boss-timers") },
        { "main", { { "server", 1000 } }, "not a plugin window" },
        { "pw_probe_clock", { { "server", 1000 } }, "not a plugin window" },
        { "plugin-probe", json::object(), "missing" },
        { "plugin-bare", { { "server", -1 } }, "invalid value: integer `-1`, expected u32" },
        { "plugin-bare", { { "server", 1000.5 } }, "invalid type: floating point `1000.5`, expected u32" },
        { "plugin-probe", { { "server", "1000" } }, "invalid type: string \"1000\", expected u32" },
    };
    for (auto [handler, name] : { std::pair { &plugin_boss_timers, "plugin_boss_timers" }, std::pair { &plugin_abyss_siege, "plugin_abyss_siege" } }) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.label + " " + c.args.dump());
            std::string expected = c.expected_for_timers;
            // These texts contain the command's name, so they are completed here for the handler
            // at hand: "missing" is a mark for the missing key text, and one starting with
            // "invalid " is wrapped. The others are compared as they stand.
            if (expected == "missing")
                expected = invalid(name, "server", std::string("command ") + name + " missing required key server");
            else if (expected.starts_with("invalid "))
                expected = invalid(name, "server", expected);
            EXPECT_EQ(call(handler, name, c.label, c.args)->error(), expected);
        }
    }
}

// Unlike the commands above, this one asks for neither a plugin window nor a permission nor a
// server range: main, plugin-bare and server 3 all get the same refusal. Only arguments that
// cannot be read are answered differently.
TEST_F(PluginOutreachCommands, following_bosses_needs_the_online_build_once_the_arguments_read)
{
    std::string const refused = "live boss updates need the online build";
    struct Case {
        char const* label;
        json args;
        std::string expected;
    } const cases[] = {
        { "plugin-probe", { { "server", 1001 }, { "bosses", { "a", "b" } } }, refused },
        { "main", { { "server", 3 }, { "bosses", json::array() } }, refused },
        { "plugin-bare", { { "server", 0 }, { "bosses", json::array() } }, refused },
        { "plugin-probe", { { "bosses", json::array() } }, invalid("plugin_boss_follow", "server", "command plugin_boss_follow missing required key server") },
        { "plugin-probe", { { "server", -3 }, { "bosses", json::array() } }, invalid("plugin_boss_follow", "server", "invalid value: integer `-3`, expected u32") },
        { "plugin-probe", { { "server", 3 } }, invalid("plugin_boss_follow", "bosses", "command plugin_boss_follow missing required key bosses") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        EXPECT_EQ(call(&plugin_boss_follow, "plugin_boss_follow", c.label, c.args)->error(), c.expected);
    }
    // A string, a list with a number in it and null are each no list of strings. Only the start of
    // the message is compared, as the reason varies with the shape.
    for (json bosses : { json("a"), json::array({ "a", 7 }), json(nullptr) }) {
        SCOPED_TRACE(bosses.dump());
        auto outcome = call(&plugin_boss_follow, "plugin_boss_follow", "plugin-probe", { { "server", 3 }, { "bosses", bosses } });
        EXPECT_TRUE(outcome->error().starts_with("invalid args `bosses` for command `plugin_boss_follow`: ")) << outcome->error();
    }
}

// No game runs here: every watcher hears "noGame"; the watch set follows the calls.
TEST_F(PluginOutreachCommands, watching_the_frame_rate_answers_the_state_and_keeps_the_watchers)
{
    // A missing game is a state with a null rate, not an error, and turning the watch off is
    // answered with the same object as turning it on.
    json const no_game = { { "fps", nullptr }, { "state", "noGame" } };
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugin-probe", { { "on", true } })->value(), no_game);
    EXPECT_TRUE(fps::watching("probe"));
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugins-dock", { { "plugin", "docked" }, { "on", true } })->value(), no_game);
    EXPECT_TRUE(fps::watching("docked"));
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugin-bare", { { "on", true } })->error(), lacks("fps"));
    // The refusal must come before the plugin is added, or a plugin without the permission would
    // keep the watch going.
    EXPECT_FALSE(fps::watching("bare"));
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugin-probe", { { "on", "yes" } })->error(),
        invalid("plugin_fps_watch", "on", "invalid type: string \"yes\", expected a boolean"));
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "main", { { "on", true } })->error(), "not a plugin window");
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugin-probe", { { "on", false } })->value(), no_game);
    EXPECT_FALSE(fps::watching("probe"));
    // Watchers are kept by plugin id, so probe leaving does not end the watch of docked.
    EXPECT_TRUE(fps::watching("docked"));
    EXPECT_EQ(call(&plugin_fps_watch, "plugin_fps_watch", "plugins-dock", { { "plugin", "docked" }, { "on", false } })->value(), no_game);
    EXPECT_FALSE(fps::anyone_watching());
}

TEST_F(PluginOutreachCommands, a_screenshot_is_refused_before_any_picture_for_a_bad_caller_or_area)
{
    json const area = { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "height", 10 }, { "scale", 1 } };
    // Starts from a valid area and replaces only the named fields, so each case has a single
    // reason to be refused.
    auto with = [&](json const& changes) {
        json args = area;
        for (auto const& [key, value] : changes.items())
            args[key] = value;
        return args;
    };
    // The sums matter as well as the fields: 1e308 is a finite double, but 1e308 + 1e308 exceeds
    // the largest one, about 1.8e308, and becomes infinite. bare holds a window of its own, so the
    // dock may not speak for it.
    struct Case {
        char const* label;
        json args;
        std::string expected;
    } const cases[] = {
        { "plugin-bare", area, lacks("screenshot") },
        { "main", area, "not a plugin window" },
        { "plugin-probe", with({ { "width", 0.5 } }), "not an area" },
        { "plugin-probe", with({ { "height", 0 } }), "not an area" },
        { "plugin-probe", with({ { "scale", 0 } }), "not an area" },
        { "plugin-probe", with({ { "x", 1e308 }, { "width", 1e308 } }), "not an area" }, // x + width is not finite: its edge is
        { "plugin-probe", with({ { "scale", "2" } }), invalid("plugin_screenshot", "scale", "invalid type: string \"2\", expected f64") },
        { "plugins-dock", with({ { "plugin", "bare" } }), "that plugin is not in the dock" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.args.dump());
        EXPECT_EQ(call(&plugin_screenshot, "plugin_screenshot", c.label, c.args)->error(), c.expected);
    }
    // The refusals are made during the call: no job was queued and no window was asked for its
    // picture.
    EXPECT_EQ(m_app.pool.pending(), 0u);
    EXPECT_TRUE(m_app.shell.page_picture_calls().empty());
}

// Two pixels in one row, four bytes each for red, green, blue and alpha: 2 * 1 * 4 = 8 bytes.
shell::ClipboardImage red_picture()
{
    return { .width = 2, .height = 1, .rgba = { 200, 30, 60, 255, 200, 30, 60, 255 } };
}

// Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
std::string file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The picture is asked of the calling window in device pixels, saved under
// the plugin's name and the time, and put on the clipboard.
TEST_F(PluginOutreachCommands, a_screenshot_saves_the_calling_page_and_puts_it_on_the_clipboard)
{
    auto const folder = shot_folder();
    // The answer has to be set before the pool runs, since the job asks for the picture then.
    m_app.shell.answer_page_pictures(red_picture());
    auto outcome = call(&plugin_screenshot, "plugin_screenshot", "plugins-dock",
        { { "plugin", "docked" }, { "x", 10.25 }, { "y", 4 }, { "width", 20 }, { "height", 6.5 }, { "scale", 2 } });
    EXPECT_EQ(outcome->count(), 0) << "the picture is taken on the pool";
    m_app.pool.run_all();
    json const reply = outcome->value();
    ASSERT_TRUE(reply.is_object()) << outcome->text;
    EXPECT_EQ(reply.at("clipboard"), true);
    std::filesystem::path const file = reply.at("file").get<std::string>();
    EXPECT_EQ(file.parent_path(), folder);
    // The name starts with the plugin's id, although the dock made the call, followed by eight
    // digits of date and six of time.
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(docked_\d{8}_\d{6}\.png)"))) << file;
    // A PNG file opens with one byte that is not text, followed by the letters, so the comparison
    // starts at index 1. On an empty file substr throws and the test fails.
    EXPECT_EQ(file_text(file).substr(1, 3), "PNG");
    auto const calls = m_app.shell.page_picture_calls();
    ASSERT_EQ(calls.size(), 1u);
    // The picture is asked of the window that called, which for a docked plugin is the dock
    // itself.
    EXPECT_EQ(calls[0].first, "plugins-dock");
    // Every number is multiplied by the scale of 2 and made whole: x 10.25 becomes 20.5 and then
    // 21, y 4 becomes 8, width 20 becomes 40 and height 6.5 becomes 13.
    EXPECT_EQ(calls[0].second, (shell::Rect { .x = 21, .y = 8, .width = 40, .height = 13 }));
    EXPECT_EQ(m_app.shell.clipboard_images(), std::vector { red_picture() });
}

// Two shots in one second never share a file: the second gets the next
// counter ("_2" after the plain name). The clock decides whether two shots
// fall in one second, so pairs are taken until one does.
TEST_F(PluginOutreachCommands, a_second_screenshot_in_the_same_second_gets_a_counter)
{
    (void)shot_folder();
    m_app.shell.answer_page_pictures(red_picture());
    json const area = { { "x", 0 }, { "y", 0 }, { "width", 2 }, { "height", 1 }, { "scale", 1 } };
    // Group 1 is the plugin name with its stamp, group 2 the counter, which is unmatched for a
    // plain name.
    std::regex const name(R"((probe_\d{8}_\d{6})(?:_(\d+))?\.png)");
    // The stamp and the counter (1 for the plain name) of a new file.
    long shots = 0;
    // Drains the pool for each shot, because a plugin with a shot still under way is refused the
    // next one.
    auto shoot = [&]() -> std::pair<std::string, int> {
        ++shots;
        auto outcome = call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area);
        m_app.pool.run_all();
        std::string const file = std::filesystem::path(outcome->value().at("file").get<std::string>()).filename().string();
        std::smatch parts;
        // An ASSERT returns without a value and cannot be used in a lambda that returns one, so a
        // failed match is reported here and then left with an empty pair.
        EXPECT_TRUE(std::regex_match(file, parts, name)) << file;
        if (parts.empty())
            return {};
        // parts refers into the local string file, so str() copies the text out before both go.
        return { parts[1].str(), parts[2].matched ? std::stoi(parts[2].str()) : 1 };
    };
    auto const lone = shoot();
    // The folder is new to this test, so no earlier file can hold this stamp.
    EXPECT_EQ(lone.second, 1) << "the first file of its second has the plain name";
    bool paired = false;
    // Four pairs and the lone shot make at most 9, which stays within the ten a minute a plugin is
    // allowed.
    for (int attempt = 0; attempt < 4 && !paired; ++attempt) {
        auto const first = shoot();
        auto const second = shoot();
        if (first.first == second.first) {
            // The first of a pair need not have the plain name. If the lone shot fell in the same
            // second, the pair gets 2 and 3, so the counters are compared with each other and not
            // with fixed numbers.
            EXPECT_EQ(second.second, first.second + 1);
            paired = true;
        }
    }
    EXPECT_TRUE(paired);
    // As many files as shots: had a shot written over an earlier one, the folder would hold fewer.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_app.folder.path() / "shots"), {}), shots) << "no file replaced another";
}

TEST_F(PluginOutreachCommands, a_plugin_takes_one_screenshot_at_a_time_and_ten_a_minute)
{
    (void)shot_folder();
    m_app.shell.answer_page_pictures(red_picture());
    json const area = { { "x", 0 }, { "y", 0 }, { "width", 2 }, { "height", 1 }, { "scale", 1 } };
    // The pool is not run yet, so this shot is still under way when the next call comes and is
    // refused.
    auto first = call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area);
    EXPECT_EQ(call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area)->error(), "too many screenshots");
    json docked = area;
    docked["plugin"] = "docked";
    // The limit is kept for each plugin apart: docked may take its shot while that of probe is
    // waiting.
    auto other = call(&plugin_screenshot, "plugin_screenshot", "plugins-dock", docked);
    m_app.pool.run_all();
    EXPECT_TRUE(first->succeeded());
    EXPECT_TRUE(other->succeeded());
    // Nine more after the first make ten. All of them pass, so the call refused above was not
    // counted.
    for (int shot = 2; shot <= 10; ++shot) {
        auto outcome = call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area);
        m_app.pool.run_all();
        EXPECT_TRUE(outcome->succeeded()) << shot;
    }
    // Nothing is under way any more, so it is the count for the minute that refuses the eleventh
    // shot, without queueing a job.
    EXPECT_EQ(call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area)->error(), "too many screenshots");
    EXPECT_EQ(m_app.pool.pending(), 0u);
}

// The file and the clipboard succeed or fail each on its own; a page without a
// picture gives neither.
TEST_F(PluginOutreachCommands, a_screenshot_reports_the_file_and_the_clipboard_each_on_its_own)
{
    json const area = { { "x", 0 }, { "y", 0 }, { "width", 2 }, { "height", 1 }, { "scale", 1 } };
    auto const folder = shot_folder();
    // The first three flags set up what goes wrong, the last two say what the reply must report.
    // With no picture both are lost; a refused clipboard leaves the file, and a blocked folder
    // leaves the clipboard.
    struct Case {
        char const* name;
        bool picture;
        bool clipboard_refused;
        bool folder_blocked;
        bool clipboard;
        bool file;
    } const cases[] = {
        { "no picture of the page", false, false, false, false, false },
        { "the clipboard is held elsewhere", true, true, false, false, true },
        { "the folder cannot be made", true, false, true, true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away a folder as well as the plain file that blocks one, so no case starts with
        // what another left.
        std::filesystem::remove_all(folder);
        if (c.folder_blocked)
            std::ofstream(folder) << "a file where the folder should be";
        // Both branches are spelled out as a Result because the conditional needs one common type
        // for a picture and an Error.
        m_app.shell.answer_page_pictures(c.picture ? Result<shell::ClipboardImage>(red_picture()) : Result<shell::ClipboardImage>(Error("no such window")));
        // nullopt lifts the refusal again, which the case after the refused one depends on.
        m_app.shell.refuse_clipboard(c.clipboard_refused ? std::optional<std::string>("taken") : std::nullopt);
        auto outcome = call(&plugin_screenshot, "plugin_screenshot", "plugin-probe", area);
        m_app.pool.run_all();
        json const reply = outcome->value();
        // Even with neither file nor clipboard the command answers an object and not an error; the
        // page has to look at the two fields.
        ASSERT_TRUE(reply.is_object()) << outcome->text;
        EXPECT_EQ(reply.at("clipboard"), c.clipboard);
        // Where nothing was saved, the field is present but is no string.
        EXPECT_EQ(reply.at("file").is_string(), c.file) << reply;
        std::filesystem::remove_all(folder);
    }
}

// Takes over the loaded plugins and the fake launcher. ask does not run the pool, so its outcome
// shows what was answered within the call.
class FrameRateQuestion : public PluginOutreachCommands {
protected:
    std::shared_ptr<test::CommandOutcome> ask(std::string const& label = "plugin-probe", json args = json::object())
    {
        return call(&plugin_fps_admin, "plugin_fps_admin", label, std::move(args));
    }
};

TEST_F(FrameRateQuestion, a_refused_caller_is_refused)
{
    // The answer false is kept for permitted plugins; other callers get the same refusals as for
    // watching the frame rate.
    EXPECT_EQ(ask("plugin-bare")->error(), lacks("fps"));
    EXPECT_EQ(ask("main")->error(), "not a plugin window");
}

// No right makes another program's frames readable here: whoever asks, however
// often, is answered false at once, with no question, password prompt, restart
// or setting changed.
TEST_F(FrameRateQuestion, a_plugin_is_answered_false_without_a_question_or_a_restart)
{
    // Any question would be answered with Yes, so one that was asked would also set off whatever
    // follows it and show up in the checks at the end.
    m_app.shell.answer_message_boxes(shell::MessageAnswer::Yes);
    struct Case {
        char const* name;
        bool elevated;
        char const* label;
        json args;
    } const cases[] = {
        { "a plugin window", false, "plugin-probe", json::object() },
        { "the same plugin again", false, "plugin-probe", json::object() },
        { "a docked plugin", false, "plugins-dock", { { "plugin", "docked" } } },
        { "a meter that holds the capture right", true, "plugin-probe", json::object() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, as the launcher is shared by all of them. Even a meter that already
        // runs elevated answers false.
        m_launcher.elevated = c.elevated;
        auto outcome = ask(c.label, c.args);
        ASSERT_EQ(outcome->count(), 1) << "answered at once";
        EXPECT_EQ(outcome->value(), false);
        EXPECT_EQ(m_app.pool.pending(), 0u);
    }
    // Checked once after all cases, since the records pile up: no box shown, no program started,
    // no admin setting written and no exit asked for.
    EXPECT_TRUE(m_app.shell.message_boxes().empty());
    EXPECT_TRUE(m_launcher.started.empty());
    EXPECT_EQ(m_app.state->settings->get("dpsMeter.runAsAdmin"), std::nullopt);
    EXPECT_EQ(m_app.shell.exit_code(), std::nullopt);
}

}
}
