/*
 * Checks the tray icon, the texts of its menu and what each choice does, all through a fake shell.
 * tray::create stores the image in a folder, builds the menu from the language files and hands
 * both to the shell; the tests then choose items or click the icon by hand. Some choices finish
 * later: settings waits for a runtime task and quit for the pool. The captured log tells failures
 * that are reported from those that stay silent.
 */
#include "app/tray.h"

#include "support/fake_pointer.h"
#include "support/log_capture.h"
#include "support/loop_app.h"
#include "windows/overlay_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ky::app {
namespace {

namespace fs = std::filesystem;
using logging::Level;
using shell::TrayButton;
using shell::TrayButtonState;
using shell::TrayMenuItem;

// Eight bytes are enough, because the tests only compare what lands in the file and never draw the
// image.
std::vector<std::uint8_t> const PNG { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

// The texts of the English file. Its quit text differs from the built-in "Quit", which is how the
// tests tell a menu read from the file from one made of defaults.
std::vector<TrayMenuItem> english_menu()
{
    return { { "toggle", "Show/Hide window" }, { "lock", "Lock/unlock overlay" }, { "settings", "Settings" }, TrayMenuItem::separator(), { "quit", "Quit the meter" } };
}

// A registered application over a game data folder holding the English ui
// file and a German one without the quit text, with the meter window shown.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.register_state();
        app.state->data_dir = data.path();
        put("i18n/ui/en.json", R"({"settings": {"title": "Settings", "quit": "Quit the meter",
            "keybind": {"toggle": "Show/Hide window", "lock": "Lock/unlock overlay"}}})");
        put("i18n/ui/de.json", R"({"settings": {"title": "Einstellungen",
            "keybind": {"toggle": "Fenster ein/aus", "lock": "Overlay sperren"}}})");
        // This file exists so that the dotted language could be found if it were looked up.
        // Getting the English menu for de.x then proves that the name was refused.
        put("i18n/ui/de.x.json", R"({"settings": {"title": "dotted"}})");
        fs::create_directory(runtime.path() / "runtime");
        // The window starts out visible, which the toggle tests count on.
        ASSERT_TRUE(app.shell.create_window({ .label = "main" }));
    }

    void put(std::string const& path, std::string_view text)
    {
        fs::create_directories((data / path).parent_path());
        test::write_file(data / path, text);
    }

    tray::IconSource icon() const { return { PNG, (runtime / "runtime").string() }; }
    void set_language(std::string const& language) { app.state->settings->set("dpsMeter.language", language); }
    // An unset key reads as <missing>, so it cannot be mistaken for a stored false.
    std::string wish() { return app.state->settings->get("dpsMeter.showMeter").value_or("<missing>"); }
    bool meter_visible() { return app.shell.window("main")->visible; }
    std::vector<std::string> warnings() { return log.messages(Level::Warn); }

    // Declared first, so it is built before the application and destroyed after it, and catches
    // records from both ends.
    test::LogCapture log;
    test::LoopApp app;
    test::TempDir data;
    test::TempDir runtime;
};

TEST_F(TrayTest, the_icon_is_the_programs_image_in_a_private_folder_with_the_menu_in_the_language)
{
    set_language("de");
    tray::create(app.handle(), icon());

    auto const made = app.shell.tray();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, "kyrdane-tray");
    EXPECT_EQ(made->tooltip, "Kyrdane DPS Meter");
    // The image goes into a subfolder named after the program, which create has to make, as the
    // fixture only makes the folder above it.
    fs::path const image = runtime / "runtime" / "com.solvey.dpsmeter" / "kyrdane-tray.png";
    EXPECT_EQ(made->icon_path, image.string());
    EXPECT_EQ(test::read_file(image), std::string(PNG.begin(), PNG.end()));
    // Quit stays English because the German file has no text for it: the fallback works text by
    // text, not for the file as a whole.
    EXPECT_EQ(made->menu,
        (std::vector<TrayMenuItem> { { "toggle", "Fenster ein/aus" }, { "lock", "Overlay sperren" }, { "settings", "Einstellungen" }, TrayMenuItem::separator(), { "quit", "Quit the meter" } }));
    EXPECT_TRUE(warnings().empty());

    EXPECT_TRUE(tray::present(app.handle()));
    app.shell.set_tray_host(false);
    EXPECT_FALSE(tray::present(app.handle())) << "an icon no tray host shows reaches nobody";
}

TEST_F(TrayTest, the_menu_language_falls_back_to_english_texts_then_the_defaults)
{
    struct Case {
        char const* name;
        std::optional<std::string> language;
        bool data_folder;
        std::vector<TrayMenuItem> expected;
    };
    // The built-in texts, reached only when there is no data folder to read even the English file
    // from. They differ from the English file in the quit text alone.
    std::vector<TrayMenuItem> const defaults { { "toggle", "Show/Hide window" }, { "lock", "Lock/unlock overlay" }, { "settings", "Settings" }, TrayMenuItem::separator(), { "quit", "Quit" } };
    // The name with a slash would lead back to the German file, since i18n/ui/../ui/de.json is
    // i18n/ui/de.json. English texts therefore show that it was refused, not that nothing was
    // found.
    Case const cases[] = {
        { "no language set", std::nullopt, true, english_menu() },
        { "a language without a file", "fr", true, english_menu() },
        { "a dot in the language", "de.x", true, english_menu() },
        { "a slash in the language", "../ui/de", true, english_menu() },
        { "no data folder", "de", false, defaults },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.language)
            set_language(*c.language); // the first case runs before any is set
        app.state->data_dir = c.data_folder ? std::optional(data.path()) : std::nullopt;
        EXPECT_EQ(tray::build_menu(app.handle()), c.expected);
    }
}

