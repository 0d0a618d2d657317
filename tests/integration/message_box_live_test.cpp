// Message boxes on a real X server: a worker thread asks, the user answers with
// keys, and the box stays above other windows, in front of its owner.
#include "app/dialogs.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/testing/test_control.h"
#include "support/virtual_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ky::app {
namespace {

using shell::asset_url;
using shell::Point;
using shell::WindowSpec;

// Drives real message boxes from outside, with xdotool and xprop, while the test thread pumps the
// shell's loop. Asking puts the blocking question on a second thread, the fixture finds the box by
// its title and reads its window properties, and a key press gives the answer, which comes back
// through atomics. The display is shared by the suite, while the shell and its control are made
// anew for each test. Further tests ask where no box can be shown and compare the error text.
std::string run(std::vector<std::string> args)
{
    auto done = test::run_command(args);
    // A failed command gives the same empty text as one that printed nothing, so a search without
    // a match needs no case of its own.
    return done.exit_code == 0 ? done.output : "";
}

// The X window whose title is exactly `title`, or 0.
std::uint64_t window_titled(std::string const& title)
{
    auto found = run({ "xdotool", "search", "--name", "^" + title + "$" });
    // stoull stops at the first newline, so when several windows match, the first id printed is
    // the one used.
    return found.empty() ? 0 : std::stoull(found);
}

std::string properties(std::uint64_t window) { return run({ "xprop", "-id", std::to_string(window), "_NET_WM_STATE", "WM_TRANSIENT_FOR" }); }

std::string hex(std::uint64_t id)
{
    char text[32];
    // Written the way xprop prints window ids, so the text can be searched for in its output:
    // 4194307 becomes 0x400003.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(id));
    return text;
}

// One question asked on a thread of its own, as the worker pool asks it.
class Asking {
public:
    Asking(shell::gtk::GtkShell& shell, std::string caption)
        : m_shell(shell)
        , m_thread([this, &shell, caption] {
            m_yes = dialogs::ask_yes_no_with(shell, caption, "Install the update now?");
            // Set after m_yes, so a test that has seen answered() turn true reads the final
            // answer.
            m_answered = true;
        })
    {
    }
    ~Asking()
    {
        // A test that stops early leaves the box open: ending the shell answers it.
        if (!m_answered)
            m_shell.finish();
        // The join needs an answered question, hence the finish() above. Without the join,
        // destroying a thread that is still joinable would end the whole program.
        m_thread.join();
    }
    bool answered() const { return m_answered; }
    bool yes() const { return m_yes; }

private:
    shell::gtk::GtkShell& m_shell;
    std::atomic<bool> m_answered { false };
    std::atomic<bool> m_yes { false };
    // Declared last, so that both atomics are initialised before the thread that writes them
    // starts.
    std::thread m_thread;
};

class MessageBoxLiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_display = std::make_unique<test::VirtualDisplay>(); }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->ready()) << s_display->error();
        m_shell = std::make_unique<shell::gtk::GtkShell>(shell::gtk::GtkShellOptions {});
        m_shell->set_assets(shell::testing::test_page_assets(), shell::testing::test_page_policy());
        ASSERT_FALSE(m_shell->begin({}).has_value());
        m_control = std::make_unique<shell::testing::TestControl>(*m_shell);
    }

    void TearDown() override
    {
        // The control was built on the shell, so it has to go before it.
        m_control.reset();
        m_shell.reset();
    }

    void open(std::string const& label, WindowSpec spec)
    {
        spec.label = label;
        spec.title = label;
        spec.url = asset_url("index.html");
        ASSERT_TRUE(m_shell->create_window(std::move(spec)));
        // Turns the loop for a while so that the window can come up before the test goes on.
        m_control->pump_for(300);
    }

    // The box's X window once it is shown and the window manager keeps it above, else 0.
    std::uint64_t wait_for_box(std::string const& caption)
    {
        std::uint64_t box = 0;
        m_control->pump_until(
            [&] {
                box = window_titled(caption);
                return box != 0 && properties(box).find("_NET_WM_STATE_ABOVE") != std::string::npos;
            },
            10000);
        return box;
    }

    bool is_active(std::uint64_t window)
    {
        // xdotool prints the id in decimal with a newline after it, so the whole output is
        // compared: window 4194307 must give "4194307" and the newline.
        return m_control->pump_until([&] { return run({ "xdotool", "getactivewindow" }) == std::to_string(window) + "\n"; }, 5000);
    }

    static inline std::unique_ptr<test::VirtualDisplay> s_display;
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    std::unique_ptr<shell::testing::TestControl> m_control;
};