TEST_F(TrayTest, without_an_image_there_is_no_icon_and_nothing_is_logged)
{
    tray::create(app.handle(), { {}, (runtime / "runtime").string() });
    EXPECT_FALSE(app.shell.tray());
    EXPECT_FALSE(tray::present(app.handle()));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TrayTest, an_icon_that_cannot_be_added_is_reported_once_and_the_program_goes_on)
{
    // Without a runtime folder the image goes into the application data, where a file stands in the way.
    test::write_file(app.folder / "tray", "a file");
    tray::create(app.handle(), { PNG, std::nullopt });
    // This second attempt has a usable folder, so it gets past the image and fails at the shell
    // instead. Each attempt adds one warning.
    app.shell.refuse_tray(true);
    tray::create(app.handle(), icon());

    EXPECT_EQ(warnings(), (std::vector<std::string> { "Tray: could not add the icon: " + (app.folder / "tray").string() + " is not a private folder of this user", "Tray: could not add the icon: the tray refuses" }));
    EXPECT_FALSE(app.shell.tray());
    EXPECT_FALSE(tray::present(app.handle()));
}

TEST_F(TrayTest, the_menu_follows_a_language_change_and_keeps_its_texts_when_the_change_fails)
{
    tray::create(app.handle(), icon());
    ASSERT_EQ(app.shell.tray_items(), english_menu());

    set_language("de");
    tray::refresh_menu(app.handle());
    auto const german = app.shell.tray_items();
    EXPECT_EQ(german[0], (TrayMenuItem { "toggle", "Fenster ein/aus" }));

    // From here the setting says en while the shell refuses the new menu, so the German texts stay
    // up. Unlike a failed create, a failed refresh logs no warning.
    app.shell.refuse_tray(true);
    set_language("en");
    tray::refresh_menu(app.handle());
    EXPECT_EQ(app.shell.tray_items(), german);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TrayTest, toggle_shows_and_hides_the_meter_and_an_unknown_choice_does_nothing)
{
    tray::create(app.handle(), icon());
    struct Step {
        char const* item;
        bool visible;
        char const* wish;
    };
    // The meter starts visible, so the first toggle hides it and stores false. "Toggle" and the
    // empty text match no item, because ids are compared with their case, and leave both the
    // window and the stored wish alone.
    Step const steps[] = {
        { "toggle", false, "false" },
        { "Toggle", false, "false" },
        { "", false, "false" },
        { "toggle", true, "true" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.item);
        app.shell.choose_tray_item(step.item);
        EXPECT_EQ(meter_visible(), step.visible);
        EXPECT_EQ(wish(), step.wish);
    }
}

TEST_F(TrayTest, a_middle_click_on_the_icon_toggles_the_meter_and_other_clicks_do_not)
{
    tray::create(app.handle(), icon());
    struct Step {
        char const* name;
        shell::TrayIconEvent event;
        bool visible;
    };
    // Only the release counts. If the press toggled too, one full click would turn the meter over
    // twice and leave it as it was.
    Step const steps[] = {
        { "middle pressed", { TrayButton::Middle, TrayButtonState::Pressed }, true },
        { "middle released", { TrayButton::Middle, TrayButtonState::Released }, false },
        { "left released", { TrayButton::Left, TrayButtonState::Released }, false },
        { "right released", { TrayButton::Right, TrayButtonState::Released }, false },
        { "middle released again", { TrayButton::Middle, TrayButtonState::Released }, true },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        app.shell.click_tray_icon(step.event);
        EXPECT_EQ(meter_visible(), step.visible);
    }
}

TEST_F(TrayTest, lock_turns_the_overlay_lock_over_and_tells_the_pages)
{
    test::FakePointer pointer;
    pointer.move_to(5, 5);
    // A watcher that does nothing but report success lets the lock be turned over without any real
    // pointer watching.
    auto lock = std::make_shared<windows::OverlayLockState>(pointer,
        windows::OverlayLockState::Watcher {
            .start = [](std::function<void()>) -> Result<void> { return {}; },
            .pause = [] {},
        });
    app.state->overlay_lock = lock;
    tray::create(app.handle(), icon());

    app.shell.choose_tray_item("lock");
    EXPECT_TRUE(lock->locked());
    app.shell.choose_tray_item("lock");
    EXPECT_FALSE(lock->locked());
    std::vector<nlohmann::json> told;
    // Other events may be sent as well, so the lock's own are picked out by name. Their payload is
    // the new state: true for the first choice, false for the second.
    for (auto const& event : app.shell.events()) {
        if (event.event == "overlay-lock-changed")
            told.push_back(event.payload);
    }
    EXPECT_EQ(told, (std::vector<nlohmann::json> { true, false }));
}

TEST_F(TrayTest, settings_opens_the_settings_window_from_a_runtime_task)
{
    tray::create(app.handle(), icon());
    app.shell.choose_tray_item("settings");
    EXPECT_FALSE(app.shell.window_exists("settings")) << "the UI thread does not wait for the window";
    // The choice only queued a task. This runs it, and run_posted then does whatever it left for
    // the UI thread.
    app.runtime.run_ready();
    app.shell.run_posted();
    EXPECT_TRUE(app.shell.window_exists("settings"));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(TrayTest, quit_saves_the_settings_and_exits_with_0)
{
    tray::create(app.handle(), icon());
    // Gives the saved file a value to look for that the fixture did not set.
    set_language("de");
    app.shell.choose_tray_item("quit");
    // Quitting finishes on the pool, so the exit code and the file are checked only after it has
    // run.
    app.pool.run_all();
    EXPECT_EQ(app.shell.exit_code(), 0);
    auto const saved = nlohmann::json::parse(test::read_file(app.folder / "settings.json"));
    EXPECT_EQ(saved.value("dpsMeter.language", ""), "de");
}

}
}