TEST_F(MessageBoxLiveTest, a_yes_no_box_is_above_in_front_of_the_settings_window_and_answers_the_key_pressed)
{
    struct Case {
        char const* name;
        char const* key;
        bool yes;
    };
    Case const cases[] = {
        { "Return chooses Yes", "Return", true },
        { "Escape answers no", "Escape", false },
        { "the window manager's close answers no", "alt+F4", false },
    };
    open("main", WindowSpec { .position = Point { 40, 40 }, .size = { 300, 120 } });
    open("settings", WindowSpec { .position = Point { 100, 100 }, .size = { 500, 400 } });
    auto settings = m_shell->native_window("settings");
    ASSERT_TRUE(settings);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Asking asking(*m_shell, "Update ready");
        auto box = wait_for_box("Update ready");
        ASSERT_NE(box, 0u);
        // Main and settings are both open here, and the owner has to be settings.
        EXPECT_NE(properties(box).find("WM_TRANSIENT_FOR(WINDOW): window id # " + hex(*settings)), std::string::npos) << properties(box);
        // The key press below names no window and goes to the one with the focus, so the box must
        // be active first.
        ASSERT_TRUE(is_active(box));
        run({ "xdotool", "key", c.key });
        // Waited for before yes() is read: it starts out false, so the two cases that expect no
        // would pass without any answer.
        ASSERT_TRUE(m_control->pump_until([&] { return asking.answered(); }, 10000));
        EXPECT_EQ(asking.yes(), c.yes);
        // The next case asks under the same caption, so a box left over from this one would be
        // found in its place.
        EXPECT_TRUE(m_control->pump_until([] { return window_titled("Update ready") == 0; }, 5000));
    }
}

TEST_F(MessageBoxLiveTest, with_no_window_shown_the_box_has_no_owner_and_still_comes_to_the_front_above)
{
    open("main", WindowSpec { .position = Point { 40, 40 }, .size = { 300, 120 }, .visibility = shell::Visibility::Hidden });
    open("below", WindowSpec { .position = Point { 0, 0 }, .size = { 800, 600 } });
    Asking asking(*m_shell, "Restart needed");
    auto box = wait_for_box("Restart needed");
    ASSERT_NE(box, 0u);
    // xprop prints this phrase with an id only when the property names a window, so its absence
    // means the box has no owner.
    EXPECT_EQ(properties(box).find("WM_TRANSIENT_FOR(WINDOW): window id"), std::string::npos) << properties(box);
    ASSERT_TRUE(is_active(box));
    run({ "xdotool", "key", "Return" });
    ASSERT_TRUE(m_control->pump_until([&] { return asking.answered(); }, 10000));
    EXPECT_TRUE(asking.yes());
}

TEST_F(MessageBoxLiveTest, a_box_open_when_the_shell_ends_answers_no_and_later_ones_answer_at_once)
{
    open("settings", WindowSpec { .position = Point { 100, 100 }, .size = { 500, 400 } });
    {
        Asking asking(*m_shell, "Update ready");
        ASSERT_NE(wait_for_box("Update ready"), 0u);
        m_shell->finish();
        // The asking thread must be free without any further turn of the loop.
        for (int waited = 0; waited < 5000 && !asking.answered(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(asking.answered());
        EXPECT_FALSE(asking.yes());
    }
    // Asked from another thread, as the UI thread gets a refusal with a different message.
    auto late = std::async(std::launch::async, [&] { return m_shell->message_box({ .kind = shell::MessageBoxKind::YesNo, .caption = "Late" }); });
    ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto answer = late.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "the window shell has no display to show a message box on");
}

TEST_F(MessageBoxLiveTest, asked_on_the_ui_thread_the_box_is_refused_at_once)
{
    // The test body runs on the thread that called begin() and pumps the loop; waiting here would
    // stop the loop the box depends on.
    auto answer = m_shell->message_box({ .kind = shell::MessageBoxKind::Error, .caption = "Oops" });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "a message box cannot wait on the UI thread");
}

TEST(MessageBoxNoDisplay, a_shell_that_never_started_answers_at_once)
{
    // begin() is not called, so there is no display, and the error is the same one a shell gives
    // after finish().
    shell::gtk::GtkShell shell(shell::gtk::GtkShellOptions {});
    auto answer = std::async(std::launch::async, [&] { return shell.message_box({ .kind = shell::MessageBoxKind::YesNo, .caption = "Update" }); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto result = answer.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "the window shell has no display to show a message box on");
}

}
}
